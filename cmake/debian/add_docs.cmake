# Run by CPack after the install into its staging folder: the files every Debian package
# carries in its documentation folder, which a plain install has no use for.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(doc ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/dirtwin32)
file(MAKE_DIRECTORY ${doc})
file(COPY_FILE ${CPACK_DIRTWIN_DEBIAN_DIR}/copyright ${doc}/copyright)
execute_process(COMMAND ${CPACK_DIRTWIN_GZIP} -9 -n -c
                INPUT_FILE ${CPACK_DIRTWIN_CHANGELOG}
                OUTPUT_FILE ${doc}/changelog.Debian.gz
                COMMAND_ERROR_IS_FATAL ANY)
