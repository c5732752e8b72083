#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The direction of dependencies, as docs/ARCHITECTURE.md lays it out: every header or source
// of the library, the bridge and the tool includes only files of its own layer or of lower
// ones, and reaches the host's libraries (Suite/) only through their declarations in
// Interfaces/. The data model and the build's version are the exception: every layer may
// include them, and they include nothing of ours but each other.

namespace qel::test {
namespace {

enum class Layer : int {
    iInterfaces,
    iCaches,
    iEditing,
    iAdministration,
    iBridgeAndTool,
    // The stand-ins of the host's libraries: they implement Interfaces/ and stand beside the
    // layers, not among them.
    iSuite,
};

struct Place {
    std::string_view sPrefix;
    Layer layer;
};

// The most specific prefix comes first: the two folders that hold two layers each are split
// by file.
constexpr std::array kPlaces = {
    Place{"Interfaces/", Layer::iInterfaces},
    Place{"Source/", Layer::iCaches},
    Place{"Libraries/CacheAdmin/CacheWriteAccess.", Layer::iEditing},
    Place{"Libraries/Definition/DefinitionWriteAccess.", Layer::iEditing},
    Place{"Libraries/Definition/DefinitionDocument.", Layer::iEditing},
    Place{"Libraries/Definition/SaveOutcome.", Layer::iEditing},
    // The answer of edits, which the caches give already.
    Place{"Libraries/Definition/EditResult.h", Layer::iCaches},
    Place{"Libraries/CacheAdmin/", Layer::iAdministration},
    Place{"Libraries/Definition/", Layer::iAdministration},
    Place{"Bridge/", Layer::iBridgeAndTool},
    Place{"tools/", Layer::iBridgeAndTool},
    Place{"Suite/", Layer::iSuite},
};

// Included from every layer: the data model that all of them pass around (the item, the node
// and the allocator of the node's child maps), and the version of the build, which CMake writes
// into the build folder (cmake/QelVersion.h.in). They include nothing of ours but each other, so
// that what every layer may include brings in nothing that a layer may not.
constexpr std::array<std::string_view, 4> kEverywhere = {
    "Libraries/Definition/ChildPool.h", "Libraries/Definition/Item.h",
    "Libraries/Definition/Node.h", "QelVersion.h"};

bool boEverywhere(std::string_view sPath) {
    return std::find(kEverywhere.begin(), kEverywhere.end(), sPath) != kEverywhere.end();
}

std::optional<Layer> layerOf(std::string_view sPath) {
    for (const Place& place : kPlaces) {
        if (sPath.starts_with(place.sPrefix)) {
            return place.layer;
        }
    }
    return std::nullopt;
}

// Whether the file `sFrom` may include the file `sTo`, both relative to the source root.
bool boIncludeAllowed(std::string_view sFrom, std::string_view sTo) {
    const std::optional<Layer> from = layerOf(sFrom);
    if (!from) {
        return true;  // tests, benchmarks, fuzz targets and examples stand above everything
    }
    if (boEverywhere(sFrom)) {
        return boEverywhere(sTo);
    }
    if (boEverywhere(sTo)) {
        return true;
    }
    const std::optional<Layer> to = layerOf(sTo);
    if (!to) {
        return false;  // the library never includes a test, a benchmark or a fuzz target
    }
    if (*from == Layer::iSuite) {
        return *to == Layer::iSuite || *to == Layer::iInterfaces;
    }
    return *to != Layer::iSuite && *to <= *from;
}

// A file that a line includes, and whether it named it in angle brackets.
struct Included {
    std::string sName;
    bool boAngle = false;
    friend bool operator==(const Included&, const Included&) = default;
};

// The file named by a line `#include "..."` or `#include <...>`, or nothing for any other line.
std::optional<Included> includedOf(std::string_view sLine) {
    const auto skipBlanks = [&sLine] {
        sLine.remove_prefix(std::min(sLine.find_first_not_of(" \t"), sLine.size()));
    };
    for (const std::string_view sToken : {"#", "include"}) {
        skipBlanks();
        if (!sLine.starts_with(sToken)) {
            return std::nullopt;
        }
        sLine.remove_prefix(sToken.size());
    }
    skipBlanks();
    const bool boAngle = sLine.starts_with('<');
    if (!boAngle && !sLine.starts_with('"')) {
        return std::nullopt;
    }
    sLine.remove_prefix(1);
    const std::size_t iEnd = sLine.find(boAngle ? '>' : '"');
    if (iEnd == std::string_view::npos) {
        return std::nullopt;
    }
    return Included{std::string(sLine.substr(0, iEnd)), boAngle};
}

// Whether an included file is one of the project's own, which the layers bind however it is
// named. The build gives the source root as the one include folder of the project's own, so a
// name in angle brackets is the project's exactly when the root holds it; every other one
// (the standard library, POSIX, the packages) is left alone.
bool boOwn(const Included& included, const std::filesystem::path& root) {
    return !included.boAngle || std::filesystem::is_regular_file(root / included.sName);
}

struct Case {
    std::string_view sFrom;
    std::string_view sTo;
    bool boAllowed;
};

TEST(Layering, RuleAllowsOnlyDownwardIncludes) {
    const Case cases[] = {
        {"Source/Resource/Definition/DefinitionCacheLevels.h", "Interfaces/Assert.h", true},
        {"Source/Resource/Definition/DefinitionCacheLevels.h", "Libraries/Definition/Node.h", true},
        {"Source/Core/Utilities/Cache/CacheLevels.h", "Libraries/Definition/QelDefinitionAdmin.h",
         false},
        {"Source/Core/Utilities/Cache/CacheLevels.h", "Libraries/CacheAdmin/CacheWriteAccess.h",
         false},
        {"Interfaces/XmlDocument.h", "Source/Core/Utilities/Cache/CacheLevel.h", false},
        {"Interfaces/FileLock.h", "Interfaces/FileSystem.h", true},
        {"Libraries/CacheAdmin/CacheWriteAccess.h", "Source/Core/Utilities/Cache/CacheLevel.h",
         true},
        {"Libraries/CacheAdmin/CacheWriteAccess.h", "Libraries/CacheAdmin/CacheAdminBase.h", false},
        {"Libraries/Definition/DefinitionWriteAccess.h",
         "Libraries/Definition/QelDefinitionAdmin.h", false},
        {"Libraries/Definition/QelDefinitionAdmin.h",
         "Libraries/Definition/DefinitionWriteAccess.h", true},
        {"Libraries/Definition/QelDefinitionAdmin.cpp", "Bridge/Definition/AdminWrapper.h", false},
        {"Libraries/Definition/QelDefinitionAdmin.cpp", "Suite/FileSystem/PosixFileSystem.h",
         false},
        {"Libraries/Definition/QelDefinitionAdmin.cpp", "tests/Support/Trees.h", false},
        {"Bridge/Definition/AdminWrapper.h", "Libraries/Definition/QelDefinitionAdmin.h", true},
        {"tools/qeldef/Commands.cpp", "Suite/DefinitionXml/XmlReader.h", false},
        {"Suite/DefinitionXml/XmlReader.cpp", "Interfaces/XmlDocument.h", true},
        {"Suite/DefinitionXml/XmlReader.cpp", "Libraries/Definition/Node.h", true},
        {"Suite/DefinitionXml/XmlReader.cpp", "Source/Core/Utilities/Cache/CacheLevel.h", false},
        {"Suite/Definition/NodeOperations.cpp", "Libraries/Definition/DefinitionDocument.h", false},
        {"tests/Definition/AdminTest.cpp", "Suite/FileSystem/PosixFileSystem.h", true},
        // The data model, which every layer includes, includes only itself.
        {"Suite/DefinitionXml/XmlReader.cpp", "Libraries/Definition/ChildPool.h", true},
        {"Libraries/Definition/Node.h", "Libraries/Definition/ChildPool.h", true},
        {"Libraries/Definition/Node.h", "Libraries/Definition/Item.h", true},
        {"Libraries/Definition/Node.h", "Libraries/Definition/SlabMemory.h", false},
        {"Libraries/Definition/Node.h", "Libraries/Definition/QelDefinitionAdmin.h", false},
        {"Libraries/Definition/Item.h", "Interfaces/Assert.h", false},
        {"Libraries/Definition/ChildPool.h", "Source/Core/Utilities/Cache/CacheLevel.h", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(boIncludeAllowed(c.sFrom, c.sTo), c.boAllowed) << c.sFrom << " -> " << c.sTo;
    }
}

TEST(Layering, IncludeLinesAreRead) {
    const std::pair<std::string_view, std::optional<Included>> cases[] = {
        {"#include \"Interfaces/Assert.h\"", Included{"Interfaces/Assert.h", false}},
        {"  #  include\t\"Source/A.h\" // why", Included{"Source/A.h", false}},
        {"#include <vector>", Included{"vector", true}},
        {"#include <Suite/FileSystem/PosixFileSystem.h>",
         Included{"Suite/FileSystem/PosixFileSystem.h", true}},
        {" # include <Libraries/Definition/Node.h> // why",
         Included{"Libraries/Definition/Node.h", true}},
        {"// #include \"Suite/A.h\"", std::nullopt},
        {"// #include <Suite/A.h>", std::nullopt},
        {"#included \"x\"", std::nullopt},
        {"#include \"unterminated", std::nullopt},
        {"#include <unterminated", std::nullopt},
    };
    for (const auto& [sLine, expected] : cases) {
        EXPECT_EQ(includedOf(sLine), expected) << sLine;
    }
}

// Angle brackets name the project's own headers too, and those are bound by the layers; the
// standard library's and the packages' are not.
TEST(Layering, AngleBracketsOfTheProjectsOwnHeadersCount) {
    const std::filesystem::path root(QEL_SOURCE_DIR);
    const std::pair<Included, bool> cases[] = {
        {Included{"Suite/FileSystem/PosixFileSystem.h", true}, true},
        {Included{"Interfaces/Assert.h", true}, true},
        {Included{"vector", true}, false},
        {Included{"nlohmann/json.hpp", true}, false},
        {Included{"Suite/Missing.h", false}, true},
    };
    for (const auto& [included, boExpected] : cases) {
        EXPECT_EQ(boOwn(included, root), boExpected) << included.sName;
    }
}

TEST(Layering, NoFileIncludesAHigherLayer) {
    const std::filesystem::path root(QEL_SOURCE_DIR);
    std::vector<std::string> backwards;
    int iFiles = 0;
    for (const char* pFolder : {"Interfaces", "Source", "Libraries", "Suite", "Bridge", "tools"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / pFolder)) {
            const std::filesystem::path& file = entry.path();
            if (!entry.is_regular_file() ||
                (file.extension() != ".h" && file.extension() != ".cpp")) {
                continue;
            }
            ++iFiles;
            const std::string sFrom = file.lexically_relative(root).generic_string();
            std::ifstream stream(file);
            std::string sLine;
            for (int iLine = 1; std::getline(stream, sLine); ++iLine) {
                const std::optional<Included> included = includedOf(sLine);
                if (included && boOwn(*included, root) &&
                    !boIncludeAllowed(sFrom, included->sName)) {
                    backwards.push_back(sFrom + ":" + std::to_string(iLine) + " includes " +
                                        included->sName);
                }
            }
        }
    }
    EXPECT_GT(iFiles, 50);
    EXPECT_EQ(backwards, std::vector<std::string>());
}

}  // namespace
}  // namespace qel::test
