# The files that Debian policy asks of every package in /usr/share/doc/<package>: `copyright`,
# the project's licence with the notices of what is compiled in, and `changelog.gz`, a Debian
# changelog of one entry for the version built, compressed as dpkg tools expect (gzip -9n, so
# that the same build makes the same bytes). They are installed with the component.
find_program(QEL_GZIP gzip REQUIRED)

function(qel_debian_docs component package)
    set(folder ${PROJECT_BINARY_DIR}/debian-docs/${package})
    file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
    file(WRITE ${folder}/copyright
        "${package}: QEL definitions, the library and the command-line tool qeldef.\n\n"
        "${licence}\n"
        "The tool qeldef is compiled with CLI11 and JSON for Modern C++, whose licences the\n"
        "package qeldef installs in /usr/share/doc/qeldef/THIRD-PARTY-NOTICES; the libraries\n"
        "read XML with pugixml, of the package libpugixml-dev.\n")
    string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
    file(WRITE ${folder}/changelog
        "${package} (${QEL_VERSION_DEBIAN}) unstable; urgency=medium\n\n"
        "  * Built from version ${QEL_VERSION} of the sources.\n\n"
        " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}\n")
    add_custom_command(OUTPUT ${folder}/changelog.gz
        COMMAND ${QEL_GZIP} -9nf -k ${folder}/changelog
        DEPENDS ${folder}/changelog
        COMMENT "Compressing the Debian changelog of ${package}")
    add_custom_target(qel_debian_docs_${component} ALL DEPENDS ${folder}/changelog.gz)
    install(FILES ${folder}/copyright ${folder}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endfunction()
