# Writes the C++ source that holds the editor page's files (tools/qeldef/ui), so that the tool
# serves them from memory and needs no file beside it. Run as a script:
#   cmake -DSOURCE_DIR=<ui folder> -DOUTPUT=<UiPage.cpp> -P QeldefUiPage.cmake
set(files "index.html|text/html\; charset=utf-8" "ui.js|text/javascript\; charset=utf-8"
    "ui.css|text/css\; charset=utf-8")
set(entries "")
foreach(entry IN LISTS files)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 type)
    file(READ "${SOURCE_DIR}/${name}" text)
    string(FIND "${text}" ")qelui\"" found)
    if(NOT found EQUAL -1)
        message(FATAL_ERROR "${name} holds the raw string's closing mark )qelui\"")
    endif()
    string(APPEND entries "    {\"${name}\", \"${type}\", R\"qelui(${text})qelui\"},\n")
endforeach()
file(WRITE "${OUTPUT}.new" "// Written by cmake/QeldefUiPage.cmake from tools/qeldef/ui; do not edit.
#include \"tools/qeldef/UiPage.h\"

#include <array>
#include <stdexcept>
#include <string>

namespace qel::qeldef {
namespace {

constexpr std::array<UiFile, 3> kFiles{{
${entries}}};

}  // namespace

std::span<const UiFile> uiFilesGet() {
    return kFiles;
}

const UiFile& uiFileGet(std::string_view sName) {
    for (const UiFile& file : kFiles) {
        if (file.sName == sName) {
            return file;
        }
    }
    throw std::logic_error(\"the page has no file \" + std::string(sName));
}

}  // namespace qel::qeldef
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
