/*
 * Writes what the commands found or did to a stream, in the form that a Format selects: JSON,
 * fields ended by NUL, or lines of text. For JSON, the writers of results first build the whole
 * value and pass it to vJsonWrite, so that the output is one document; text goes out record by
 * record as the loops reach it. Names, paths and reasons pass through the field helpers on their
 * way into text, while JSON takes them as they are and leaves the escaping to the library. Notes
 * and errors are single JSON lines instead. Nothing is kept between calls.
 */
#include "tools/qeldef/Output.h"

#include <algorithm>
#include <ctime>
#include <iomanip>
#include <span>

#include <nlohmann/json.hpp>

#include "Interfaces/Assert.h"
#include "Interfaces/FileSystem.h"
#include "tools/qeldef/Platform.h"
#include "tools/qeldef/Text.h"

namespace qel::qeldef {
namespace {

using nlohmann::json;

// Seconds since the epoch as UTC text: 86400 gives 1970-01-02T00:00:00Z. A year of four digits
// makes 20 characters and the closing NUL, well within the buffer.
std::string sTimeFormat(std::int64_t iSeconds) {
    const auto time = static_cast<std::time_t>(iSeconds);
    const std::tm parts = platform::utcPartsOf(time);
    char acText[32];
    std::strftime(acText, sizeof acText, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return acText;
}

// An empty path stands for "there is none" and becomes null, so that a reader of the JSON need not
// treat an empty string as a special case.
json pathJson(const std::filesystem::path& path) {
    return path.empty() ? json(nullptr) : json(path.string());
}

// A path, or a path followed by a place in it, as one field of a line: with single backslashes
// on Windows.
std::string sPathField(std::string_view sPath, const Format& format) {
    return sPathFieldText(sPath, format.boTerminal, platform::boBackslashSeparates());
}

// The fields of one record: each followed by NUL with `-z`, else TAB-separated in one line. The
// field `iPath`, when there is one, is a path.
void vRecordWrite(std::ostream& out, const std::vector<std::string_view>& fields,
                  const Format& format, std::size_t iPath = std::string_view::npos) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // With NUL the fields go out unescaped, as no field text needs quoting against that
        // separator. Nothing marks the end of a record either: a reader has to count the fields,
        // which are the same in number for each record of one listing.
        if (format.boNul) {
            out << fields[i] << '\0';
        } else {
            // `iPath` defaults to npos, which no index reaches, so that without a path each field
            // is treated as plain text.
            out << (i == 0 ? "" : "\t")
                << (i == iPath ? sPathField(fields[i], format)
                               : sFieldText(fields[i], format.boTerminal));
        }
    }
    if (!format.boNul) {
        out << '\n';
    }
}

// The view refers to the item's own text, or to the level's name, so `origin` has to outlive its
// use. The level leaves the switch by `break`, which also gives the function a return for a value
// outside the enumeration.
std::string_view sFieldOf(const Origin& origin, Field field) {
    switch (field) {
        case Field::iName:
            return origin.item.sNameGet();
        case Field::iDescription:
            return origin.item.sDescriptionGet();
        case Field::iLevel:
            break;
    }
    return sLevelName(origin.level);
}

}  // namespace

void vJsonWrite(std::ostream& out, const json& document) {
    // With `replace`, bytes that are not valid UTF-8 become replacement characters; the library's
    // default would throw on them, and the command would end without its output.
    out << document.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
}

void vFoldersWrite(std::ostream& out, const std::vector<FolderState>& folders,
                   const Format& format) {
    if (format.boJson) {
        json list = json::array();
        for (const FolderState& folder : folders) {
            json entry = {{"level", sLevelName(folder.level)},
                          {"path", pathJson(folder.folder)},
                          {"exists", folder.boExists}};
            // The reason is present only where there is no folder, so `path` null and `reason` go
            // together. A folder that has a path but is missing shows as `exists` false, without a
            // reason.
            if (folder.folder.empty()) {
                entry["reason"] = folder.sWhyNone;
            }
            list.push_back(std::move(entry));
        }
        vJsonWrite(out, {{"folders", std::move(list)}});
        return;
    }
    for (const FolderState& folder : folders) {
        // A width holds for the next insertion only: the second setw is still pending here and
        // pads the word that either branch writes first, "none", "exists" or "missing", to 9
        // characters. An insertion put in between would take that padding away from it.
        out << std::left << std::setw(9) << sLevelName(folder.level) << std::setw(9);
        if (folder.folder.empty()) {
            out << "none"
                << "no folder: " << sFieldText(folder.sWhyNone, format.boTerminal) << '\n';
        } else {
            out << (folder.boExists ? "exists" : "missing")
                << sPathField(folder.folder.string(), format) << '\n';
        }
    }
}

