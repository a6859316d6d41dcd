# Checks that a built program imports only DLLs of Windows: zlib and the
# compiler's runtime are linked in.
#
#   cmake -DEXE=<program> -DOBJDUMP=<objdump> [-DWIDTH=64] [-DKNOWN_DLLS_ONLY=ON]
#         -P CheckImports.cmake
#
# WIDTH: 32 (default) for a PE32 image for i386, 64 for a PE32+ image for
# x86-64. KNOWN_DLLS_ONLY, for the installer, which runs as administrator from
# wherever the user saved it: only known DLLs, which Windows always takes from
# its system folder whatever lies beside the program. Every other DLL must be
# loaded at run time, once the search is restricted to the system folder.
cmake_policy(SET CMP0057 NEW)  # IN_LIST
if(NOT WIDTH)
  set(WIDTH 32)
endif()
execute_process(COMMAND ${OBJDUMP} -f -p ${EXE} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump cannot read ${EXE}")
endif()
if(WIDTH EQUAL 64)
  set(format "file format pei-x86-64")
  set(magic "Magic[\t ]+020b[\t ]+\\(PE32\\+\\)")
else()
  set(format "file format pei-i386")
  set(magic "Magic[\t ]+010b[\t ]+\\(PE32\\)")
endif()
if(NOT headers MATCHES "${format}" OR NOT headers MATCHES "${magic}")
  message(SEND_ERROR "${EXE} is not a ${WIDTH}-bit image (${format})")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
if(NOT imports)
  message(SEND_ERROR "${EXE}: no imports found")
endif()

# The known DLLs of every Windows from 7 to 11 that the program may import.
set(known_dlls advapi32 clbcatq comdlg32 gdi32 imagehlp imm32 kernel32 msctf msvcrt normaliz nsi
    ole32 oleaut32 psapi rpcrt4 sechost setupapi shell32 shlwapi user32 wldap32 ws2_32)

foreach(import IN LISTS imports)
  string(TOLOWER "${import}" dll)
  string(REGEX REPLACE "^dll name: (.+)\\.dll$" "\\1" dll "${dll}")
  if(dll MATCHES "(zlib|libz|libgcc|libstdc|libwinpthread)")
    message(SEND_ERROR "${EXE} depends on a DLL that is not part of Windows: ${import}")
  elseif(KNOWN_DLLS_ONLY AND NOT dll IN_LIST known_dlls)
    message(SEND_ERROR "${EXE} imports ${dll}.dll, which Windows would look for beside the "
                       "program first: load it from the system folder at run time instead")
  endif()
endforeach()
