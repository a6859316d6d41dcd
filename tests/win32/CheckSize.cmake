# Checks that a built program is no larger than LIMIT bytes.
#
#   cmake -DEXE=<program> -DLIMIT=<bytes> -P CheckSize.cmake
if(NOT EXISTS ${EXE})
  message(FATAL_ERROR "${EXE} does not exist")
endif()
file(SIZE ${EXE} size)
if(size GREATER LIMIT)
  math(EXPR over "${size} - ${LIMIT}")
  message(SEND_ERROR "${EXE} is ${size} bytes, ${over} more than its limit of ${LIMIT}")
else()
  message(STATUS "${EXE}: ${size} bytes (limit ${LIMIT})")
endif()
