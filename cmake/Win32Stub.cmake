# The installer stub that the packer carries, so that `sfxpack create` needs
# no --stub: the win32 build's SelfExtractor.exe, in every build.
set(SFX_STUB "" CACHE FILEPATH
    "Installer stub for sfxpack to carry; empty: the win32 preset's SelfExtractor.exe, brought up to date by this build")

# sfx_embed_win32_stub(TARGET): TARGET carries the stub as resource SFX_EXE 1;
# its path is TARGET's property SFX_STUB_FILE.
function(sfx_embed_win32_stub target)
  if(SFX_STUB)
    if(NOT EXISTS "${SFX_STUB}")
      message(FATAL_ERROR "SFX_STUB is ${SFX_STUB}, which does not exist. Build the stub first "
                          "(cmake --preset win32 && cmake --build --preset win32) or leave SFX_STUB empty.")
    endif()
    set(stub ${SFX_STUB})
  elseif(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    # The shipped build carries its own installer.
    set(stub ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/SelfExtractor${CMAKE_EXECUTABLE_SUFFIX})
    add_dependencies(${target} SelfExtractor)
  else()
    set(stub ${PROJECT_SOURCE_DIR}/build/win32/bin/SelfExtractor.exe)
    if(NOT TARGET sfx_win32_stub)
      add_custom_target(sfx_win32_stub
        COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                -P ${PROJECT_SOURCE_DIR}/cmake/BuildWin32Stub.cmake
        BYPRODUCTS ${stub}
        COMMENT "Bringing the win32 installer stub up to date"
        USES_TERMINAL)
    endif()
    add_dependencies(${target} sfx_win32_stub)
  endif()
  sfx_add_resource(${target} SFX_EXE 1 ${stub})
  set_property(TARGET ${target} PROPERTY SFX_STUB_FILE ${stub})
endfunction()
