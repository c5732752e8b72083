#include "tools/qeldef/ConflictText.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

namespace qel::qeldef {
namespace {

using Lines = std::vector<std::string_view>;

// Lines with their line feeds.
Lines linesOf(std::string_view sText) {
    Lines lines;
    while (!sText.empty()) {
        const std::size_t iEnd = sText.find('\n');
        const std::size_t iLength = iEnd == std::string_view::npos ? sText.size() : iEnd + 1;
        lines.push_back(sText.substr(0, iLength));
        sText.remove_prefix(iLength);
    }
    return lines;
}

// A stretch where the sides differ: our lines [iOursBegin, iOursEnd) against theirs
// [iTheirsBegin, iTheirsEnd). Between two stretches the lines of both sides are equal, pair by
// pair.
struct Stretch {
    std::size_t iOursBegin = 0;
    std::size_t iOursEnd = 0;
    std::size_t iTheirsBegin = 0;
    std::size_t iTheirsEnd = 0;
};

// Lines are aligned on the lines that occur once in each text (an item's element names its id,
// which is unique), the longest run of them that keeps their order, and then again between
// them; equal lines at the ends of a range always pair up.
class Alignment {
public:
    Alignment(const Lines& ours, const Lines& theirs) : m_ours(ours), m_theirs(theirs) {}

    std::vector<Stretch> stretchesGet() {
        vAlign(0, m_ours.size(), 0, m_theirs.size());
        return std::move(m_stretches);
    }

private:
    void vDiffer(std::size_t iO0, std::size_t iO1, std::size_t iT0, std::size_t iT1) {
        if (iO0 == iO1 && iT0 == iT1) {
            return;
        }
        if (!m_stretches.empty() && m_stretches.back().iOursEnd == iO0 &&
            m_stretches.back().iTheirsEnd == iT0) {
            m_stretches.back().iOursEnd = iO1;
            m_stretches.back().iTheirsEnd = iT1;
            return;
        }
        m_stretches.push_back({iO0, iO1, iT0, iT1});
    }

    // The lines unique in both ranges, as pairs of positions in ascending order of ours, cut to
    // the longest chain ascending in theirs too.
    std::vector<std::pair<std::size_t, std::size_t>> anchorsGet(std::size_t iO0, std::size_t iO1,
                                                                std::size_t iT0,
                                                                std::size_t iT1) const {
        std::unordered_map<std::string_view, std::pair<int, std::size_t>> oursCount;
        std::unordered_map<std::string_view, std::pair<int, std::size_t>> theirsCount;
        for (std::size_t i = iO0; i < iO1; ++i) {
            auto& [iCount, iAt] = oursCount[m_ours[i]];
            ++iCount;
            iAt = i;
        }
        for (std::size_t i = iT0; i < iT1; ++i) {
            auto& [iCount, iAt] = theirsCount[m_theirs[i]];
            ++iCount;
            iAt = i;
        }
        std::vector<std::pair<std::size_t, std::size_t>> pairs;
        for (std::size_t i = iO0; i < iO1; ++i) {
            const auto& [iCount, iAt] = oursCount[m_ours[i]];
            const auto it = theirsCount.find(m_ours[i]);
            if (iCount == 1 && it != theirsCount.end() && it->second.first == 1) {
                pairs.emplace_back(i, it->second.second);
            }
        }
        // Longest increasing run of their positions (patience sorting).
        std::vector<std::size_t> tails;
        std::vector<std::size_t> previous(pairs.size(), SIZE_MAX);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const auto it = std::lower_bound(tails.begin(), tails.end(), pairs[i].second,
                                             [&pairs](std::size_t iIndex, std::size_t iValue) {
                                                 return pairs[iIndex].second < iValue;
                                             });
            if (it != tails.begin()) {
                previous[i] = *(it - 1);
            }
            if (it == tails.end()) {
                tails.push_back(i);
            } else {
                *it = i;
            }
        }
        std::vector<std::pair<std::size_t, std::size_t>> chain;
        for (std::size_t i = tails.empty() ? SIZE_MAX : tails.back(); i != SIZE_MAX;
             i = previous[i]) {
            chain.push_back(pairs[i]);
        }
        std::reverse(chain.begin(), chain.end());
        return chain;
    }

