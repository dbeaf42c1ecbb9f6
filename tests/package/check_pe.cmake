# Checks that BINARY is a shipped program of the expected kind: a PE of the
# SUBSYSTEM (CUI, a console program, or GUI, a windowless one) that imports
# exactly the DLLs of IMPORTS, asks for address-space randomisation
# and NX, keeps its sections on page boundaries in the file, carries no time
# stamp, is stripped with its debug information linked
# in BINARY.debug, and holds the version resource and application manifest of
# PROGRAM at VERSION.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${OBJDUMP} -p -h ${BINARY} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump -p -h ${BINARY} failed")
endif()

function(require text pattern what)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${BINARY}: ${what} (no '${pattern}')")
  endif()
endfunction()

if(PROCESSOR STREQUAL "i686")
  require("${headers}" "file format pei-i386" "not a 32-bit PE")
  require("${headers}" "Magic[ \t]+010b" "not a PE32")
else()
  require("${headers}" "file format pei-x86-64" "not a 64-bit PE")
  require("${headers}" "Magic[ \t]+020b" "not a PE32+")
endif()
if(SUBSYSTEM STREQUAL "GUI")
  require("${headers}" "Subsystem[ \t]+00000002[ \t]+\\(Windows GUI\\)" "not a Windows GUI program")
else()
  require("${headers}" "Subsystem[ \t]+00000003[ \t]+\\(Windows CUI\\)" "not a console program")
endif()
require("${headers}" "DYNAMIC_BASE" "no address-space randomisation")
require("${headers}" "NX_COMPAT" "no NX")
require("${headers}" "FileAlignment[ \t]+00001000" "sections not on page boundaries in the file")
require("${headers}" "Time/Date[ \t]+Thu Jan  1 00:00:00 1970" "a time stamp in the header")
require("${headers}" "\\.gnu_debuglink" "no link to its debug information")
if(headers MATCHES " \\.debug_")
  message(FATAL_ERROR "${BINARY} still carries debug sections")
endif()
if(NOT EXISTS ${BINARY}.debug)
  message(FATAL_ERROR "no ${BINARY}.debug beside it")
endif()

# The import table, exactly: kx7mode.exe needs KERNEL32 and msvcrt alone;
# kx7modes adds ADVAPI32 and loads every other system DLL at run time, from
# the system directory, so that none can be planted beside it.
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
set(imported "")
foreach(import IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${import}")
  string(TOLOWER "${dll}" dll)
  list(APPEND imported ${dll})
endforeach()
list(SORT imported)
list(SORT IMPORTS)
if(NOT imported STREQUAL IMPORTS)
  message(FATAL_ERROR "${BINARY} imports '${imported}', not '${IMPORTS}'")
endif()

# The resources, read from the file's bytes: the version strings are UTF-16,
# the manifest is UTF-8 text.
file(READ ${BINARY} bytes HEX)
function(hex_of text wide out)
  string(HEX "${text}" hex)
  if(wide)
    string(REGEX REPLACE "(..)" "\\100" hex "${hex}")
  endif()
  set(${out} ${hex} PARENT_SCOPE)
endfunction()
function(require_bytes text wide what)
  hex_of("${text}" ${wide} hex)
  string(FIND "${bytes}" "${hex}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${BINARY}: ${what} ('${text}' not found)")
  endif()
endfunction()

foreach(pair "FileVersion;${VERSION}" "ProductVersion;${VERSION}" "OriginalFilename;${PROGRAM}.exe"
             "ProductName;kx7mode" "FileDescription;")
  list(GET pair 0 key)
  list(GET pair 1 value)
  require_bytes("${key}" ON "no ${key} in the version resource")
  require_bytes("${value}" ON "the version resource's ${key} is not '${value}'")
endforeach()
# VS_FIXEDFILEINFO: its signature, then the file version as numbers.
string(REPLACE "." ";" numbers "${VERSION}")
list(GET numbers 0 major)
list(GET numbers 1 minor)
list(GET numbers 2 patch)
math(EXPR ms "(${major} << 16) | ${minor}" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR ls "${patch} << 16" OUTPUT_FORMAT HEXADECIMAL)
function(le32 value out)
  string(REPLACE "0x" "" value "${value}")
  string(LENGTH "${value}" length)
  math(EXPR pad "8 - ${length}")
  string(REPEAT "0" ${pad} zeros)
  set(value "${zeros}${value}")
  string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" value "${value}")
  string(TOLOWER "${value}" value)
  set(${out} ${value} PARENT_SCOPE)
endfunction()
le32(${ms} ms_hex)
le32(${ls} ls_hex)
string(FIND "${bytes}" "bd04effe00000100${ms_hex}${ls_hex}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${BINARY}: no fixed file version ${VERSION} in the version resource")
endif()

foreach(text "level=\"asInvoker\"" "name=\"kx7mode.${PROGRAM}\"" "version=\"${VERSION}.0\""
             "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}" "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"
             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}" "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")
  require_bytes("${text}" OFF "the application manifest lacks it")
endforeach()
message(STATUS "${BINARY}: ${VERSION}, manifest, stripped, imports ${imports}")