void vListWrite(std::ostream& out,
                const std::map<std::string, std::vector<Level>, std::less<>>& ids,
                const Format& format) {
    json list = json::array();
    for (const auto& [sId, levels] : ids) {
        json names = json::array();
        std::string sLevels;
        for (Level level : levels) {
            names.push_back(sLevelName(level));
            // The comma goes before each level but the first, so one level stands alone and two
            // are joined as "first,second", still within one field of the record.
            sLevels += (sLevels.empty() ? "" : ",") + std::string(sLevelName(level));
        }
        if (format.boJson) {
            list.push_back({{"id", sId}, {"levels", std::move(names)}});
        } else {
            vRecordWrite(out, {sId, sLevels}, format);
        }
    }
    if (format.boJson) {
        vJsonWrite(out, {{"definitions", std::move(list)}});
    }
}

void vItemsWrite(std::ostream& out, const Snapshot& snapshot,
                 const std::vector<std::string>& itemIds, const Format& format) {
    json items = json::array();
    json unknown = json::array();
    for (const std::string& sId : itemIds) {
        // Items come out in the order asked for, and an id given twice is written twice. An id
        // that the merged definition lacks is collected for `unknown`, which only the JSON form
        // shows; in text it leaves no line.
        auto it = snapshot.merged.find(sId);
        if (it == snapshot.merged.end()) {
            unknown.push_back(sId);
            continue;
        }
        const Origin& origin = it->second;
        const auto itDocument = snapshot.documents.find(origin.level);
        // A level without an entry among the documents gives an empty text here instead of failing
        // the whole listing.
        const std::string sDocument =
            itDocument == snapshot.documents.end() ? std::string() : itDocument->second.string();
        // The order of these tests is the precedence of the options: JSON outranks a single field,
        // and a single field outranks the origin, which then has no effect.
        if (format.boJson) {
            json entry = {{"id", origin.item.sIdGet()},
                          {"name", origin.item.sNameGet()},
                          {"description", origin.item.sDescriptionGet()},
                          {"level", sLevelName(origin.level)}};
            if (format.boOrigin) {
                entry["document"] = sDocument;
            }
            items.push_back(std::move(entry));
        } else if (format.field) {
            vRecordWrite(out, {sFieldOf(origin, *format.field)}, format);
        } else if (format.boOrigin) {
            // The document is the field at index 4, counted from 0, and is the one written as a
            // path. Fields added before it have to move that number.
            vRecordWrite(out,
                         {sLevelName(origin.level), origin.item.sIdGet(), origin.item.sNameGet(),
                          origin.item.sDescriptionGet(), sDocument},
                         format, 4);
        } else {
            vRecordWrite(out,
                         {sLevelName(origin.level), origin.item.sIdGet(), origin.item.sNameGet(),
                          origin.item.sDescriptionGet()},
                         format);
        }
    }
    if (format.boJson) {
        vJsonWrite(out, {{"definition", snapshot.sId},
                         {"items", std::move(items)},
                         {"unknown", std::move(unknown)}});
    }
}

void vDocumentsWrite(std::ostream& out, const std::string& sDefinition,
                     const std::vector<DocumentState>& documents, const Format& format) {
    if (format.boJson) {
        json list = json::array();
        for (const DocumentState& document : documents) {
            // `exists` and `readable` are separate because a document can be there and still not
            // be read. Its count of items is then null, which keeps it apart from a readable
            // document with 0 items.
            json entry = {{"level", sLevelName(document.level)},
                          {"path", pathJson(document.document)},
                          {"exists", document.boExists},
                          {"readable", document.boReadable},
                          {"lastWrite", document.lastWrite ? json(sTimeFormat(*document.lastWrite))
                                                           : json(nullptr)},
                          {"items", document.boReadable ? json(document.iItems) : json(nullptr)}};
            if (document.document.empty()) {
                entry["reason"] = document.sWhyNone;
            }
            list.push_back(std::move(entry));
        }
        vJsonWrite(out, {{"definition", sDefinition}, {"levels", std::move(list)}});
        return;
    }
    // Columns of a fixed width, and two spaces at least after each, however wide a count gets.
    const auto vColumn = [&out](std::string_view sText, int iWidth) {
        // The text is padded to two less than the column, then the two spaces follow: "exists" in
        // a column of 12 is padded to 10 and ends at 12. A text of 11 characters is not cut; it
        // pushes the rest of its line to the right.
        out << std::left << std::setw(iWidth - 2) << sText << "  ";
    };
    for (const DocumentState& document : documents) {
        vColumn(sLevelName(document.level), 9);
        if (document.document.empty()) {
            vColumn("none", 12);
            vColumn("-", 22);
            vColumn("-", 10);
            out << "no folder: " << sFieldText(document.sWhyNone, format.boTerminal) << '\n';
            continue;
        }
        // Missing is tested before unreadable, since a document that does not exist would
        // otherwise be shown as one that cannot be read.
        vColumn(!document.boExists ? "missing" : document.boReadable ? "exists" : "unreadable", 12);
        vColumn(document.lastWrite ? sTimeFormat(*document.lastWrite) : "-", 22);
        vColumn(!document.boReadable   ? "-"
                : document.iItems == 1 ? "1 item"
                                       : std::to_string(document.iItems) + " items",
                10);
        out << sPathField(document.document.string(), format) << '\n';
    }
}

