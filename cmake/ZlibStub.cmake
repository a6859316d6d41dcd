# zlib for the shipped installer, compiled for size from zlib's Debian
# source package (scripts/zlib-source.sh fetches it into build/deps once).
# The mingw package's libz.a is built for speed, and its inflate carries gzip
# support that brings CRC-32's word tables with it; the installer reads only
# zlib streams (inflateInit's 15 window bits never take a gzip header), so
# here inflate is built without gzip. Its two checksums are the project's
# own, written for size (SelfExtractor/zlib/): Adler-32, which inflate
# checks every stream with, and CRC-32, which the undo journal's records
# use. Defines ZLIB::ZLIB for this build.
set(SFX_DEPS_DIR ${PROJECT_SOURCE_DIR}/build/deps CACHE PATH "Where source packages are fetched")
set(zlib_source ${CMAKE_BINARY_DIR}/zlib)
if(NOT EXISTS ${zlib_source}/inflate.c)
  message(STATUS "Unpacking zlib from Debian's source package")
  execute_process(
    COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/zlib-source.sh ${SFX_DEPS_DIR}/zlib ${zlib_source}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "zlib's source could not be fetched (scripts/zlib-source.sh)")
  endif()
endif()
add_library(sfx_zlib STATIC
  ${PROJECT_SOURCE_DIR}/SelfExtractor/zlib/Adler32.c
  ${PROJECT_SOURCE_DIR}/SelfExtractor/zlib/Crc32.c
  ${zlib_source}/inffast.c
  ${zlib_source}/inflate.c
  ${zlib_source}/inftrees.c
  ${zlib_source}/zutil.c)
target_include_directories(sfx_zlib SYSTEM PUBLIC ${zlib_source})
# BUILDFIXED: inflate's fixed Huffman tables are built on first use instead
# of carried (2 KB); that first use is not guarded against a second thread,
# and the installer inflates on its dialog's thread alone.
target_compile_definitions(sfx_zlib PRIVATE NO_GZIP BUILDFIXED)
target_compile_options(sfx_zlib PRIVATE -w)
add_library(ZLIB::ZLIB ALIAS sfx_zlib)
