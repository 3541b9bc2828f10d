# Compressed input: gzip, xz and bzip2 through the distribution's zlib, liblzma and libbz2, zstd
# when libzstd is found (KESTRUM_HAVE_ZSTD). Included by the main build and by the fuzz build.
# A missing library is named by the Debian package that provides its headers.
find_package(ZLIB)
find_package(LibLZMA)
find_package(BZip2)
set(KESTRUM_MISSING_PACKAGES "")
if(NOT ZLIB_FOUND)
  list(APPEND KESTRUM_MISSING_PACKAGES zlib1g-dev)
endif()
if(NOT LIBLZMA_FOUND)
  list(APPEND KESTRUM_MISSING_PACKAGES liblzma-dev)
endif()
if(NOT BZIP2_FOUND)
  list(APPEND KESTRUM_MISSING_PACKAGES libbz2-dev)
endif()
if(KESTRUM_MISSING_PACKAGES)
  list(JOIN KESTRUM_MISSING_PACKAGES " " KESTRUM_MISSING_TEXT)
  message(FATAL_ERROR "Compressed input needs zlib, liblzma and libbz2. Install the missing headers with:\n"
                      "  apt-get install ${KESTRUM_MISSING_TEXT}")
endif()
option(KESTRUM_ZSTD "Read zstd input when libzstd is found" ON)
set(KESTRUM_HAVE_ZSTD OFF)
set(KESTRUM_ZSTD_FROM_CONFIG OFF)
if(KESTRUM_ZSTD)
  # libzstd's own CMake package where it ships one (Debian's does), so that the installed
  # package finds it again by find_dependency; else the header and the library by name.
  find_package(zstd CONFIG QUIET)
  if(TARGET zstd::libzstd_shared)
    set(KESTRUM_HAVE_ZSTD ON)
    set(KESTRUM_ZSTD_FROM_CONFIG ON)
    set(KESTRUM_ZSTD_LINK zstd::libzstd_shared)
  else()
    find_path(ZSTD_INCLUDE_DIR zstd.h)
    find_library(ZSTD_LIBRARY zstd)
    if(ZSTD_INCLUDE_DIR AND ZSTD_LIBRARY)
      set(KESTRUM_HAVE_ZSTD ON)
      # Installed, the library is named, not located: the path of this machine means nothing
      # on the one that links the package.
      set(KESTRUM_ZSTD_LINK $<BUILD_INTERFACE:${ZSTD_LIBRARY}> $<INSTALL_INTERFACE:zstd>)
    endif()
  endif()
endif()
if(KESTRUM_HAVE_ZSTD)
  message(STATUS "zstd input: ON")
else()
  message(STATUS "zstd input: OFF (apt-get install libzstd-dev to read zstd files)")
endif()

# Links the decompressors to target. With PUBLIC, what links target may use their encoders too
# (the tests make their compressed inputs with them), and KESTRUM_HAVE_ZSTD tells it which
# inputs this build accepts.
function(kestrum_link_compression target scope)
  target_link_libraries(${target} ${scope} ZLIB::ZLIB LibLZMA::LibLZMA BZip2::BZip2)
  if(KESTRUM_HAVE_ZSTD)
    target_compile_definitions(${target} ${scope} KESTRUM_HAVE_ZSTD)
    if(NOT KESTRUM_ZSTD_FROM_CONFIG)
      target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${ZSTD_INCLUDE_DIR}>)
    endif()
    target_link_libraries(${target} ${scope} ${KESTRUM_ZSTD_LINK})
  endif()
endfunction()
