# The static library under every program, test, benchmark and fuzzer: the cold parts (reading,
# formats, report, the checker and the converter) compiled once. The main build,
# the fuzz build and the bench build include this file, so its list of sources exists once.
include(${CMAKE_CURRENT_LIST_DIR}/compression.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/cadical.cmake)
get_filename_component(KESTRUM_CORE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(KESTRUM_CORE_SOURCES io.cpp instance.cpp read.cpp report.cpp formats.cpp formats_dimacs.cpp formats_opb.cpp formats_compressed.cpp solve.cpp check.cpp convert.cpp bound.cpp)
list(TRANSFORM KESTRUM_CORE_SOURCES PREPEND "${KESTRUM_CORE_ROOT}/src/")

# The sources compile once, position-independent, into ${name}_objects: the static library
# ${name} holds them, and the installed static and shared libraries take them in too.
function(kestrum_add_core name)
  add_library(${name}_objects OBJECT ${KESTRUM_CORE_SOURCES})
  set_target_properties(${name}_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${name}_objects PUBLIC "${KESTRUM_CORE_ROOT}/src")
  kestrum_link_compression(${name}_objects PUBLIC)
  kestrum_link_cadical(${name}_objects PUBLIC)
  add_library(${name} STATIC $<TARGET_OBJECTS:${name}_objects>)
  target_include_directories(${name} PUBLIC "${KESTRUM_CORE_ROOT}/src")
  kestrum_link_compression(${name} PUBLIC)
  kestrum_link_cadical(${name} PUBLIC)
endfunction()
