# One interface target for everything the project compiles: standard, warnings, checks.
add_library(dirtwin_options INTERFACE)
target_compile_features(dirtwin_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
# Warnings are errors where CMAKE_COMPILE_WARNING_AS_ERROR is on: the ci presets.
target_compile_options(dirtwin_options INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(dirtwin_options INTERFACE
  # Bounds checks in the standard containers: cheap, and they turn a wrong index into a stop.
  _GLIBCXX_ASSERTIONS
  # Off_t and stat sizes are 64-bit everywhere, even in C parts of the build.
  _FILE_OFFSET_BITS=64)

# dirtwin_layer_headers(<target> <folder>): the target's headers are included as
# "<folder>/name.h", and only by what links the target. Each folder gets an include root of its
# own in the build folder that holds a link to that folder alone, so a layer that includes a
# header of a layer above it, which it does not link, fails to compile.
function(dirtwin_layer_headers target folder)
  set(root ${PROJECT_BINARY_DIR}/include/${folder})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

set(CMAKE_AUTOMOC_OPTIONS "")
