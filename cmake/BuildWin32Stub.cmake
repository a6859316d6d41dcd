# Brings the win32 preset's installer up to date for the builds that embed it
# (see Win32Stub.cmake): configures build/win32 when it is not yet, then
# builds its SelfExtractor target.
#
#   cmake -DSOURCE_DIR=<checkout> -P BuildWin32Stub.cmake
set(binary_dir ${SOURCE_DIR}/build/win32)
if(NOT EXISTS ${binary_dir}/CMakeCache.txt)
  execute_process(COMMAND ${CMAKE_COMMAND} --preset win32
                  WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot configure the win32 preset, whose installer sfxpack carries")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${binary_dir} --target SelfExtractor
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot build the win32 installer (build/win32, target SelfExtractor) that sfxpack carries")
endif()
