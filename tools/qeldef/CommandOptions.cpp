/*
 * Declares the tool's subcommands on a CLI11 app, with their options, value checks and help texts.
 * `vCommandsAdd` goes through four groups of commands; each command is made by `pCommandAdd` and
 * then given its options, partly through small helpers that several commands share. No command
 * runs here: the options hold references into one `Request`, which the later parse fills, together
 * with the `Command` value that tells which command was named. That `Request` must therefore
 * outlive the parse, and commands that share a field, such as `itemIds` or `files`, give it their
 * own meaning.
 */
#include "tools/qeldef/CommandOptions.h"

#include <cmath>
#include <cstdlib>

#include "Libraries/Definition/QelDefinitionAdmin.h"

namespace qel::qeldef {
namespace {

// Definition ids name files: the ones that cannot are refused as bad arguments.
const CLI::Validator kDefinitionId(
    [](const std::string& sId) {
        // CLI11 takes an empty string from a validator as acceptance and any other text as the
        // error message, so each branch below returns the reason for the refusal.
        if (definition::Admin::boIdLegal(sId)) {
            return std::string();
        }
        // Asked before the general reason, so that an id that is merely too long is told so. The
        // size counts bytes, not characters: in UTF-8 an "ü" takes two of them.
        if (sId.size() > definition::Admin::kiIdSizeMax) {
            return "the definition id is too long (at most " +
                   std::to_string(definition::Admin::kiIdSizeMax) + " bytes)";
        }
        // On Windows a name that the system cannot hold is refused with its reason.
        if (!utilities::boFileNameHoldable(sId)) {
            // Reached only for ids that `boIdLegal` has refused, so this branch picks the wording
            // and never refuses an id by itself.
            return "'" + sId + "' is not a legal definition id on Windows: " +
                   utilities::sWindowsNameProblem(sId);
        }
        return "'" + sId +
               "' is not a legal definition id: it must be a plain file name, not empty, '.' or "
               "'..', without '/', '\\' or NUL";
    },
    "", "definition id");

// An empty id can reach the parser as a quoted empty argument, from a script's unset variable for
// instance. Where an option takes several ids, each of them is checked.
const CLI::Validator kItemId(
    [](const std::string& sId) {
        return sId.empty() ? std::string("an item id must not be empty") : std::string();
    },
    "", "item id");

// Shared by the help of the commands that print fields as text. The backslashes are doubled once
// more for C++, so the source's "\\\\, \\t" shows as "\\, \t". As this is a plain `const char*`,
// the footers wrap it in `std::string` before joining it to literals.
constexpr const char* kszEscapes =
    "In text output a backslash, TAB, line feed and carriage return inside a field show as\n"
    "\\\\, \\t, \\n and \\r, so that every record is one line; on a terminal other control\n"
    "characters show as \\xHH or \\u{HHHH}. With -z and --json the text is exact.";

// Positionals are filled in the order in which they are added, so a command calls this before it
// adds its item ids or other words: in `set colours orange`, "colours" becomes `sDefinition` and
// "orange" the item.
void vDefinitionAdd(CLI::App& command, Request& request) {
    command
        .add_option("DEF", request.sDefinition, "Definition id (after -- when it starts with -)")
        ->required()
        ->type_name("")
        ->check(kDefinitionId);
}

// The one item a writing command acts on.
void vItemAdd(CLI::App& command, Request& request) {
    // `itemIds` is a vector because other commands take several ids. Without `expected(1)` the
    // option would accept any number of words; with it, a second one is an error instead of an
    // item that is silently passed over.
    command.add_option("ITEM", request.itemIds, "Item id")
        ->required()
        ->expected(1)
        ->type_name("")
        ->check(kItemId);
}

// Used by reading and writing commands alike, so the option is not marked as required.
// `request.level` stays empty when it is not given, which a reading command takes as the merged
// view and which `sLevelDefaulted` handles for a writing one.
void vLevelAdd(CLI::App& command, Request& request, const std::string& sHelp) {
    // The `IsMember` check runs before the function that stores the value, so `levelParse` sees
    // only the four listed words, "sys" being the short form of "system".
    command
        .add_option_function<std::string>(
            "--level", [&request](const std::string& sName) { request.level = levelParse(sName); },
            sHelp)
        ->type_name("L")
        ->check(CLI::IsMember({"system", "sys", "user", "project"}));
}

// The longest --wait: a day.
constexpr double kdWaitMax = 86400.0;

void vWriteOptionsAdd(CLI::App& command, Request& request) {
    vLevelAdd(command, request,
              "Level to write: user or project (default: QEL_LEVEL); system (or sys) only when "
              "given here: a note says so");
    // Bound directly to a `double`, so fractions such as 0.5 are accepted, and both bounds count
    // as inside the range. Without the option the field keeps its initial 0, which means no
    // waiting.
    command
        .add_option(
            "--wait", request.dWaitSeconds,
            "Wait up to SECONDS (at most a day) for a level that another writer holds (default 0)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.0, kdWaitMax))
        // NaN compares false with both bounds, so the range lets it through: refused the same.
        ->check(CLI::Validator(
            [](const std::string& sValue) {
                // The validator gets the raw text, hence the conversion here. For "nan" the
                // message is "Value nan not in range 0.000000 to 86400.000000", since
                // `std::to_string` prints six decimals. Text that is no number converts to 0 and
                // passes this check; it is left to the others.
                return std::isnan(std::strtod(sValue.c_str(), nullptr))
                           ? "Value " + sValue + " not in range " + std::to_string(0.0) + " to " +
                                 std::to_string(kdWaitMax)
                           : std::string();
            },
            ""));
}

// Keeps a field that was not given apart from one that was: without the option `target` stays
// without a value, and with `--name Obst` it holds "Obst". `create` and `set` depend on this to
// know which fields to take from elsewhere. The lambda runs during the parse, after this function
// has returned, so `target` must refer to a field of the long-lived `Request` and not to a local
// of the caller.
void vTextAdd(CLI::App& command, const std::string& sName, std::optional<std::string>& target,
              const std::string& sHelp) {
    command
        .add_option_function<std::string>(
            sName, [&target](const std::string& sValue) { target = sValue; }, sHelp)
        ->type_name("TEXT");
}

// The tool itself has a `--json` flag bound to the same field, so the flag works before and after
// the command's name. The command needs one of its own as well, because `excludes("--json")` looks
// the name up among the options of that same command.
void vJsonAdd(CLI::App& command, Request& request) {
    command.add_flag("--json", request.format.boJson,
                     "Print one JSON document instead, and errors as one JSON object");
}

// Call this only after `vJsonAdd`, which `pCommandAdd` sees to: CLI11 throws while the options are
// being set up when `excludes` names an option that the command does not have yet.
void vNulAdd(CLI::App& command, Request& request) {
    command.add_flag("-z", request.format.boNul, "End every field with NUL instead, text exact")
        ->excludes("--json");
}

// Makes a command with what all commands have in common: help, footer, `--json` and the callback
// that records which one was named. The app owns the returned command; the pointer is for adding
// further options and stays valid as long as the app does.
CLI::App* pCommandAdd(CLI::App& app, Request& request, Command command, const std::string& sName,
                      const std::string& sHelp, const std::string& sFooter) {
    CLI::App* pCommand = app.add_subcommand(sName, sHelp);
    pCommand->footer(sFooter);
    // `command` is captured by value because it is a parameter that is gone when the callback
    // runs; `request` is captured by reference because the callback has to write to the caller's
    // object.
    pCommand->callback([&request, command] { request.command = command; });
    vJsonAdd(*pCommand, request);
    return pCommand;
}

// None of these commands gets `--wait`, so the level stays optional for them: where `--level` is
// offered it narrows the answer to one document, and QEL_LEVEL is not consulted.
void vReadingCommandsAdd(CLI::App& app, Request& request, const HelpConventions& conventions) {
    // Takes nothing beyond `--json`, so the returned pointer is not needed. The example path in
    // the footer comes from `conventions`, as paths are written differently from one platform to
    // another.
    pCommandAdd(app, request, Command::iFolders, "folders",
                "Print the three level folders in use and whether each exists",
                "Example:\n  qeldef --user " + conventions.sUserExample + " folders");

    CLI::App* pList = pCommandAdd(
        app, request, Command::iList, "list",
        "Print the definitions the level folders hold, with the levels of each",
        "Each definition prints as one line ID<TAB>LEVELS, LEVELS being the levels\n"
        "that have its document, comma-separated, in ascending order.\n" +
            std::string(kszEscapes) + "\n\nExamples:\n  qeldef list\n  qeldef list --json");
    vNulAdd(*pList, request);

    // The help distinguishes two sources: the merged view by default, and one level's document
    // with `--level`. `--field` and `--show-origin` only change how the items found are printed,
    // which is why they are stored in `request.format` and not beside the ids.
    CLI::App* pGet = pCommandAdd(
        app, request, Command::iGet, "get", "Print merged items, each with the level it comes from",
        "Each item prints as one line LEVEL<TAB>ID<TAB>NAME<TAB>DESCRIPTION, in the order asked\n"
        "for; LEVEL is the level the item comes from. Without ITEM ids, or with --all, every\n"
        "merged item prints, in the order of their ids, and --show-origin adds the path of the\n"
        "document each comes from. --level L answers from that level's document alone, as it\n"
        "holds the items. --field prints that one value per line.\n"
        "Unknown items are named on standard error and make the exit status 1.\n" +
            std::string(kszEscapes) +
            "\n\nExamples:\n  qeldef get colours red teal\n  qeldef get colours red --json\n"
            "  qeldef get colours --show-origin\n  qeldef get colours red --level user\n"
            "  qeldef get colours red --field name\n  qeldef get -z colours red teal");
    vDefinitionAdd(*pGet, request);
    // Neither required nor limited in number, as no ids at all means every merged item. The
    // pointer is kept so that `--all` can exclude the ids.
    CLI::Option* pItems =
        pGet->add_option("ITEM", request.itemIds, "Item ids")->type_name("")->check(kItemId);
    // `get colours red --all` is refused, because the ids and `--all` contradict each other; `get
    // colours --all` and `get colours` both ask for every item.
    pGet->add_flag("--all", request.boAll, "Every merged item, in the order of their ids")
        ->excludes(pItems);
    pGet->add_flag("--show-origin", request.format.boOrigin,
                   "Add the path of the document each item comes from as a last field");
    vLevelAdd(*pGet, request, "Answer from this level's document alone: system, user or project");
    vNulAdd(*pGet, request);
    // The check admits three words, so the last branch below can only mean "level": that word
    // fails both comparisons and ends at `Field::iLevel`. A new field needs a word in the check
    // and a branch of its own, or it would print the level.
    pGet->add_option_function<std::string>(
            "--field",
            [&request](const std::string& sField) {
                request.format.field = sField == "name"          ? Field::iName
                                       : sField == "description" ? Field::iDescription
                                                                 : Field::iLevel;
            },
            "Print only this field of each item: name, description or level")
        ->type_name("F")
        ->check(CLI::IsMember({"name", "description", "level"}))
        ->excludes("--json");

    CLI::App* pShow = pCommandAdd(
        app, request, Command::iShow, "show", "Print a definition as a tree",
        "Each line shows ID  NAME — DESCRIPTION [LEVEL]: the level the item comes from, the\n"
        "lower levels it overrides at that place, and \"overridden by L\" where a higher level\n"
        "holds the same id elsewhere. Colour marks the level on a terminal (see --color).\n" +
            std::string(kszEscapes) +
            "\n\nExamples:\n  qeldef show colours\n  qeldef show colours --level user\n"
            "  qeldef show colours --json");
    vDefinitionAdd(*pShow, request);
    // Left out, `request.level` stays empty and the merged tree is shown; there is no separate
    // flag for the merged view.
    vLevelAdd(*pShow, request, "Show this level's tree alone: system (or sys), user or project");

    CLI::App* pLevels =
        pCommandAdd(app, request, Command::iLevels, "levels",
                    "Print each level's document: path, state, last-write time, item count",
                    "Examples:\n  qeldef levels colours\n  qeldef levels colours --json");
    vDefinitionAdd(*pLevels, request);

    CLI::App* pExport = pCommandAdd(
        app, request, Command::iExport, "export",
        "Write the merged view, or one level's document, as a document to standard output",
        "Without --level, the merged view: every item as the level it comes from has it, below\n"
        "the parent it has there, and the definition's own fields from the highest level. The\n"
        "output is a document in the library's own format, which 'qeldef import -' takes.\n\n"
        "Examples:\n  qeldef export colours > colours.xml\n"
        "  qeldef export colours --level user | qeldef import - --level project --replace");
    // Only the definition and an optional level: the output is a whole document, so the options
    // that shape single fields, `-z` and `--field`, are not offered.
    vDefinitionAdd(*pExport, request);
    vLevelAdd(*pExport, request,
              "Write this level's document alone: system (or sys), user or project");

    CLI::App* pCheck = pCommandAdd(
        app, request, Command::iCheck, "check", "Check definition documents, in no level folder",
        "Prints nothing for a good document and one line FILE:LINE:COLUMN: REASON on standard\n"
        "error for each fault of a bad one, in the order of the text (FILE: REASON where the\n"
        "fault has no place in the text), as a compiler does. XML that is not well-formed ends\n"
        "the reading, as nothing after it can be read; only bad characters are named past it.\n"
        "A document that still holds a merge's conflict markers gets one line\n"
        "FILE:LINE: conflict: REASON for each place of conflict instead. Exit status 0 when\n"
        "every document is good, else 1.\n\n"
        "Examples:\n  qeldef check colours.xml units.xml\n  qeldef check --json colours.xml");
    // A required vector option takes one or more paths. The documents are named by path and not by
    // definition id, so `kDefinitionId` is not applied and no level is involved.
    pCheck->add_option("FILE", request.files, "Definition documents")->required()->type_name("");
}

// Groups the commands that change a level's document or, as `lock` does, hold its lock; these get
// `vWriteOptionsAdd`. `watch` is declared here too but only reads, so it gets neither `--level`
// nor `--wait`.
void vWritingCommandsAdd(CLI::App& app, Request& request, const HelpConventions& conventions) {
    CLI::App* pCreate = pCommandAdd(
        app, request, Command::iCreate, "create",
        "Create a definition, or its document at one more level",
        "Fails when the level already has a document of the definition. A field not given\n"
        "takes the value the definition has at another level, else stays empty.\n\n"
        "Example:\n  qeldef create fruit --level project --name Obst --description \"Früchte\"");
    vDefinitionAdd(*pCreate, request);
    vWriteOptionsAdd(*pCreate, request);
    // Both texts are optional, and one left out stays without a value instead of becoming an empty
    // text. That is how the command can tell that it should look for the field at another level.
    vTextAdd(*pCreate, "--name", request.sName, "Display name of the definition");
    vTextAdd(*pCreate, "--description", request.sDescription, "Description of the definition");

    CLI::App* pImport = pCommandAdd(
        app, request, Command::iImport, "import",
        "Store a definition document as the document of one level",
        "The definition id is the one the document's root carries. A level that already has a\n"
        "document of that definition keeps it unless --replace is given. FILE '-' is the\n"
        "standard input.\n\n"
        "Examples:\n  qeldef import colours.xml --level user --replace\n"
        "  git show HEAD~1:Definitions/colours.xml | qeldef import - --level user --replace");
    // There is no DEF, since the id is read from the document's root. No check for an existing
    // file is attached either, because "-" stands for the standard input and would fail it.
    pImport->add_option("FILE", request.file, "A definition document, or - for the standard input")
        ->required()
        ->type_name("");
    vWriteOptionsAdd(*pImport, request);
    pImport->add_flag("--replace", request.boReplace, "Overwrite the level's document");

    CLI::App* pSet = pCommandAdd(
        app, request, Command::iSet, "set", "Add or change an item at one level",
        "The parent must be the definition itself or an item of the same level's document.\n"
        "An item that the level already holds keeps its parent unless --parent names another:\n"
        "it then moves there with the items below it. Without --parent, an item new at the\n"
        "level goes below its parent in the merged view (a new item to the top); when the\n"
        "level lacks that parent nothing is written. A field not given keeps the value the\n"
        "item has at that level, else at the closest level below, else stays empty. When a\n"
        "higher level holds the item, a note says what readers see instead.\n\n"
        "Examples:\n  qeldef set colours orange --parent warm --name Orangerot --level project\n"
        "  qeldef set colours grey --name Grau --description \"Neutral\" --level user\n"
        "  qeldef set colours warm --parent cool --level user\n"
        "  qeldef set --level user colours -- -dashed");
    // For `set --level user colours -- -dashed`, `sDefinition` becomes "colours" and `itemIds`
    // holds "-dashed". Options have to come before the "--", as every word after it is taken as a
    // positional.
    vDefinitionAdd(*pSet, request);
    vItemAdd(*pSet, request);
    // Left without a value when not given, which is not the same as naming the definition: an
    // existing item then keeps its parent, while naming the definition's id moves it to the top.
    vTextAdd(*pSet, "--parent", request.sParent,
             "Parent item id: places a new item (default: the definition) or moves one");
    vTextAdd(*pSet, "--name", request.sName, "Display name");
    vTextAdd(*pSet, "--description", request.sDescription, "Description");
    vWriteOptionsAdd(*pSet, request);

    CLI::App* pMove = pCommandAdd(
        app, request, Command::iMove, "move",
        "Move an item, with the items below it, to another parent at one level",
        "The item must be in the level's document, and so must the new parent (or the\n"
        "definition itself); the item keeps its fields, and never goes below itself.\n\n"
        "Example:\n  qeldef move colours warm --parent cool --level user");
    vDefinitionAdd(*pMove, request);
    vItemAdd(*pMove, request);
    vTextAdd(*pMove, "--parent", request.sParent, "The new parent (the definition's id: the top)");
    // `vTextAdd` makes optional options, but a move without a target has no meaning. The option is
    // looked up by name, and `get_option` throws for an unknown one, so this has to follow the
    // line that adds it.
    pMove->get_option("--parent")->required();
    vWriteOptionsAdd(*pMove, request);

    CLI::App* pRename = pCommandAdd(
        app, request, Command::iRename, "rename",
        "Give an item another id at one level, keeping its fields, place and items",
        "Other levels keep their items of the old id. Fails when the level has an item of the\n"
        "new id already.\n\n"
        "Example:\n  qeldef rename colours red scarlet --level user");
    vDefinitionAdd(*pRename, request);
    // One option takes both ids, and their order carries the meaning: `rename colours red scarlet`
    // gives `itemIds` "red" first and "scarlet" second. With `expected(2)` a single id or a third
    // one is a usage error, and the check refuses an empty id in either place.
    pRename->add_option("OLD NEW", request.itemIds, "The item's id and its new id")
        ->required()
        ->expected(2)
        ->type_name("")
        ->check(kItemId);
    vWriteOptionsAdd(*pRename, request);

    CLI::App* pRemove = pCommandAdd(
        app, request, Command::iRemove, "remove",
        "Remove an item, with the items below it, at one level",
        "Lower levels keep their own copy of the item, which shows again afterwards.\n\n"
        "Example:\n  qeldef remove colours red --level user");
    vDefinitionAdd(*pRemove, request);
    // One item per run; the items below it go with it, so they need not be named.
    vItemAdd(*pRemove, request);
    vWriteOptionsAdd(*pRemove, request);

    CLI::App* pWatch = pCommandAdd(
        app, request, Command::iWatch, "watch",
        "Print each item that changes in the merged view, as saves happen, until interrupted",
        "Each change prints as one line DEF<TAB>CHANGE<TAB>LEVEL<TAB>ID<TAB>OLD NAME<TAB>OLD\n"
        "DESCRIPTION<TAB>NEW NAME<TAB>NEW DESCRIPTION, CHANGE being added, changed or removed\n"
        "and LEVEL the level the item comes from (came from, when removed); tabs, line breaks\n"
        "and backslashes in the texts print as \\t, \\n, \\r and \\\\. --json prints one JSON\n"
        "object per line instead. Saves by any writer count.\n" +
            conventions.sWatchEnd +
            " with status 0. Folders without change events (network shares) are\n"
            "compared every QEL_WATCH_POLL_MS milliseconds (default 1000).\n\n"
            "Examples:\n  qeldef watch colours units\n  qeldef watch colours --json");
    // Several definitions can be watched in one run, so the ids go into `definitions` and not into
    // the single `sDefinition`. The check is applied to each id, and one bad id refuses the whole
    // command line.
    pWatch->add_option("DEF", request.definitions, "Definition ids")
        ->required()
        ->type_name("")
        ->check(kDefinitionId);

    CLI::App* pLock = pCommandAdd(
        app, request, Command::iLock, "lock",
        "Run a command while holding the lock of one level's document",
        conventions.sLockHelp +
            "\n\nExamples:\n  qeldef lock colours --level project -- git pull --ff-only\n"
            "  qeldef lock colours --level user --wait 10 -- " +
            conventions.sCopyExample);
    vDefinitionAdd(*pLock, request);
    vWriteOptionsAdd(*pLock, request);
    // Takes any number of words, so it must be added after DEF, which claims the first. In `lock
    // colours --level project -- git pull --ff-only` the "--" keeps "--ff-only" from being read as
    // an option of this tool, and `commandLine` becomes "git", "pull", "--ff-only".
    pLock->add_option("COMMAND", request.commandLine, "The command to run and its arguments")
        ->required()
        ->type_name("");
}

// Apart from `git-setup`, these commands take documents by path and not by definition id. None of
// them adds `--level` or `--wait`, so QEL_LEVEL has no effect on whether their command line is
// accepted.
void vVersionControlCommandsAdd(CLI::App& app, Request& request,
                                const HelpConventions& conventions) {
    CLI::App* pMerge = pCommandAdd(
        app, request, Command::iMerge, "merge",
        "Merge two versions of a definition document by item id, as git's merge driver",
        "Combines what OURS and THEIRS changed since BASE, item by item, and writes the result\n"
        "into OURS: changes of different items always combine, and an item given another id\n"
        "(the same fields, place and items below it) is seen as renamed, so that the other\n"
        "side's changes of it reach the new id. Where both sides really disagree (one field\n"
        "changed to different values on both sides, an item removed on one side and changed,\n"
        "renamed or given children on the other, an item renamed to different ids, one new id\n"
        "added on both sides differently, moves that would put an item below itself) both\n"
        "versions are kept between conflict markers around whole item elements, each named on\n"
        "standard error as PATH:LINE: conflict: REASON ('ID': REASON for an item, a renamed\n"
        "one by its old id); 'qeldef check' names them again. PATH (git's %P) names the file\n"
        "in messages. An empty BASE is a definition with no items.\n\n"
        "Exit status: 0 merged; 1 conflicts were written into OURS (or it could not be\n"
        "written); 5 a document could not be read as a definition (malformed, a newer format):\n"
        "nothing was written, and the file is left to git's own merge.\n\n"
        "Examples:\n  qeldef merge base.xml ours.xml theirs.xml\n"
        "  git config merge.qeldef.driver 'qeldef merge %O %A %B %P'");
    // The place in `files` decides the role: 0 is BASE, 1 OURS, 2 THEIRS and 3, when given, the
    // path for messages. This is the order of `%O %A %B %P` in the driver line of the help, so
    // changing one means changing the other, and the configuration of existing clones too.
    pMerge->add_option("FILE", request.files, "BASE OURS THEIRS [PATH]")
        ->required()
        ->expected(3, 4)
        ->type_name("");

    CLI::App* pDiff = pCommandAdd(
        app, request, Command::iDiff, "diff",
        "Print the item-level changes between two definition documents",
        "Each change prints as one line:\n"
        "  added<TAB>ID<TAB>PARENT<TAB>NAME<TAB>DESCRIPTION\n"
        "  removed<TAB>ID<TAB>PARENT<TAB>NAME<TAB>DESCRIPTION\n"
        "  moved<TAB>ID<TAB>OLD PARENT<TAB>NEW PARENT\n"
        "  renamed<TAB>OLD ID<TAB>NEW ID   (the same item, fields and place, under another id)\n"
        "  changed<TAB>ID<TAB>FIELD<TAB>OLD<TAB>NEW   (FIELD: name or description)\n"
        "  definition<TAB>FIELD<TAB>OLD<TAB>NEW      (the definition's own id, name, description)\n"
        "PARENT is empty for an item right below the definition. Given the seven arguments of\n"
        "git's external diff (PATH OLD-FILE OLD-HEX OLD-MODE NEW-FILE NEW-HEX NEW-MODE) it\n"
        "prints 'diff PATH' first; /dev/null and an empty file are a definition with no items.\n"
        "Exit status 0 whether or not the documents differ; 1 when one cannot be read. With\n"
        "--exit-code, as diff(1): 0 the same, 1 they differ, 2 one cannot be read.\n" +
            std::string(kszEscapes) +
            "\n\nExamples:\n  qeldef diff old.xml new.xml\n  qeldef diff --json old.xml new.xml\n"
            "  git config diff.qeldef.command 'qeldef diff'");
    // Two arguments are OLD and NEW, seven are what git passes to an external diff. The bounds
    // alone also admit three to six, so the number of files has to be looked at again before one
    // of the two forms is assumed.
    pDiff->add_option("FILE", request.files, "OLD NEW")->required()->expected(2, 7)->type_name("");
    // Off by default, because git runs the same command as its external diff and a status other
    // than 0 would look like a failure there.
    pDiff->add_flag("--exit-code", request.boExitCode,
                    "Exit with 1 when the documents differ, 0 when not, 2 when one cannot be read");

    CLI::App* pResolve = pCommandAdd(
        app, request, Command::iResolve, "resolve",
        "Resolve the conflicts that a merge left in a document by taking one side",
        "Each place of conflict between the markers <<<<<<<, ======= and >>>>>>> takes the\n"
        "lines of OURS (--ours) or of THEIRS (--theirs): the places whose marker names one of\n"
        "the ITEM ids ('qeldef check FILE' lists them; an item renamed on both sides goes by\n"
        "its old id or a new one), or every place when none is given.\n"
        "Everything the merge combined cleanly stays as it is. Once no conflict is left, the\n"
        "result must read as a whole document, else nothing is written; the file is replaced\n"
        "as a whole. Each place taken prints as FILE:LINE: took SIDE: REASONS. Exit status 0\n"
        "when no conflict is left (then 'git add FILE'), 1 when some are left or nothing\n"
        "could be resolved.\n\n"
        "Examples:\n  qeldef resolve Definitions/colours.xml --theirs\n"
        "  qeldef resolve Definitions/colours.xml --ours teal red");
    // Added before ITEM so that the first word is the file: `resolve colours.xml teal red` gives
    // `file` "colours.xml" and leaves "teal" and "red" to `itemIds`. An empty `itemIds` means
    // every place of conflict.
    pResolve->add_option("FILE", request.file, "The document with conflict markers")
        ->required()
        ->type_name("");
    pResolve->add_option("ITEM", request.itemIds, "Conflicted item ids (default: every place)")
        ->type_name("")
        ->check(kItemId);
    // The pointer serves the exclusion below, which refuses both sides at once. Neither flag is
    // required here, so after a successful parse `boOurs` and `boTheirs` can both be false, but
    // never both true.
    CLI::Option* pOurs =
        pResolve->add_flag("--ours", request.boOurs, "Take our side (the branch merged into)");
    pResolve->add_flag("--theirs", request.boTheirs, "Take their side (the branch merged)")
        ->excludes(pOurs);

    CLI::App* pTextconv = pCommandAdd(
        app, request, Command::iTextconv, "textconv",
        "Print a definition document as one line per item, for git's textconv",
        "The first line is definition<TAB>ID<TAB>NAME<TAB>DESCRIPTION, then each item\n"
        "prints as ID<TAB>PARENT<TAB>NAME<TAB>DESCRIPTION in the order of their ids (PARENT\n"
        "empty at the top), so that git show, git log -p and git blame compare versions item\n"
        "by item ('qeldef git-setup' configures diff.qeldef.textconv). A file that cannot be\n"
        "read as a document (conflict markers, malformed) is printed as it is. /dev/null and\n"
        "an empty file are a definition with no items.\n\n"
        "Example:\n  git config diff.qeldef.textconv 'qeldef textconv'");
    // Exactly one path, as git calls a textconv program with a single file. No check for a
    // readable document is attached: the help promises that a malformed file is printed as it is.
    pTextconv->add_option("FILE", request.file, "A definition document")->required()->type_name("");

    // The separator is a single `char`, so `std::string(1, ...)` turns it into a string first;
    // added straight to the literal it would move a pointer instead of joining text. With '/' the
    // help reads "(P/Definitions".
    CLI::App* pGitSetup = pCommandAdd(
        app, request, Command::iGitSetup, "git-setup",
        "Set up the git work tree of the project level to merge and compare definitions",
        "In the project level's folder (P" + std::string(1, conventions.cPathSeparator) +
            "Definitions, created when missing), which must be\n"
            "in a git work tree: the file .gitattributes gains '*.xml merge=qeldef diff=qeldef',\n"
            "and the file .gitignore the lock, commit and temporary files of writers\n"
            "(*.xml.lock, *.xml.commit and .qel-*.tmp); lines already there are kept, nothing\n"
            "else in the repository is touched. The repository's git configuration gains the\n"
            "merge driver (merge.qeldef.driver), the diff command (diff.qeldef.command) and the\n"
            "text conversion (diff.qeldef.textconv). They run 'qeldef' when the PATH has one,\n"
            "else the installed qeldef, else this one by its path (said in a note, as that path\n"
            "may not last); --command names the command instead. Run it once in each clone: git\n"
            "does not share configuration.\n\n"
            "Examples:\n  qeldef git-setup\n  qeldef --project " +
            conventions.sProjectExample + " git-setup\n  qeldef git-setup --command " +
            conventions.sInstalledExample);
    // Without the option `sGitCommand` has no value, which leaves the choice of program to the
    // command. The text is stored unchecked because it may be a bare name on the PATH as well as a
    // path.
    pGitSetup
        ->add_option_function<std::string>(
            "--command",
            [&request](const std::string& sCommand) { request.sGitCommand = sCommand; },
            "The qeldef that git runs: a name on the PATH or a path (default: qeldef on the PATH, "
            "else the installed one, else this one)")
        ->type_name("PROGRAM");
}

void vEditorCommandAdd(CLI::App& app, Request& request) {
    CLI::App* pUi = pCommandAdd(
        app, request, Command::iUi, "ui",
        "Edit definitions in the browser: the levels side by side, edits saved safely",
        "Serves one page on the loopback address only (127.0.0.1, and ::1 when it can), prints\n"
        "its address with a secret token, and opens it in the default browser. Requests\n"
        "without the token are refused. Runs until interrupted or until the page's Close.\n"
        "Edits go to the user or project level; the system level only with --allow-system.\n"
        "A document that changed on disk since the page read it is merged item by item, and\n"
        "real conflicts are shown to decide.\n\n"
        "Examples:\n  qeldef ui\n  qeldef ui colours --no-open --port 8421\n"
        "  qeldef ui --read-only");
    // Not added through `vDefinitionAdd`, because the definition is optional here. Left out,
    // `sDefinition` stays empty; the check applies only to an id that was given, so it does not
    // refuse that.
    pUi->add_option("DEF", request.sDefinition, "Definition to open first")
        ->type_name("")
        ->check(kDefinitionId);
    // The field's initial 0 stands for a free port and is not checked, as validators run only on
    // values from the command line. An explicit `--port 0` is therefore refused; leaving the
    // option out is the way to ask for a free port.
    pUi->add_option("--port", request.iPort, "Port to serve on (default: a free one)")
        ->type_name("N")
        ->check(CLI::Range(1, 65535));
    pUi->add_flag("--no-open", request.boNoOpen, "Print the address only; open no browser");
    pUi->add_flag("--read-only", request.boReadOnly, "Show the definitions; refuse every edit");
    // Refused together with `--read-only`, which must already have been added because it is looked
    // up by name. By itself the flag only sets `boAllowSystem`; without it the field stays false
    // and the system level is closed to edits.
    pUi->add_flag("--allow-system", request.boAllowSystem,
                  "Allow edits of the system level, which an update of the installation may "
                  "replace")
        ->excludes("--read-only");
}

}  // namespace

// `boArgumentsParse` walks the app's subcommands right after this call to prepare each for
// parsing, so a new command has to be added within it. `conventions` is read only while the help
// texts are built, whereas `request` is kept by reference in options and callbacks.
void vCommandsAdd(CLI::App& app, Request& request, const HelpConventions& conventions) {
    // The order of these calls, and of the commands within each, is the order in which CLI11 lists
    // the commands in the help.
    vReadingCommandsAdd(app, request, conventions);
    vWritingCommandsAdd(app, request, conventions);
    vVersionControlCommandsAdd(app, request, conventions);
    vEditorCommandAdd(app, request);
}

}  // namespace qel::qeldef
