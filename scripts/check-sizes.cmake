# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a file under src/ is longer than MAX_FILE_LINES lines (default 600) or a class or
# struct defined in one holds more than MAX_CLASS_LINES lines between its opening line and its
# closing "};" (default 200): past that a unit does more than one job and is hard to read.
#   cmake -DROOT=<tree> [-DMAX_FILE_LINES=N] [-DMAX_CLASS_LINES=N] -P scripts/check-sizes.cmake
cmake_policy(SET CMP0007 NEW) # empty lines count
if(NOT DEFINED MAX_FILE_LINES)
  set(MAX_FILE_LINES 600)
endif()
if(NOT DEFINED MAX_CLASS_LINES)
  set(MAX_CLASS_LINES 200)
endif()

file(GLOB_RECURSE _files RELATIVE ${ROOT} ${ROOT}/src/*.h ${ROOT}/src/*.cpp)
list(SORT _files)
set(_bad)
foreach(_rel ${_files})
  # Every line, the empty ones too (file(STRINGS) would drop them).
  file(READ ${ROOT}/${_rel} _text)
  # Characters that mean something to a CMake list would split or join lines: replace them.
  string(REPLACE ";" "`" _text "${_text}")
  string(REPLACE "\\" "/" _text "${_text}")
  string(REPLACE "[" "(" _text "${_text}")
  string(REPLACE "]" ")" _text "${_text}")
  string(REPLACE "\n" ";" _lines "${_text}")
  list(LENGTH _lines _count)
  if(_text MATCHES "\n$")
    math(EXPR _count "${_count} - 1")
  endif()
  if(_count GREATER MAX_FILE_LINES)
    list(APPEND _bad "${_rel} has ${_count} lines (at most ${MAX_FILE_LINES})")
  endif()
  # A definition opens at "class Name" or "struct Name" without a ";" on its line and ends at
  # the first "};" with the same indent.
  set(_line_no 0)
  set(_in FALSE)
  foreach(_line IN LISTS _lines)
    math(EXPR _line_no "${_line_no} + 1")
    if(NOT _in)
      # (A forward declaration or a use such as "struct stat st;" holds a ";", now a "`".)
      if(_line MATCHES "^( *)(class|struct) ([A-Za-z_][A-Za-z0-9_]*)[^`]*$")
        set(_in TRUE)
        set(_open "${CMAKE_MATCH_1}")
        set(_name "${CMAKE_MATCH_3}")
        set(_start ${_line_no})
      endif()
    elseif(_line MATCHES "^${_open}}`")
      # "};": the closing line of the definition.
      math(EXPR _length "${_line_no} - ${_start} + 1")
      if(_length GREATER MAX_CLASS_LINES)
        list(APPEND _bad "${_rel}:${_start}: ${_name} has ${_length} lines (at most ${MAX_CLASS_LINES})")
      endif()
      set(_in FALSE)
    endif()
  endforeach()
endforeach()
if(_bad)
  foreach(_line ${_bad})
    message("${_line}")
  endforeach()
  list(LENGTH _bad _n)
  message(FATAL_ERROR "${_n} findings: files or classes too long")
endif()
message(STATUS "every file under src/ within ${MAX_FILE_LINES} lines, every class within ${MAX_CLASS_LINES}")
