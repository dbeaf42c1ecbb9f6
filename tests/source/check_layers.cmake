# The folders of src/ are floors: a file includes headers of its own floor
# and the floors below it, never one above, so that the rules and the
# seams build and test without the programs, and the programs without each
# other. From the bottom: the seams (platform), the display library's
# binding (vendor), the portable rules (rules), the Windows bodies
# (platform/win32), and the two programs side by side (kx7mode, kx7modes).
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)
foreach(variable SOURCE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not given")
  endif()
endforeach()
set(floor_platform 0)
set(floor_vendor 1)
set(floor_rules 2)
set(floor_platform/win32 3)
set(floor_kx7mode 4)
set(floor_kx7modes 4)

# The floor's name of a path under src/, or empty for a folder with none.
function(floor_of path out)
  string(REGEX MATCH "^(platform/win32|platform|vendor|rules|kx7modes|kx7mode)/[^/]+$" matched "${path}")
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# Within kx7modes the table of forms is the one file that knows every form,
# and the tree runs one way: the table's header is included by the table,
# the dispatcher and main alone; a form's header (each one the table's
# header includes, but the two every form builds on) by the table and the
# form's own .cpp alone, and by the one file named here.
set(table kx7modes/forms.h)
set(table_readers kx7modes/forms.cpp kx7modes/dispatcher.cpp kx7modes/main.cpp)
set(form_bases kx7modes/run.h kx7modes/command_line.h)
# policy.cpp reads the watcher's own times (SettleSeconds, EverySeconds,
# WaitSeconds) into its options, beside the values every form shares.
set(form_readers_kx7modes/watch.h kx7modes/policy.cpp)
file(STRINGS ${SOURCE}/src/${table} form_headers REGEX "^#include \"kx7modes/")
list(TRANSFORM form_headers REPLACE "^#include \"([^\"]+)\".*" "\\1")
list(REMOVE_ITEM form_headers ${form_bases})

file(GLOB_RECURSE files RELATIVE ${SOURCE}/src ${SOURCE}/src/*)
set(found "")
foreach(file IN LISTS files)
  floor_of(${file} from)
  if(from STREQUAL "")
    string(APPEND found "\n  src/${file}: in no floor's folder")
    continue()
  endif()
  file(STRINGS ${SOURCE}/src/${file} includes REGEX "^#include \"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
    get_filename_component(folder ${file} DIRECTORY)
    if(NOT EXISTS ${SOURCE}/src/${header})
      if(EXISTS ${SOURCE}/src/${folder}/${header})
        string(APPEND found "\n  src/${file} includes \"${header}\", not by its path from src/")
      endif()
      continue()  # a generated header, beside the build
    endif()
    if(header STREQUAL table AND NOT file IN_LIST table_readers)
      string(APPEND found "\n  src/${file} includes ${header}, the table, which only the dispatcher and main read")
    endif()
    string(REGEX REPLACE "\\.h$" ".cpp" own_body "${header}")
    if(header IN_LIST form_headers AND NOT file STREQUAL table AND NOT file STREQUAL own_body
       AND NOT file IN_LIST form_readers_${header})
      string(APPEND found "\n  src/${file} includes ${header}, a form's header, which only the table includes")
    endif()
    floor_of(${header} to)
    if(floor_${to} GREATER floor_${from} OR (floor_${to} EQUAL floor_${from} AND NOT to STREQUAL from))
      string(APPEND found "\n  src/${file} (${from}) includes ${header} (${to})")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes that run up a floor, across to the other program, or back to a form:${found}")
endif()
