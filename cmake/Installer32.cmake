# The shipped 32-bit installer, target SelfExtractor: this source tree built
# again in build/win32/installer with SFX_INSTALLER_ONLY, the win32 thread
# model and MinSizeRel, and its program copied to SFX_INSTALLER_FILE
# (build/win32/bin/SelfExtractor.exe). The installer starts its threads with
# CreateThread; without the posix model's threading library, built for size,
# it stays small. The packer of this build keeps the posix model for
# std::thread. The installer build also writes its link map,
# build/win32/installer/SelfExtractor.map.
include(ExternalProject)

set(SFX_INSTALLER_FILE ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/SelfExtractor${CMAKE_EXECUTABLE_SUFFIX})
set(installer_dir ${CMAKE_BINARY_DIR}/installer)
ExternalProject_Add(SelfExtractor
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${installer_dir}
  PREFIX ${installer_dir}/project
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
             -DMINGW_THREADS=win32
             -DSFX_INSTALLER_ONLY=ON
             -DCMAKE_BUILD_TYPE=MinSizeRel
  # The copy is part of the build step, whose byproduct the program is: so
  # the build sees the new program before it decides whether the packer's
  # stub resource is out of date.
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${installer_dir} --target SelfExtractor
        COMMAND ${CMAKE_COMMAND} -E copy_if_different
                ${installer_dir}/bin/SelfExtractor${CMAKE_EXECUTABLE_SUFFIX} ${SFX_INSTALLER_FILE}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${SFX_INSTALLER_FILE}
  USES_TERMINAL_BUILD ON)
