# Compressed input: gzip, xz and bzip2 through the distribution's zlib, liblzma and libbz2, zstd
# when libzstd is found (KESTRUM_HAVE_ZSTD). Included by the main build and by the fuzz build.
find_package(ZLIB REQUIRED)
find_package(LibLZMA REQUIRED)
find_package(BZip2 REQUIRED)
option(KESTRUM_ZSTD "Read zstd input when libzstd is found" ON)
set(KESTRUM_HAVE_ZSTD OFF)
if(KESTRUM_ZSTD)
  find_path(ZSTD_INCLUDE_DIR zstd.h)
  find_library(ZSTD_LIBRARY zstd)
  if(ZSTD_INCLUDE_DIR AND ZSTD_LIBRARY)
    set(KESTRUM_HAVE_ZSTD ON)
  endif()
endif()
message(STATUS "zstd input: ${KESTRUM_HAVE_ZSTD}")

# Links the decompressors to target. With PUBLIC, what links target may use their encoders too
# (the tests make their compressed inputs with them), and KESTRUM_HAVE_ZSTD tells it which
# inputs this build accepts.
function(kestrum_link_compression target scope)
  target_link_libraries(${target} ${scope} ZLIB::ZLIB LibLZMA::LibLZMA BZip2::BZip2)
  if(KESTRUM_HAVE_ZSTD)
    target_compile_definitions(${target} ${scope} KESTRUM_HAVE_ZSTD)
    target_include_directories(${target} ${scope} ${ZSTD_INCLUDE_DIR})
    target_link_libraries(${target} ${scope} ${ZSTD_LIBRARY})
  endif()
endfunction()