namespace {

// The faults of `checked` that are listed, the first kiFaultsListed.
std::span<const definition::XmlDocument::Fault> listed(const CheckedFile& checked) {
    // The smaller of the two numbers keeps `first` within the list, as asking a span for more than
    // it has is undefined. The result only refers to the faults, so `checked` must outlive it.
    return std::span(checked.faults).first(std::min(checked.faults.size(), kiFaultsListed));
}

}  // namespace

void vCheckedWrite(std::ostream& out, const std::vector<CheckedFile>& files, const Format& format) {
    // A fault's line and column, which are null for one without place.
    const auto vPlaceSet = [](json& entry, const definition::XmlDocument::Fault& fault) {
        // A line of 0 means that the fault has no place; the column is then null too, whatever it
        // holds, as it says nothing without its line.
        entry["line"] = fault.iLine > 0 ? json(fault.iLine) : json(nullptr);
        entry["column"] = fault.iLine > 0 ? json(fault.iColumn) : json(nullptr);
    };
    json list = json::array();
    for (const CheckedFile& checked : files) {
        if (format.boJson) {
            json entry = {{"file", checked.file.string()}, {"good", checked.faults.empty()}};
            // JSON gives conflicts and faults side by side. The text form below lists the faults
            // only of a file without conflicts, and writes nothing for a file that has neither.
            if (!checked.conflicts.empty()) {
                json conflicts = json::array();
                for (const ConflictAt& conflict : checked.conflicts) {
                    conflicts.push_back({{"line", conflict.iLine}, {"reasons", conflict.sReasons}});
                }
                entry["conflicts"] = std::move(conflicts);
            }
            if (!checked.faults.empty()) {
                // The first fault at the top, for a reader that wants one; then every fault.
                entry["reason"] = checked.faults.front().sReason;
                vPlaceSet(entry, checked.faults.front());
                json faults = json::array();
                for (const definition::XmlDocument::Fault& fault : listed(checked)) {
                    json one = {{"reason", fault.sReason}};
                    vPlaceSet(one, fault);
                    faults.push_back(std::move(one));
                }
                entry["faults"] = std::move(faults);
                // Only the excess is given: with 3 faults beyond the limit, `more` is 3. The key
                // is absent when the list is complete, so its presence tells a reader that faults
                // were left out.
                if (checked.faults.size() > kiFaultsListed) {
                    entry["more"] = checked.faults.size() - kiFaultsListed;
                }
            }
            list.push_back(std::move(entry));
        } else if (!checked.conflicts.empty()) {
            for (const ConflictAt& conflict : checked.conflicts) {
                out << sPathField(checked.file.string() + ":" + std::to_string(conflict.iLine),
                                  format)
                    << ": conflict: " << sFieldText(conflict.sReasons, format.boTerminal) << '\n';
            }
        } else {
            for (const definition::XmlDocument::Fault& fault : listed(checked)) {
                std::string sPlace = checked.file.string();
                // A fault without a place is shown with the file alone, rather than with a
                // misleading ":0:0" after it.
                if (fault.iLine > 0) {
                    sPlace +=
                        ":" + std::to_string(fault.iLine) + ":" + std::to_string(fault.iColumn);
                }
                out << sPathField(sPlace, format) << ": "
                    << sFieldText(fault.sReason, format.boTerminal) << '\n';
            }
            if (checked.faults.size() > kiFaultsListed) {
                out << sFieldText(checked.file.string(), format.boTerminal) << ": "
                    << checked.faults.size() - kiFaultsListed << " more faults\n";
            }
        }
    }
    if (format.boJson) {
        vJsonWrite(out, {{"files", std::move(list)}});
    }
}

