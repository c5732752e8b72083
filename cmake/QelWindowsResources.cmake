# The resources of the Windows binaries, which installers and Windows' own file properties read:
# qel_windows_resources(TARGET DESCRIPTION [MANIFEST file]) gives TARGET a version resource
# (VERSIONINFO: file and product version from the file VERSION, the build's whole version as
# text, the authors as company, the product's name, DESCRIPTION, the original file name and the
# copyright line of LICENSE) and, with MANIFEST, that application manifest as resource 1 of
# type RT_MANIFEST, which Windows reads when it starts the program. Compiled by MinGW-w64's
# windres (CMAKE_RC_COMPILER of the toolchains).
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE QEL_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
string(REPLACE "(c)" "\\251" QEL_COPYRIGHT_RC "${QEL_COPYRIGHT}")

function(qel_windows_resources target description)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "MANIFEST" "")
    string(REPLACE "." "," sNumbers "${QEL_VERSION_NUMERIC}")
    get_target_property(sType ${target} TYPE)
    if(sType STREQUAL "EXECUTABLE")
        set(sFile "${target}.exe")
        set(sFileType VFT_APP)
    else()
        set(sFile "${target}.dll")
        set(sFileType VFT_DLL)
    endif()
    set(sManifest "")
    if(arg_MANIFEST)
        set(sManifest "1 24 \"${arg_MANIFEST}\"\n")
    endif()
    set(sRc "${CMAKE_CURRENT_BINARY_DIR}/${target}-resources.rc")
    file(CONFIGURE OUTPUT "${sRc}" CONTENT [[
#include <winver.h>
VS_VERSION_INFO VERSIONINFO
FILEVERSION @sNumbers@,0
PRODUCTVERSION @sNumbers@,0
FILEFLAGSMASK VS_FFI_FILEFLAGSMASK
FILEFLAGS 0
FILEOS VOS_NT_WINDOWS32
FILETYPE @sFileType@
FILESUBTYPE VFT2_UNKNOWN
BEGIN
    BLOCK "StringFileInfo"
    BEGIN
        BLOCK "040904b0"
        BEGIN
            VALUE "CompanyName", "The QEL definitions authors"
            VALUE "FileDescription", "@description@"
            VALUE "FileVersion", "@QEL_VERSION@"
            VALUE "InternalName", "@target@"
            VALUE "LegalCopyright", "@QEL_COPYRIGHT_RC@"
            VALUE "OriginalFilename", "@sFile@"
            VALUE "ProductName", "QEL definitions"
            VALUE "ProductVersion", "@QEL_VERSION@"
        END
    END
    BLOCK "VarFileInfo"
    BEGIN
        VALUE "Translation", 0x409, 1200
    END
END
@sManifest@]] @ONLY)
    target_sources(${target} PRIVATE "${sRc}")
    if(arg_MANIFEST)
        set_property(SOURCE "${sRc}" APPEND PROPERTY OBJECT_DEPENDS "${arg_MANIFEST}")
    endif()
endfunction()
