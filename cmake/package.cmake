# The Debian package, made by CPack from an install: cpack -G DEB in a build folder (or
# cpack --preset release). Its library dependencies are computed from the binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dirtwin32)
set(CPACK_PACKAGE_VENDOR "The Dirtwin32 developers")
set(CPACK_PACKAGE_CONTACT "The Dirtwin32 developers <dirtwin32@users.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "compare the files of two directories side by side")
# Debian wants the lines of the long description within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "Dirtwin32 lists the plain files of two directories, pairs the files that
have the same name and shows them side by side with their dates, times and
sizes, the newer file of a pair highlighted. It shows all files, the files
that differ or the files present on both sides; copies, moves or deletes the
marked files (never a read-only one, and never losing the old file to a
failed copy); prints the comparison or saves it as text; and writes it to
standard output for scripts.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)  # the version block lives in a section that stripping keeps

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the binaries do not name: Qt's platform plugins, loaded at run time, and the font that
# stands in for Courier New in the grid and the listing.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation")
# The desktop's own save dialog on GNOME and KDE comes through this plugin; without it the
# program falls back to Qt's dialog.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-xdgdesktopportal-platformtheme")

# The copyright file and the changelog the package's documentation folder needs, added by a
# script that CPack runs (it sees the CPACK_ variables alone).
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
execute_process(COMMAND date --utc --rfc-email --date ${DIRTWIN_RELEASE_DATE}
                OUTPUT_VARIABLE DIRTWIN_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_DIRTWIN_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/cmake/debian)
set(CPACK_DIRTWIN_CHANGELOG ${DIRTWIN_GENERATED_DIR}/changelog.Debian)
set(CPACK_DIRTWIN_GZIP ${DIRTWIN_GZIP})
configure_file(${CPACK_DIRTWIN_DEBIAN_DIR}/changelog.in ${CPACK_DIRTWIN_CHANGELOG} @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CPACK_DIRTWIN_DEBIAN_DIR}/add_docs.cmake)

include(CPack)
