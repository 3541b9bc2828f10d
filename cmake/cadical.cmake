# The SAT solver under the lower bound (src/bound.*): Debian's libcadical-dev, a header and a
# static library only (no shared library, no CMake or pkg-config file). Its objects are
# position-independent, so the shared library and the Python module take them in. Included by
# the main build, the fuzz build and the bench build.
find_path(CADICAL_INCLUDE_DIR cadical.hpp)
find_library(CADICAL_LIBRARY NAMES libcadical.a cadical)
if(NOT CADICAL_INCLUDE_DIR OR NOT CADICAL_LIBRARY)
  message(FATAL_ERROR "The lower bound needs CaDiCaL's C++ header and library. Install them with:\n"
                      "  apt-get install libcadical-dev")
endif()
message(STATUS "CaDiCaL: ${CADICAL_LIBRARY}")

function(kestrum_link_cadical target scope)
  target_include_directories(${target} ${scope} ${CADICAL_INCLUDE_DIR})
  # Installed, the library is named, not located: the path of this machine means nothing on the
  # one that links the installed package.
  target_link_libraries(${target} ${scope} $<BUILD_INTERFACE:${CADICAL_LIBRARY}> $<INSTALL_INTERFACE:cadical>)
endfunction()
