# libdivsufsort, the suffix sorter of the packer's patch maker
# (SelfExtractor/patch). Natively it is Debian's libdivsufsort-dev. Debian has
# no mingw build of it, so the Windows builds compile Debian's source package
# with their own toolchain: scripts/libdivsufsort-mingw.sh fetches it into
# build/deps once and builds it in this build tree. Defines the target
# sfx_divsufsort.
if(WIN32)
  set(SFX_DEPS_DIR ${PROJECT_SOURCE_DIR}/build/deps CACHE PATH "Where source packages are fetched")
  set(divsufsort_dir ${CMAKE_BINARY_DIR}/libdivsufsort)
  get_filename_component(compiler_dir ${CMAKE_C_COMPILER} DIRECTORY)
  find_program(SFX_MINGW_AR NAMES ${MINGW_TRIPLET}-ar HINTS ${compiler_dir} REQUIRED)
  if(NOT EXISTS ${divsufsort_dir}/lib/libdivsufsort.a)
    message(STATUS "Building libdivsufsort from Debian's source package")
    execute_process(
      COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/libdivsufsort-mingw.sh
              ${SFX_DEPS_DIR}/libdivsufsort ${divsufsort_dir} ${CMAKE_C_COMPILER} ${SFX_MINGW_AR}
      RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "libdivsufsort could not be fetched or built (scripts/libdivsufsort-mingw.sh)")
    endif()
  endif()
  add_library(sfx_divsufsort STATIC IMPORTED)
  set_target_properties(sfx_divsufsort PROPERTIES
    IMPORTED_LOCATION ${divsufsort_dir}/lib/libdivsufsort.a
    INTERFACE_INCLUDE_DIRECTORIES ${divsufsort_dir}/include)
else()
  find_path(SFX_DIVSUFSORT_INCLUDE divsufsort.h REQUIRED)
  find_library(SFX_DIVSUFSORT_LIBRARY divsufsort REQUIRED)
  add_library(sfx_divsufsort UNKNOWN IMPORTED)
  set_target_properties(sfx_divsufsort PROPERTIES
    IMPORTED_LOCATION ${SFX_DIVSUFSORT_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${SFX_DIVSUFSORT_INCLUDE})
endif()
