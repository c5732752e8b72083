#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Conflicts in a document as a person resolves them in an editor: the two sides' texts line by
// line, and every stretch where they differ between the markers that git uses,
//
//   <<<<<<< ours: REASONS
//   ...our lines...
//   =======
//   ...their lines...
//   >>>>>>> theirs
//
// A stretch always holds whole item elements on each side, so that keeping either side's lines
// leaves a well-formed document.
namespace qel::qeldef {

inline constexpr std::string_view ksMarkerOurs = "<<<<<<< ours";
inline constexpr std::string_view ksMarkerBetween = "=======";
inline constexpr std::string_view ksMarkerTheirs = ">>>>>>> theirs";

// Why a line of one side's text is in conflict; it is named on the marker of its stretch.
struct LineReason {
    bool boOurs = true;
    // From 1.
    std::size_t iLine = 0;
    std::string sReason;
};

struct MarkedText {
    std::string sText;
    std::size_t iStretches = 0;
};

// The two texts, written by the document writer, with their differences marked. Each reason goes
// on the marker of the stretch that holds its line; one whose line is in no stretch goes on the
// first. Reasons must not break lines.
MarkedText markedTextGet(std::string_view sOurs, std::string_view sTheirs,
                         const std::vector<LineReason>& reasons);

// A marker that opens a stretch in a text: its line (from 1) and the reasons written on it.
struct ConflictMark {
    std::size_t iLine = 0;
    std::string sReasons;
};

// The reason given for a stretch that git's own line merge marked (a marker without the merge
// driver's reasons): the document was merged by lines, not by item.
inline constexpr std::string_view ksLineMergeReason =
    "both sides changed these lines and git merged the document line by line, not by item "
    "(run 'qeldef git-setup' in each clone so that git merges definitions by item)";

// The stretches opened in `sText`, in order; empty for a text without conflict markers.
std::vector<ConflictMark> conflictMarksFind(std::string_view sText);

}  // namespace qel::qeldef