void vDoneWrite(std::ostream& out, const Done& done, const Format& format) {
    const std::string sDocument =
        "the " + std::string(sLevelName(done.level)) + " document of " + done.sDefinition;
    // In JSON the action decides which keys appear: `removedBelow` comes with each removal, even
    // when it is 0, and `to` only with a move or a rename. The text form drops a count of 0.
    if (format.boJson) {
        json result = {{"action", done.sAction},
                       {"definition", done.sDefinition},
                       {"level", sLevelName(done.level)},
                       {"document", done.document.string()}};
        if (!done.sItem.empty()) {
            result["item"] = done.sItem;
        }
        if (done.sAction == "removed") {
            result["removedBelow"] = done.iBelow;
        }
        if (!done.source.empty()) {
            result["from"] = done.source.string();
        }
        if (done.sAction == "moved" || done.sAction == "renamed") {
            result["to"] = done.sTo;
        }
        vJsonWrite(out, result);
        return;
    }
    // Each branch ends with the preposition that leads to the document, so the common tail can
    // follow. Removing item x with 2 items below it gives "removed x and 2 items below it from",
    // then the document and its path in brackets. An action without a branch is followed by the
    // document directly.
    std::string sLine(done.sAction);
    if (done.sAction == "set") {
        sLine += " " + done.sItem + " in";
    } else if (done.sAction == "moved") {
        sLine += " " + done.sItem + " below " + done.sTo + " in";
    } else if (done.sAction == "renamed") {
        sLine += " " + done.sItem + " to " + done.sTo + " in";
    } else if (done.sAction == "removed") {
        sLine += " " + done.sItem;
        if (done.iBelow > 0) {
            sLine += " and " + std::to_string(done.iBelow) +
                     (done.iBelow == 1 ? " item" : " items") + " below it";
        }
        sLine += " from";
    }
    sLine += " " + sDocument + " (" + done.document.string() + ")";
    if (!done.source.empty()) {
        // A source of "-" is spelled out for a person; the JSON form keeps it as "-".
        sLine += " from " +
                 (done.source == "-" ? std::string("the standard input") : done.source.string());
    }
    // The line is made fit for a terminal as a whole and only there, so its parts are joined above
    // as they are. Elsewhere the ids and paths go out unchanged.
    out << (format.boTerminal ? sTerminalText(sLine) : sLine) << '\n';
}

void vNoteWrite(std::ostream& out, std::string_view sMessage, const Format& format) {
    if (format.boJson) {
        // An indent of -1 puts the object on one line, unlike the documents of vJsonWrite, so that
        // a reader can take notes and errors line by line.
        out << json({{"note", sMessage}}).dump(-1, ' ', false, json::error_handler_t::replace)
            << '\n';
        return;
    }
    const std::string sLine = "note: " + std::string(sMessage);
    out << (format.boTerminal ? sTerminalText(sLine) : sLine) << '\n';
}

std::string sHolderText(const utilities::LockHolder& holder) {
    // The process number is given in any case, the other parts only where they are known: process
    // 42 with just a machine named host gives "process 42 on host". A start that is not above 0
    // counts as unknown.
    std::string sText = "process " + std::to_string(holder.iProcess);
    if (!holder.sUser.empty()) {
        sText += " of " + holder.sUser;
    }
    if (!holder.sMachine.empty()) {
        sText += " on " + holder.sMachine;
    }
    if (holder.iSince > 0) {
        sText += " since " + sTimeFormat(holder.iSince);
    }
    return sText;
}

void vErrorWrite(std::ostream& out, std::string_view sCode, std::string_view sMessage,
                 const Format& format, const std::optional<utilities::LockHolder>& holder) {
    if (format.boJson) {
        json error = {{"code", sCode}, {"message", sMessage}};
        if (holder) {
            // The holder is a separate object only in JSON, where a start that is not known
            // becomes null. The text form writes nothing but the message, so whoever wants the
            // holder shown there has to put it into `sMessage`.
            error["holder"] = {
                {"process", holder->iProcess},
                {"user", holder->sUser},
                {"machine", holder->sMachine},
                {"since", holder->iSince > 0 ? json(sTimeFormat(holder->iSince)) : json(nullptr)}};
        }
        out << error.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
        return;
    }
    const std::string sLine = "error: " + std::string(sMessage);
    out << (format.boTerminal ? sTerminalText(sLine) : sLine) << '\n';
}

void vWindowsNameWarn(std::string_view sId) {
    const std::string sProblem = utilities::sWindowsNameProblem(sId);
    // An empty problem means that Windows can hold the name. Nothing is returned, so a caller
    // cannot learn from here whether the id is a problem, and with reporting disabled it passes in
    // silence.
    if (!sProblem.empty() && assert::Assert::isEnabled()) {
        assert::vReport("Windows cannot hold the definition id '" + std::string(sId) +
                            "' as a file name: " + sProblem,
                        "qeldef");
    }
}

}  // namespace qel::qeldef
