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
target_include_directories(dirtwin_options INTERFACE ${PROJECT_SOURCE_DIR})

set(CMAKE_AUTOMOC_OPTIONS "")
