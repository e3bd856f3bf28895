# Installs the program as a desktop application:
#   <prefix>/libexec/dirtwin32/dirtwin32       the program, its version block inside
#   <prefix>/libexec/dirtwin32/dirtwin32.HLP   the help file, found beside the program file
#   <prefix>/libexec/dirtwin32/dirtwin32-window.so  the window, loaded from beside the program
#   <prefix>/bin/dirtwin32                     a relative link to the program, for PATH
#   <prefix>/share/applications/dirtwin32.desktop   the desktop entry
#   <prefix>/share/icons/hicolor/*/apps/dirtwin32.*  the icon, 16 to 256 pixels and scalable
#   <prefix>/share/man/man1/dirtwin32.1.gz           the manual page
#   <prefix>/share/bash-completion/completions/dirtwin32  (where bash-completion looks)
#   <prefix>/share/metainfo/org.dirtwin32.dirtwin32.metainfo.xml  for software centres
# The program finds its help file and its window from its own resolved path, so it works
# through the link and from any prefix.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(DIRTWIN_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/dirtwin32)
install(TARGETS dirtwin32 RUNTIME DESTINATION ${DIRTWIN_PROGRAM_DIR})
install(TARGETS dirtwin32_window LIBRARY DESTINATION ${DIRTWIN_PROGRAM_DIR})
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

# The icon: the pixel artwork at 16 and 32 (the window's own icon), the larger sizes drawn from
# the scalable artwork at build time.
set(icon_dir ${PROJECT_SOURCE_DIR}/about/icon)
set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
find_program(DIRTWIN_RSVG_CONVERT rsvg-convert REQUIRED)
set(drawn_icons)
foreach(size 16 32 48 64 128 256)
  if(size LESS_EQUAL 32)
    set(png ${icon_dir}/dirtwin32-${size}.png)
  else()
    set(png ${DIRTWIN_GENERATED_DIR}/icons/dirtwin32-${size}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${DIRTWIN_RSVG_CONVERT} --width ${size} --height ${size} --format png
              --output ${png} ${icon_dir}/dirtwin32.svg
      DEPENDS ${icon_dir}/dirtwin32.svg
      COMMENT "Drawing the ${size}-pixel icon"
      VERBATIM)
    list(APPEND drawn_icons ${png})
  endif()
  install(FILES ${png} DESTINATION ${hicolor}/${size}x${size}/apps RENAME dirtwin32.png)
endforeach()
file(MAKE_DIRECTORY ${DIRTWIN_GENERATED_DIR}/icons)
add_custom_target(dirtwin_icons ALL DEPENDS ${drawn_icons})
install(FILES ${icon_dir}/dirtwin32.svg DESTINATION ${hicolor}/scalable/apps)

# The manual page, compressed without a time stamp as distributions ship it.
find_program(DIRTWIN_GZIP gzip REQUIRED)
configure_file(${PROJECT_SOURCE_DIR}/app/share/dirtwin32.1.in ${DIRTWIN_GENERATED_DIR}/dirtwin32.1
               @ONLY)
execute_process(COMMAND ${DIRTWIN_GZIP} -9 -n -c
                INPUT_FILE ${DIRTWIN_GENERATED_DIR}/dirtwin32.1
                OUTPUT_FILE ${DIRTWIN_GENERATED_DIR}/dirtwin32.1.gz
                COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${DIRTWIN_GENERATED_DIR}/dirtwin32.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Bash completion goes where bash-completion's pkg-config file says, taken relative to its
# prefix so that it follows this install's; without bash-completion, in its usual place.
set(DIRTWIN_COMPLETIONS_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
pkg_get_variable(completions bash-completion completionsdir)
pkg_get_variable(completions_prefix bash-completion prefix)
if(completions AND completions_prefix AND completions MATCHES "^${completions_prefix}/(.+)$")
  set(DIRTWIN_COMPLETIONS_DIR ${CMAKE_MATCH_1})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/app/share/dirtwin32.bash-completion
        DESTINATION ${DIRTWIN_COMPLETIONS_DIR} RENAME dirtwin32)

# The AppStream description; its file name is its component id.
set(DIRTWIN_METAINFO ${DIRTWIN_GENERATED_DIR}/org.dirtwin32.dirtwin32.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/app/share/dirtwin32.metainfo.xml.in ${DIRTWIN_METAINFO}
               @ONLY)
install(FILES ${DIRTWIN_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
