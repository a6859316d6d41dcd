# Shared part of the mingw-w64 toolchains; MINGW_TRIPLET is set by the caller.
# The thread model, MINGW_THREADS: posix (the default) for std::thread in the
# packer and the test framework; win32 for the shipped installer, which starts
# its threads with CreateThread and so needs no threading library.
if(NOT MINGW_THREADS)
  set(MINGW_THREADS posix)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MINGW_THREADS)
find_program(CMAKE_C_COMPILER NAMES ${MINGW_TRIPLET}-gcc-${MINGW_THREADS} ${MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${MINGW_TRIPLET}-g++-${MINGW_THREADS} ${MINGW_TRIPLET}-g++ REQUIRED)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No runtime DLL of ours or of the compiler: every executable stands alone,
# stripped, since the installer stub travels with every download.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -s")

# zlib goes into each executable, not beside it as a DLL.
set(ZLIB_USE_STATIC_LIBS ON)
