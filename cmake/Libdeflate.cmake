# libdeflate, for the packer's strongest compression (sfxpack create --best).
# Natively it is Debian's libdeflate-dev. Debian has no mingw build of it, so
# the Windows builds compile Debian's source package with their own toolchain:
# scripts/libdeflate-mingw.sh fetches it into build/deps once and builds it in
# this build tree. Defines the target sfx_libdeflate.
if(WIN32)
  set(SFX_DEPS_DIR ${PROJECT_SOURCE_DIR}/build/deps CACHE PATH "Where source packages are fetched")
  set(libdeflate_dir ${CMAKE_BINARY_DIR}/libdeflate)
  get_filename_component(compiler_dir ${CMAKE_C_COMPILER} DIRECTORY)
  find_program(SFX_MINGW_AR NAMES ${MINGW_TRIPLET}-ar HINTS ${compiler_dir} REQUIRED)
  if(NOT EXISTS ${libdeflate_dir}/libdeflatestatic.lib)
    message(STATUS "Building libdeflate from Debian's source package")
    execute_process(
      COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/libdeflate-mingw.sh
              ${SFX_DEPS_DIR}/libdeflate ${libdeflate_dir} ${CMAKE_C_COMPILER} ${SFX_MINGW_AR}
      RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "libdeflate could not be fetched or built (scripts/libdeflate-mingw.sh)")
    endif()
  endif()
  add_library(sfx_libdeflate STATIC IMPORTED)
  set_target_properties(sfx_libdeflate PROPERTIES
    IMPORTED_LOCATION ${libdeflate_dir}/libdeflatestatic.lib
    INTERFACE_INCLUDE_DIRECTORIES ${libdeflate_dir})
else()
  find_path(SFX_LIBDEFLATE_INCLUDE libdeflate.h REQUIRED)
  find_library(SFX_LIBDEFLATE_LIBRARY deflate REQUIRED)
  add_library(sfx_libdeflate UNKNOWN IMPORTED)
  set_target_properties(sfx_libdeflate PROPERTIES
    IMPORTED_LOCATION ${SFX_LIBDEFLATE_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${SFX_LIBDEFLATE_INCLUDE})
endif()
