#compdef quarzel-cli
# SPDX-License-Identifier: GPL-3.0-or-later
# zsh completion for quarzel-cli: options with their values, files and @response files.

_arguments -S \
  '(-decrypt -test -list)-encrypt[encrypt (the default)]' \
  '(-encrypt -test -list)-decrypt[decrypt]' \
  '(-encrypt -decrypt -list)-test[check each container in full, write nothing]' \
  '(-encrypt -decrypt -test)-list[print the files a run would process]' \
  '-methode\:-[cipher for encrypting]:method:(aes blowfish 3des twofish)' \
  '-source\:-[source folder]:folder:_directories' \
  '-output\:-[destination folder]:folder:_directories' \
  '-compress[compress before encrypting]' \
  '-recurse[include subfolders]' \
  '-info[store date and attributes in the container]' \
  '-password\:-[the password (visible in the process list)]:password: ' \
  '-passfile\:-[read the password from the first line of a file]:file:_files' \
  '-passenv\:-[read the password from an environment variable]:variable:_parameters -g "*export*"' \
  '-codepage\:-[how a password becomes bytes]:code page:(1252 utf8)' \
  '-jobs\:-[files at once]:jobs:(auto 0 1 2 4 8 16)' \
  '-generate[print a new password for the method and exit]' \
  '-generate\:-[print a new password of N characters, or a passphrase]:form:(words 22 24 32 56)' \
  '-wait[no effect here]' \
  '-lang\:-[language of the texts]:language:(en de)' \
  '-ini\:-[language configuration file]:file:_files' \
  '-portable[keep the language configuration beside the program]' \
  '(- *)-help[print the usage text]' \
  '(- *)-version[print the version]' \
  '*:file:_files'
