/*
 * Turns the changes between two definition documents into tab-separated lines or JSON, and a
 * single document into one line per item for git. iDiffRun loads both files through tableGet, has
 * definitionChangesGet compare them and hands the result to vTextWrite or changesJson, which both
 * ask changedFields what differs. iTextconvRun uses the same line writer, but falls back to the
 * file's raw text when no table can be read from it.
 */
#include "tools/qeldef/DiffCommand.h"

#include <iostream>

#include <nlohmann/json.hpp>

#include "Interfaces/XmlDocument.h"
#include "tools/qeldef/ChangeKindName.h"
#include "tools/qeldef/Diff.h"
#include "tools/qeldef/Failure.h"
#include "tools/qeldef/TableRead.h"
#include "tools/qeldef/Text.h"

namespace qel::qeldef {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// git hands an external diff the path, then the old file, hash and mode, then the new ones.
constexpr std::size_t kiGitArguments = 7;

// A missing side, such as an added item's `before`, becomes JSON null, and so does the parent of
// an item at the top.
json placedJson(const std::optional<PlacedItem>& placed) {
    if (!placed) {
        return nullptr;
    }
    return {{"parent", placed->parent ? json(*placed->parent) : json(nullptr)},
            {"name", placed->item.sNameGet()},
            {"description", placed->item.sDescriptionGet()}};
}

json itemJson(const definition::Item& item) {
    return {
        {"id", item.sIdGet()}, {"name", item.sNameGet()}, {"description", item.sDescriptionGet()}};
}

// The fields of one version that differ from the other: "parent", "name", "description".
std::vector<std::string_view> changedFields(const ItemChange& change) {
    // A renamed item gets "id" first and can have more: each side keeps the ids of its own
    // version, so A below P becoming B below Q gives "id" and "parent", even if Q is just P
    // renamed. An added or removed item has one side only and gets no fields.
    std::vector<std::string_view> fields;
    if (change.renamedFrom) {
        fields.emplace_back("id");
    }
    if (change.before && change.after) {
        if (change.before->parent != change.after->parent) {
            fields.emplace_back("parent");
        }
        if (change.before->item.sNameGet() != change.after->item.sNameGet()) {
            fields.emplace_back("name");
        }
        if (change.before->item.sDescriptionGet() != change.after->item.sDescriptionGet()) {
            fields.emplace_back("description");
        }
    }
    return fields;
}

// Tabs go between fields only, and an empty field still takes its column, so positions stay fixed.
void vLineWrite(std::ostream& out, const std::vector<std::string_view>& fields, bool boTerminal) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        out << (i == 0 ? "" : "\t") << sFieldText(fields[i], boTerminal);
    }
    out << '\n';
}

void vTextWrite(std::ostream& out, const DefinitionChanges& changes, bool boTerminal) {
    // definitionChangesGet sets both root sides or neither, so testing one is enough to read both.
    if (changes.rootBefore) {
        const definition::Item& before = *changes.rootBefore;
        const definition::Item& after = *changes.rootAfter;
        for (const auto& [szField, sBefore, sAfter] :
             {std::tuple{"id", before.sIdGet(), after.sIdGet()},
              std::tuple{"name", before.sNameGet(), after.sNameGet()},
              std::tuple{"description", before.sDescriptionGet(), after.sDescriptionGet()}}) {
            if (sBefore != sAfter) {
                vLineWrite(out, {"definition", szField, sBefore, sAfter}, boTerminal);
            }
        }
    }
    for (const ItemChange& change : changes.items) {
        // A rename keeps the default kind iChanged, so it is caught before the kinds are told
        // apart. Its line gives just the two ids; other fields that changed with it appear only in
        // the JSON form.
        if (change.renamedFrom) {
            vLineWrite(out, {"renamed", *change.renamedFrom, change.sId}, boTerminal);
            continue;
        }
        if (change.kind != ItemChange::Kind::iChanged) {
            const PlacedItem& placed = change.after ? *change.after : *change.before;
            vLineWrite(out,
                       {sKindName(change.kind), change.sId, placed.parent.value_or(""),
                        placed.item.sNameGet(), placed.item.sDescriptionGet()},
                       boTerminal);
            continue;
        }
        // One line per differing field: an item moved from P to Q and also given a new name yields
        // a "moved" line, then a "changed" line.
        for (std::string_view sField : changedFields(change)) {
            if (sField == "parent") {
                vLineWrite(out,
                           {"moved", change.sId, change.before->parent.value_or(""),
                            change.after->parent.value_or("")},
                           boTerminal);
            } else if (sField == "name") {
                vLineWrite(out,
                           {"changed", change.sId, sField, change.before->item.sNameGet(),
                            change.after->item.sNameGet()},
                           boTerminal);
            } else {
                vLineWrite(out,
                           {"changed", change.sId, sField, change.before->item.sDescriptionGet(),
                            change.after->item.sDescriptionGet()},
                           boTerminal);
            }
        }
    }
}

}  // namespace

