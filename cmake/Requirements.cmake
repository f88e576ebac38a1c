# SPDX-License-Identifier: GPL-3.0-or-later
# What the build needs, checked at configure time: a missing piece stops the configure with what
# to install, instead of a compile error later or a build that silently leaves something out.
include_guard(GLOBAL)

# Stops the configure: WHAT is missing, HINT says what to install.
function(quarzel_missing what hint)
  message(FATAL_ERROR "${what} not found: ${hint}")
endfunction()

find_package(ZLIB)
if(NOT ZLIB_FOUND)
  quarzel_missing("zlib (headers and library)" "install zlib's development files (Debian: zlib1g-dev)")
endif()

# The settings files are parsed with SimpleIni, a header-only library.
find_path(SIMPLEINI_INCLUDE_DIR SimpleIni.h DOC "Folder holding SimpleIni.h")
if(NOT SIMPLEINI_INCLUDE_DIR OR NOT EXISTS "${SIMPLEINI_INCLUDE_DIR}/SimpleIni.h")
  quarzel_missing("SimpleIni (SimpleIni.h)"
    "install SimpleIni (Debian: libsimpleini-dev) or point -DSIMPLEINI_INCLUDE_DIR=... at its folder")
endif()

# The password strength estimate is zxcvbn's C port, which has no pkg-config file.
find_library(ZXCVBN_LIBRARY NAMES zxcvbn DOC "zxcvbn's library")
find_path(ZXCVBN_INCLUDE_DIR zxcvbn.h DOC "Folder holding zxcvbn.h")
if(NOT ZXCVBN_LIBRARY OR NOT ZXCVBN_INCLUDE_DIR)
  quarzel_missing("zxcvbn (zxcvbn.h and its library)" "install zxcvbn's C port (Debian: libzxcvbn-dev)")
endif()
add_library(Zxcvbn::Zxcvbn UNKNOWN IMPORTED)
set_target_properties(Zxcvbn::Zxcvbn PROPERTIES IMPORTED_LOCATION "${ZXCVBN_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${ZXCVBN_INCLUDE_DIR}")

# The German catalogs are compiled with gettext's msgfmt; without it the programs would speak
# English only, without a word.
find_program(MSGFMT msgfmt DOC "gettext's catalog compiler")
if(NOT MSGFMT OR NOT EXISTS "${MSGFMT}")
  quarzel_missing("gettext's msgfmt" "install the gettext tools (Debian: gettext)")
endif()

if(QUARZEL_GUI)
  find_package(Qt6 QUIET COMPONENTS Widgets)
  if(NOT Qt6Widgets_FOUND)
    quarzel_missing("Qt 6 Widgets (for the window program quarzel)"
      "install Qt 6 (Debian: qt6-base-dev libgl-dev), or configure with -DQUARZEL_GUI=OFF for quarzel-cli alone")
  endif()
endif()

if(QUARZEL_TESTS)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    quarzel_missing("GoogleTest (for the test suite)"
      "install it (Debian: libgtest-dev libgmock-dev), or configure with -DQUARZEL_TESTS=OFF")
  endif()
  find_package(OpenSSL QUIET COMPONENTS Crypto)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(GCRYPT QUIET IMPORTED_TARGET libgcrypt)
  endif()
  if(NOT OpenSSL_FOUND OR NOT GCRYPT_FOUND)
    quarzel_missing("OpenSSL or libgcrypt (the test suite's reference implementations)"
      "install them (Debian: libssl-dev libgcrypt20-dev pkgconf), or configure with -DQUARZEL_TESTS=OFF")
  endif()
  if(QUARZEL_GUI)
    find_package(Qt6 QUIET COMPONENTS Test)
    if(NOT Qt6Test_FOUND)
      quarzel_missing("Qt 6 Test (for the window tests)" "install Qt 6 (Debian: qt6-base-dev)")
    endif()
  endif()
endif()