    void vAlign(std::size_t iO0, std::size_t iO1, std::size_t iT0, std::size_t iT1) {
        while (iO0 < iO1 && iT0 < iT1 && m_ours[iO0] == m_theirs[iT0]) {
            ++iO0;
            ++iT0;
        }
        std::size_t iOEnd = iO1;
        std::size_t iTEnd = iT1;
        while (iOEnd > iO0 && iTEnd > iT0 && m_ours[iOEnd - 1] == m_theirs[iTEnd - 1]) {
            --iOEnd;
            --iTEnd;
        }
        const std::vector<std::pair<std::size_t, std::size_t>> anchors =
            anchorsGet(iO0, iOEnd, iT0, iTEnd);
        if (anchors.empty()) {
            vDiffer(iO0, iOEnd, iT0, iTEnd);
            return;
        }
        std::size_t iO = iO0;
        std::size_t iT = iT0;
        for (const auto& [iOAnchor, iTAnchor] : anchors) {
            vAlign(iO, iOAnchor, iT, iTAnchor);
            iO = iOAnchor + 1;
            iT = iTAnchor + 1;
        }
        vAlign(iO, iOEnd, iT, iTEnd);
    }

    const Lines& m_ours;
    const Lines& m_theirs;
    std::vector<Stretch> m_stretches;
};

// How a line of the writer's layout changes the depth of item elements: an item's start tag
// opens one, its end tag closes one. The root element counts as neither, so that a stretch may
// hold the root's start tag alone.
int iDepthChange(std::string_view sLine) {
    const std::size_t iStart = sLine.find_first_not_of(' ');
    if (iStart == std::string_view::npos) {
        return 0;
    }
    sLine.remove_prefix(iStart);
    if (sLine.starts_with("</item>")) {
        return -1;
    }
    const std::size_t iEnd = sLine.find_last_not_of("\r\n");
    const bool boEmptyElement =
        iEnd != std::string_view::npos && iEnd >= 1 && sLine[iEnd] == '>' && sLine[iEnd - 1] == '/';
    return sLine.starts_with("<item") && !boEmptyElement ? 1 : 0;
}

// Whether the lines [iBegin, iEnd) are whole elements: they never close more than they opened,
// and close all they open; or -1 when they first close an element opened before them.
int iBalance(const Lines& lines, std::size_t iBegin, std::size_t iEnd) {
    int iDepth = 0;
    for (std::size_t i = iBegin; i < iEnd; ++i) {
        iDepth += iDepthChange(lines[i]);
        if (iDepth < 0) {
            return -1;
        }
    }
    return iDepth;
}

// Widens every stretch over the equal lines around it until each side holds whole elements.
// Both texts are whole documents, so this ends, at the latest, with the whole text.
void vStretchesWiden(std::vector<Stretch>& stretches, const Lines& ours, const Lines& theirs) {
    for (std::size_t i = 0; i < stretches.size();) {
        Stretch& stretch = stretches[i];
        const int iOurs = iBalance(ours, stretch.iOursBegin, stretch.iOursEnd);
        const int iTheirs = iBalance(theirs, stretch.iTheirsBegin, stretch.iTheirsEnd);
        if (iOurs == 0 && iTheirs == 0) {
            ++i;
            continue;
        }
        if ((iOurs < 0 || iTheirs < 0) && stretch.iOursBegin > 0 && stretch.iTheirsBegin > 0) {
            --stretch.iOursBegin;
            --stretch.iTheirsBegin;
        } else if (stretch.iOursEnd < ours.size() && stretch.iTheirsEnd < theirs.size()) {
            ++stretch.iOursEnd;
            ++stretch.iTheirsEnd;
        } else {
            // Nothing to widen over: the texts are not whole documents. Keep the stretch.
            ++i;
            continue;
        }
        // A widened stretch that reaches its neighbour takes it in.
        if (i + 1 < stretches.size() && stretches[i + 1].iOursBegin <= stretch.iOursEnd) {
            stretch.iOursEnd = std::max(stretch.iOursEnd, stretches[i + 1].iOursEnd);
            stretch.iTheirsEnd = std::max(stretch.iTheirsEnd, stretches[i + 1].iTheirsEnd);
            stretches.erase(stretches.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        }
        if (i > 0 && stretches[i - 1].iOursEnd >= stretch.iOursBegin) {
            stretches[i - 1].iOursEnd = std::max(stretches[i - 1].iOursEnd, stretch.iOursEnd);
            stretches[i - 1].iTheirsEnd = std::max(stretches[i - 1].iTheirsEnd, stretch.iTheirsEnd);
            stretches.erase(stretches.begin() + static_cast<std::ptrdiff_t>(i));
            --i;
        }
    }
}

void vLinesAppend(std::string& sText, const Lines& lines, std::size_t iBegin, std::size_t iEnd) {
    for (std::size_t i = iBegin; i < iEnd; ++i) {
        sText += lines[i];
        if (!lines[i].ends_with('\n')) {
            sText += '\n';
        }
    }
}

}  // namespace

MarkedText markedTextGet(std::string_view sOurs, std::string_view sTheirs,
                         const std::vector<LineReason>& reasons) {
    const Lines ours = linesOf(sOurs);
    const Lines theirs = linesOf(sTheirs);
    std::vector<Stretch> stretches = Alignment(ours, theirs).stretchesGet();
    vStretchesWiden(stretches, ours, theirs);

    std::vector<std::vector<std::string_view>> stretchReasons(stretches.size());
    for (const LineReason& reason : reasons) {
        const std::size_t iAt = reason.iLine - 1;
        std::size_t iStretch = 0;
        for (std::size_t i = 0; i < stretches.size(); ++i) {
            const Stretch& stretch = stretches[i];
            if (reason.boOurs ? iAt >= stretch.iOursBegin && iAt < stretch.iOursEnd
                              : iAt >= stretch.iTheirsBegin && iAt < stretch.iTheirsEnd) {
                iStretch = i;
                break;
            }
        }
        if (!stretches.empty()) {
            auto& named = stretchReasons[iStretch];
            if (std::find(named.begin(), named.end(), reason.sReason) == named.end()) {
                named.push_back(reason.sReason);
            }
        }
    }

    MarkedText marked;
    marked.iStretches = stretches.size();
    std::size_t iOurs = 0;
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        const Stretch& stretch = stretches[i];
        vLinesAppend(marked.sText, ours, iOurs, stretch.iOursBegin);
        marked.sText += ksMarkerOurs;
        for (std::size_t j = 0; j < stretchReasons[i].size(); ++j) {
            marked.sText += j == 0 ? ": " : "; ";
            marked.sText += stretchReasons[i][j];
        }
        marked.sText += '\n';
        vLinesAppend(marked.sText, ours, stretch.iOursBegin, stretch.iOursEnd);
        marked.sText += std::string(ksMarkerBetween) + '\n';
        vLinesAppend(marked.sText, theirs, stretch.iTheirsBegin, stretch.iTheirsEnd);
        marked.sText += std::string(ksMarkerTheirs) + '\n';
        iOurs = stretch.iOursEnd;
    }
    vLinesAppend(marked.sText, ours, iOurs, ours.size());
    return marked;
}

std::vector<ConflictMark> conflictMarksFind(std::string_view sText) {
    std::vector<ConflictMark> marks;
    std::size_t iLine = 0;
    for (std::string_view sLine : linesOf(sText)) {
        ++iLine;
        if (sLine.ends_with('\n')) {
            sLine.remove_suffix(1);
        }
        if (!sLine.starts_with("<<<<<<<")) {
            continue;
        }
        sLine.remove_prefix(7);
        const std::size_t iColon = sLine.find(": ");
        if (iColon != std::string_view::npos && sLine.substr(0, iColon) == " ours") {
            marks.push_back({iLine, std::string(sLine.substr(iColon + 2))});
            continue;
        }
        // A marker that the merge driver did not write: git merged these lines itself.
        marks.push_back({iLine, std::string(ksLineMergeReason)});
    }
    return marks;
}

}  // namespace qel::qeldef
