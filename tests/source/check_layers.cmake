# The folders of src/ are floors: a file includes headers of its own floor
# and the floors below it, never one above, so that the rules and the
# seams build and test without the programs, and the programs without each
# other. From the bottom: the seams (platform), the display library's
# binding (vendor), the portable rules (rules), the Windows bodies
# (platform/win32), and the two programs side by side (kx7mode, kx7modes).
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
    floor_of(${header} to)
    if(floor_${to} GREATER floor_${from} OR (floor_${to} EQUAL floor_${from} AND NOT to STREQUAL from))
      string(APPEND found "\n  src/${file} (${from}) includes ${header} (${to})")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes that run up a floor, or across to the other program:${found}")
endif()
