# Checks the built 32-bit installer from its file, since it cannot run here:
# its image type and subsystem, and its resources as the resource compiler
# reads them back out of the executable.
#
#   cmake -DEXE=SelfExtractor.exe -DOBJDUMP=<objdump> -DWINDRES=<windres> -P CheckInstaller.cmake

# Reports message unless condition, an if() expression, holds.
function(check condition message)
  cmake_language(EVAL CODE "if(NOT (${condition}))\n set(failed TRUE)\nendif()")
  if(failed)
    message(SEND_ERROR "${message}")
  endif()
endfunction()

function(expect_text haystack needle what)
  string(FIND "${haystack}" "${needle}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${what}: missing\n  ${needle}")
  endif()
endfunction()

# Image: PE32 for i386, GUI subsystem.
execute_process(COMMAND ${OBJDUMP} -f -p ${EXE} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
check("status EQUAL 0" "objdump cannot read ${EXE}")
expect_text("${headers}" "file format pei-i386" "image format")
expect_text("${headers}" "architecture: i386," "machine")
string(REGEX MATCH "Magic[\t ]+010b[\t ]+\\(PE32\\)" pe32 "${headers}")
check(pe32 "not a PE32 image")
string(REGEX MATCH "Subsystem[\t ]+00000002[\t ]+\\(Windows GUI\\)" gui "${headers}")
check(gui "not a GUI program")
# No link time in the header: the same commit gives the same bytes.
string(REGEX MATCH "Time/Date[\t ]+Thu Jan  1 00:00:00 1970" unstamped "${headers}")
check(unstamped "the image header carries a link time")
# Large-address-aware: 4 GB of address space under a 64-bit Windows.
expect_text("${headers}" "large address aware" "image characteristics")

execute_process(COMMAND ${WINDRES} -J coff -i ${EXE} -O rc
                OUTPUT_VARIABLE rc RESULT_VARIABLE status)
check("status EQUAL 0" "windres cannot read the resources of ${EXE}")
# The resource compiler stores window class names in capitals; Windows looks
# classes up without regard to case.
string(REPLACE "\"MSCTLS_PROGRESS32\"" "\"msctls_progress32\"" rc "${rc}")
string(REPLACE "\"STATIC\"" "\"Static\"" rc "${rc}")

# Dialog 102: style, caption, font and every control in tab order.
set(dialog [=[
102 DIALOGEX 0, 0, 275, 93
STYLE 0x90c808c4
CAPTION "Fabrimo 7571 Update"
FONT 8, "MS Sans Serif", 400, 0, 0
BEGIN
  DEFPUSHBUTTON "&Update", 1000, 223, 7, 45, 14, 0x50010001
  PUSHBUTTON "E&xit", 2, 223, 27, 45, 14, 0x50010000
  CONTROL 128, -1, "Static", 0x50000003, 7, 5, 20, 20
  LTEXT "Message", 1009, 39, 7, 175, 26, 0x50020000
  CONTROL "Progress1", 1003, "msctls_progress32", 0x50800000, 39, 45, 175, 14
  CONTROL "Progress1", 1005, "msctls_progress32", 0x50800000, 39, 71, 175, 14
  LTEXT "Total Progress", 1007, 39, 35, 121, 8, 0x50020000
  LTEXT "Current File", 1008, 39, 61, 122, 8, 0x50020000
END]=])
expect_text("${rc}" "${dialog}" "dialog 102")

# The string table, texts 1 to 7 and nothing else.
set(strings [=[
STRINGTABLE
BEGIN
  1, "This program will update VELMORA Fabrimo on your computer. To continue, click update."
  2, "This self-extracting archive contains no data. Make sure that you downloaded it correctly."
  3, "Archive contains no data. Extraction cannot continue."
  4, "Extractor Experienced Problems Creating Output File. Please ensure that you have enough space on the target drive."
  5, "Internal Error"
  6, "%d files extracted successfully"
  7, "This program has completed its operations. \nTo continue, click Exit."
END]=])
expect_text("${rc}" "${strings}" "string table")
string(REGEX MATCHALL "\n  [0-9]+, \"" string_entries "${rc}")
list(LENGTH string_entries string_count)
check("string_count EQUAL 7" "${string_count} strings instead of 7")

# Icon 128: six images, 48, 32 and 16 pixels in 16 and in 256 colours. The
# group lists width, height and colour count in octal, then planes and bits.
set(group "")
string(FIND "${rc}" "128 14 /* RT_GROUP_ICON */" start)
if(start GREATER -1)
  string(SUBSTRING "${rc}" ${start} 700 group)
  string(FIND "${group}" "\nEND" end)
  string(SUBSTRING "${group}" 0 ${end} group)
endif()
expect_text("${group}" "0, 1, 6," "icon group 128 with six images")
foreach(image "\\060\\060\\020\\000\", 1, 4," "\\040\\040\\020\\000\", 1, 4,"
              "\\020\\020\\020\\000\", 1, 4," "\\060\\060\\000\\000\", 1, 8,"
              "\\040\\040\\000\\000\", 1, 8," "\\020\\020\\000\\000\", 1, 8,")
  expect_text("${group}" "${image}" "icon image")
endforeach()
# Each image's own header agrees: 40-byte header, width, twice the height,
# one plane and 4 or 8 bits.
string(REGEX MATCHALL "RT_ICON \\*/\nBEGIN\n  0x28L *, 0x[0-9a-f]+L *, 0x[0-9a-f]+L *, 0x[48]0001L"
       icon_headers "${rc}")
list(LENGTH icon_headers icon_count)
check("icon_count EQUAL 6" "${icon_count} icon images with a 4- or 8-bit header instead of 6")

# The manifest: administrator rights, no UI access, DPI-aware.
expect_text("${rc}" "1 24 /* RT_MANIFEST */" "manifest")
expect_text("${rc}" "<requestedExecutionLevel level=\"\"requireAdministrator\"\" uiAccess=\"\"false\"\"/>"
            "execution level")
expect_text("${rc}" "<dpiAware xmlns=\"\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\"\">true</dpiAware>"
            "DPI awareness")
# Common Controls 6, side by side: the themed controls, and the comctl32.dll
# that the program loads at run time comes from the system's store.
string(REGEX MATCH "<dependentAssembly>[^<]*<assemblyIdentity type=\"\"win32\"\" name=\"\"Microsoft\\.Windows\\.Common-Controls\"\" version=\"\"6\\.0\\.0\\.0\"\"[^>]*publicKeyToken=\"\"6595b64144ccf1df\"\""
       common_controls "${rc}")
check(common_controls "no dependency on Common Controls 6")
# The Windows versions the program was made for: 7, 8, 8.1, and 10 and 11.
foreach(os 35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38
           1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a)
  expect_text("${rc}" "<supportedOS Id=\"\"{${os}}\"\"/>" "supported Windows version")
endforeach()

# The version: 1.02, fixed 1.0.0.0, English (United Kingdom), Unicode.
expect_text("${rc}" " FILEVERSION 1, 0, 0, 0\n PRODUCTVERSION 1, 0, 0, 0" "fixed version")
expect_text("${rc}" "BLOCK \"080904b0\"" "version language")
expect_text("${rc}" "VALUE \"FileVersion\", \"1.02\"" "file version text")
expect_text("${rc}" "VALUE \"ProductVersion\", \"1.02\"" "product version text")
expect_text("${rc}" "VALUE \"Translation\", 0x809, 1200" "version translation")
# Every resource is in English (United Kingdom): LANGUAGE 9, 2.
string(REGEX MATCHALL "LANGUAGE [0-9]+, [0-9]+" languages "${rc}")
list(REMOVE_DUPLICATES languages)
check("languages STREQUAL \"LANGUAGE 9, 2\"" "resource languages: ${languages}")
