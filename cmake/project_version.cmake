# The program's version is written once, in project(); the version resource, --version, the
# About box's fallback and the tests take it from the files made here in the build folder.
if(NOT PROJECT_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "The project version is MAJOR.MINOR.PATCH, not \"${PROJECT_VERSION}\"")
endif()
# The resource's versions have four parts; the fourth, a build number, is not used.
set(DIRTWIN_FILE_VERSION ${PROJECT_VERSION}.0)
# What the About box shows when the resource has no usable file version.
set(DIRTWIN_SHORT_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})

# The day this version was released: the man page, the AppStream release and the Debian
# changelog carry it.
set(DIRTWIN_RELEASE_DATE 2026-12-22)

set(DIRTWIN_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
set(DIRTWIN_VERSION_DESCRIPTION ${DIRTWIN_GENERATED_DIR}/dirtwin32.version)
configure_file(${PROJECT_SOURCE_DIR}/version/dirtwin32.version.in
               ${DIRTWIN_VERSION_DESCRIPTION} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/dirtwin_version.h.in
               ${DIRTWIN_GENERATED_DIR}/dirtwin_version.h @ONLY)

add_library(dirtwin_version INTERFACE)
target_include_directories(dirtwin_version INTERFACE ${DIRTWIN_GENERATED_DIR})
