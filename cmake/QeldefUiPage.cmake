# qeldef_ui_page_write(<ui folder> <UiPage.cpp>): writes the C++ source that holds the editor
# page's files (tools/qeldef/ui), so that the tool serves them from memory and needs no file
# beside it. Runs when CMake configures, so that the source is there for clang-tidy too; the
# files are configure dependencies, so that an edit of one writes it again.
function(qeldef_ui_page_write SOURCE_DIR OUTPUT)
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
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${SOURCE_DIR}/index.html" "${SOURCE_DIR}/ui.js" "${SOURCE_DIR}/ui.css")
endfunction()
