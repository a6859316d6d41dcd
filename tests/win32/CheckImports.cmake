# Checks that a built 32-bit program is a PE32 image for i386 that imports
# only system DLLs: zlib and the compiler's runtime are linked in.
#
#   cmake -DEXE=<program> -DOBJDUMP=<objdump> -P CheckImports.cmake
execute_process(COMMAND ${OBJDUMP} -f -p ${EXE} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump cannot read ${EXE}")
endif()
if(NOT headers MATCHES "file format pei-i386" OR NOT headers MATCHES "Magic[\t ]+010b[\t ]+\\(PE32\\)")
  message(SEND_ERROR "${EXE} is not a PE32 image for i386")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
if(NOT imports)
  message(SEND_ERROR "${EXE}: no imports found")
endif()
foreach(import IN LISTS imports)
  if(import MATCHES "(zlib|libz|libgcc|libstdc|libwinpthread)")
    message(SEND_ERROR "${EXE} depends on a DLL that is not part of Windows: ${import}")
  endif()
endforeach()
