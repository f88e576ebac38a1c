# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source file includes a header of a subsystem above its own: each layer stands on
# the ones below it alone (the ciphers on the platform layer, and so on up to the programs).
#   cmake -DROOT=<tree> -P scripts/check-layers.cmake
# Only the program's own headers count ("folder/Name.h"); the standard library, the system,
# zlib and SimpleIni are the platform's business and are not looked at here.
set(_may_platform platform)
set(_may_cipher cipher platform)
set(_may_env env platform)
set(_may_filetransfer filetransfer cipher env platform)
set(_may_container container filetransfer cipher env platform)
set(_layers platform cipher env filetransfer container app)

set(_bad)
foreach(_layer ${_layers})
  if(NOT DEFINED _may_${_layer}) # the top layer may include everything below it
    continue()
  endif()
  file(GLOB_RECURSE _files ${ROOT}/src/${_layer}/*.h ${ROOT}/src/${_layer}/*.cpp)
  foreach(_f ${_files})
    file(STRINGS ${_f} _hits REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(_hit ${_hits})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" _name "${_hit}")
      # A name without a folder, or one that climbs out of it, is not told apart by its folder.
      if(_name MATCHES "\\.\\./" OR NOT _name MATCHES "/")
        list(APPEND _bad "${_f}: ${_name} (name the header by its folder under src)")
        continue()
      endif()
      string(REGEX REPLACE "/.*" "" _dir "${_name}")
      list(FIND _may_${_layer} "${_dir}" _at)
      if(_at LESS 0)
        file(RELATIVE_PATH _rel ${ROOT} ${_f})
        list(APPEND _bad "${_rel} includes ${_name}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(_bad)
  string(REPLACE ";" "\n" _bad "${_bad}")
  message(FATAL_ERROR "Headers from a layer above:\n${_bad}")
endif()
message(STATUS "every layer includes only itself and the layers below it")
