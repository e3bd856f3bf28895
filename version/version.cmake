# The version resource: a description in this folder, made into the binary version block at
# build time (into the build folder) and embedded in an ELF section of the executable's own.
#   dirtwin_embed_version(<target> [DESCRIPTION <file>])
include_guard(GLOBAL)

add_library(dirtwin_version_block STATIC ${CMAKE_CURRENT_LIST_DIR}/version_block.cpp)
target_link_libraries(dirtwin_version_block PUBLIC dirtwin_options dirtwin_platform)
dirtwin_layer_headers(dirtwin_version_block version)
add_executable(dirtwin_version_gen ${CMAKE_CURRENT_LIST_DIR}/version_gen.cpp)
target_link_libraries(dirtwin_version_gen PRIVATE dirtwin_version_block)

function(dirtwin_embed_version target)
  cmake_parse_arguments(V "" "DESCRIPTION" "" ${ARGN})
  if(NOT V_DESCRIPTION)
    set(V_DESCRIPTION ${DIRTWIN_VERSION_DESCRIPTION})  # made from the project's version
  endif()
  get_filename_component(description ${V_DESCRIPTION} ABSOLUTE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_version)
  set(block ${dir}/version.bin)
  set(stub ${dir}/version_section.c)
  # The name the reader in platform/version_info.h looks for.
  set(DIRTWIN_SECTION .dirtwin.version)
  if(block MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "The build folder's path cannot hold quotes or backslashes: ${block}")
  endif()

  add_custom_command(OUTPUT ${block}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND dirtwin_version_gen ${description} ${block}
    DEPENDS dirtwin_version_gen ${description}
    COMMENT "Making the version block of ${target}"
    VERBATIM)
  # A non-allocated section: it costs no memory at run time, and tools can replace or remove it
  # in a linked program. "R" keeps it when the linker collects unused sections.
  file(CONFIGURE OUTPUT ${stub} CONTENT
"/* Made by the build: the version block in its own section. */
__asm__(\".pushsection @DIRTWIN_SECTION@,\\\"R\\\",%progbits\\n\"
        \".incbin \\\"@block@\\\"\\n\"
        \".popsection\\n\");
" @ONLY)
  set_source_files_properties(${stub} PROPERTIES OBJECT_DEPENDS ${block})
  target_sources(${target} PRIVATE ${stub} ${block})
endfunction()