json changesJson(const DefinitionChanges& changes) {
    // Created as an array because a default json value is null; without changes this prints as [].
    json items = json::array();
    for (const ItemChange& change : changes.items) {
        json fields = json::array();
        for (std::string_view sField : changedFields(change)) {
            fields.push_back(sField);
        }
        json item = {{"id", change.sId},
                     {"change", change.renamedFrom ? "renamed" : sKindName(change.kind)},
                     {"fields", std::move(fields)},
                     {"before", placedJson(change.before)},
                     {"after", placedJson(change.after)}};
        if (change.renamedFrom) {
            item["from"] = *change.renamedFrom;
        }
        items.push_back(std::move(item));
    }
    json definition = nullptr;
    if (changes.rootBefore) {
        definition = {{"before", itemJson(*changes.rootBefore)},
                      {"after", itemJson(*changes.rootAfter)}};
    }
    return {{"definition", std::move(definition)}, {"items", std::move(items)}};
}

namespace {

ItemTable tableGet(const definition::Admin& admin, const fs::path& path, int iStatus) {
    TableRead read = tableRead(admin.fileSystemGet(), path, true);
    if (!read.table) {
        throw Failure(iStatus, ksCodeUnreadable, "cannot compare " + read.sWhy);
    }
    return std::move(*read.table);
}

}  // namespace

int iDiffRun(definition::Admin& admin, const Request& request) {
    const bool boGit = request.files.size() == kiGitArguments;
    if (!boGit && request.files.size() != 2) {
        throw Failure(kiExitUsage, ksCodeUsage,
                      "diff takes OLD NEW, or the seven arguments of git's external diff");
    }
    // Git passes path, old file, old hash, old mode, new file, so the documents are at 1 and 4.
    const fs::path& before = request.files.at(boGit ? 1 : 0);
    const fs::path& after = request.files.at(boGit ? 4 : 1);
    // With --exit-code, as diff(1): 0 the same, 1 they differ, 2 a document cannot be read.
    const int iUnreadable = request.boExitCode ? kiExitUsage : kiExitFailure;
    const DefinitionChanges changes = definitionChangesGet(tableGet(admin, before, iUnreadable),
                                                           tableGet(admin, after, iUnreadable));
    // Differences alter the status only with --exit-code; otherwise a finished comparison returns
    // success, which git by default expects of an external diff. A rename counts too, being an
    // entry in `items`.
    const int iStatus = request.boExitCode && (changes.rootBefore || !changes.items.empty())
                            ? kiExitFailure
                            : kiExitSuccess;
    if (request.format.boJson) {
        json document = changesJson(changes);
        // Under git both names are the path in the repository, since the files compared may be
        // temporary copies.
        document["old"] = boGit ? request.files[0].string() : before.string();
        document["new"] = boGit ? request.files[0].string() : after.string();
        vJsonWrite(std::cout, document);
        return iStatus;
    }
    if (boGit) {
        std::cout << "diff " << sFieldText(request.files[0].string(), request.format.boTerminal)
                  << '\n';
    }
    vTextWrite(std::cout, changes, request.format.boTerminal);
    return iStatus;
}

int iTextconvRun(definition::Admin& admin, const Request& request) {
    const TableRead read = tableRead(admin.fileSystemGet(), request.file, true);
    if (!read.table) {
        std::string sText;
        utilities::FileVersion version;
        // Only when this plain read fails as well does the command fail, and the message then
        // gives the reason of the first read.
        if (admin.fileSystemGet().read(request.file, definition::XmlDocument::kiSizeMax, sText,
                                       version) != utilities::FileSystem::Read::iDone) {
            throw Failure(kiExitFailure, ksCodeUnreadable, "cannot convert " + read.sWhy);
        }
        std::cout << sText << std::flush;
        return std::cout ? kiExitSuccess : kiExitFailure;
    }
    const definition::Item& root = read.table->root;
    // Passes false instead of the request's terminal setting, so that the lines git compares do
    // not vary with it.
    vLineWrite(std::cout, {"definition", root.sIdGet(), root.sNameGet(), root.sDescriptionGet()},
               false);
    for (const auto& [sId, placed] : read.table->items) {
        vLineWrite(std::cout,
                   {sId, placed.parent.value_or(""), placed.item.sNameGet(),
                    placed.item.sDescriptionGet()},
                   false);
    }
    // Flushing first lets a write error on buffered output show in the stream state tested next.
    std::cout << std::flush;
    return std::cout ? kiExitSuccess : kiExitFailure;
}

}  // namespace qel::qeldef
