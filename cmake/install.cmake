# Installs the program as a desktop application:
#   <prefix>/libexec/dirtwin32/dirtwin32       the program, its version block inside
#   <prefix>/libexec/dirtwin32/dirtwin32.HLP   the help file, found beside the program file
#   <prefix>/bin/dirtwin32                     a relative link to the program, for PATH
#   <prefix>/share/applications/dirtwin32.desktop, share/icons/hicolor/{16x16,32x32}/apps
# The program finds its help file from its own resolved path, so it works through the link
# and from any prefix.
include(GNUInstallDirs)

set(DIRTWIN_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/dirtwin32)
install(TARGETS dirtwin32 RUNTIME DESTINATION ${DIRTWIN_PROGRAM_DIR})
install(FILES $<TARGET_FILE_DIR:dirtwin32>/dirtwin32.HLP DESTINATION ${DIRTWIN_PROGRAM_DIR})

# The link in bin/ points up and over into the program folder, so a moved prefix keeps it.
file(RELATIVE_PATH DIRTWIN_LINK_TARGET /${CMAKE_INSTALL_BINDIR}
     /${DIRTWIN_PROGRAM_DIR}/dirtwin32)
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(REMOVE \"\${bin}/dirtwin32\")
  message(STATUS \"Installing: \${bin}/dirtwin32 -> ${DIRTWIN_LINK_TARGET}\")
  file(CREATE_LINK \"${DIRTWIN_LINK_TARGET}\" \"\${bin}/dirtwin32\" SYMBOLIC)
  # In the install manifest too (without DESTDIR, like the rest), so removing what it names
  # leaves no dead link.
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES
       \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/dirtwin32\")
")

install(FILES ${PROJECT_SOURCE_DIR}/app/dirtwin32.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32)
  install(FILES ${PROJECT_SOURCE_DIR}/app/resources/icon/dirtwin32-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME dirtwin32.png)
endforeach()
