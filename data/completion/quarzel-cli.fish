# SPDX-License-Identifier: GPL-3.0-or-later
# fish completion for quarzel-cli: options, the values of the options with a fixed set of them, and
# files (the default).
complete -c quarzel-cli -o encrypt -d 'Encrypt (the default)'
complete -c quarzel-cli -o decrypt -d 'Decrypt'
complete -c quarzel-cli -o test -d 'Check each container in full, write nothing'
complete -c quarzel-cli -o list -d 'Print the files a run would process'
complete -c quarzel-cli -o compress -d 'Compress before encrypting'
complete -c quarzel-cli -o recurse -d 'Include subfolders'
complete -c quarzel-cli -o info -d 'Store date and attributes in the container'
complete -c quarzel-cli -o wait -d 'No effect here'
complete -c quarzel-cli -o portable -d 'Keep the language configuration beside the program'
complete -c quarzel-cli -o help -d 'Print the usage text'
complete -c quarzel-cli -o version -d 'Print the version'
complete -c quarzel-cli -o generate -d 'Print a new password for the method and exit'
for g in words 22 24 32 56
    complete -c quarzel-cli -a "-generate:$g" -d 'A new password of that many characters, or a passphrase'
end
for m in aes blowfish 3des twofish
    complete -c quarzel-cli -a "-methode:$m" -d 'Cipher for encrypting'
end
for c in 1252 utf8
    complete -c quarzel-cli -a "-codepage:$c" -d 'How a password becomes bytes'
end
for j in auto 1 2 4 8 16
    complete -c quarzel-cli -a "-jobs:$j" -d 'Files at once'
end
for l in en de
    complete -c quarzel-cli -a "-lang:$l" -d 'Language of the texts'
end
complete -c quarzel-cli -a '-source: -output:' -d 'Folder (append it after the colon)'
complete -c quarzel-cli -a '-passfile: -passenv: -password: -ini:' -d 'Password source (append after the colon)'
