# Checks that the 32-bit packer carries the 32-bit installer, byte for byte,
# as its resource SFX_EXE 1.
#
#   cmake -DPACKER=sfxpack.exe -DSTUB=SelfExtractor.exe -DWINDRES=<windres> -P CheckCarriedStub.cmake
execute_process(COMMAND ${WINDRES} -J coff -i ${PACKER} -O rc OUTPUT_VARIABLE rc RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "windres cannot read the resources of ${PACKER}")
endif()
if(NOT rc MATCHES "\n1 \"SFX_EXE\"")
  message(SEND_ERROR "${PACKER} has no resource SFX_EXE 1")
endif()

# The resource data lies in the image unchanged.
file(READ ${PACKER} packer HEX)
file(READ ${STUB} stub HEX)
string(FIND "${packer}" "${stub}" at)
if(at EQUAL -1)
  message(SEND_ERROR "${PACKER} does not carry the bytes of ${STUB}")
endif()
