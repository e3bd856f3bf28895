# One interface target for everything the project compiles: standard, warnings, checks.
add_library(dirtwin_options INTERFACE)
target_compile_features(dirtwin_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
# Warnings are errors where CMAKE_COMPILE_WARNING_AS_ERROR is on: the ci presets.
target_compile_options(dirtwin_options INTERFACE -Wall -Wextra -Wpedantic
  # Every narrowing, every shadowed name and every cast that drops a const says so; sizes are
  # 64-bit and names are bytes, so a silent int or char conversion is where they would break.
  -Wconversion -Wshadow -Wcast-qual
  # C++ only: casts written as C casts hide which of the four casts they are; a class with
  # virtual functions and a public destructor that is not virtual, and an overload that hides
  # a base's virtual function, are mistakes the compiler can see.
  $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual>)
target_compile_definitions(dirtwin_options INTERFACE
  # Bounds checks in the standard containers: cheap, and they turn a wrong index into a stop.
  _GLIBCXX_ASSERTIONS
  # Off_t and stat sizes are 64-bit everywhere, even in C parts of the build.
  _FILE_OFFSET_BITS=64
  # Qt's strictness. No QString made from a char* in silence: names are bytes of the file
  # system and the core's texts UTF-8, so every conversion says which (QString::fromUtf8,
  # QStringLiteral for the program's own words).
  QT_NO_CAST_FROM_ASCII
  # And none the other way: a QString turns into bytes only through toUtf8() or toLocal8Bit().
  QT_NO_CAST_TO_ASCII
  # A signal connected to a slot whose parameters would narrow its arguments (a qint64 size into
  # an int) does not compile.
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  # Nothing that Qt deprecated up to the oldest Qt the program builds with (6.4, Debian 12's);
  # Qt 6.4 reads the older name of the same setting.
  QT_DISABLE_DEPRECATED_UP_TO=0x060400
  QT_DISABLE_DEPRECATED_BEFORE=0x060400)

# dirtwin_layer_headers(<target> <folder>): the target's headers are included as
# "<folder>/name.h", and only by what links the target. Each library has a folder of its own,
# and each folder an include root of its own in the build folder that holds a link to that
# folder alone, so a library that includes a header of one it does not link fails to compile.
# The libraries are recorded, target and folder, in the global property DIRTWIN_LAYERS, which
# tests/layers walks.
function(dirtwin_layer_headers target folder)
  get_property(layers GLOBAL PROPERTY DIRTWIN_LAYERS)
  foreach(layer IN LISTS layers)
    string(REPLACE "|" ";" layer "${layer}")
    list(GET layer 1 taken)
    if(taken STREQUAL folder)
      message(FATAL_ERROR "${target}: the include root ${folder}/ is already another library's")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY DIRTWIN_LAYERS "${target}|${folder}")
  set(root ${PROJECT_BINARY_DIR}/include/${folder})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

set(CMAKE_AUTOMOC_OPTIONS "")
