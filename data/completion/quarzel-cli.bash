# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for quarzel-cli: option names, the values of the valued options (methods, code
# pages, job counts, folders, files, variables), files and @response files.

# Readline ends the word being completed at ":" or "=" where they break words (as they do by
# default): each reply then loses the part of the option in front of the last of them.
_quarzel_cli_readline_word() {
    local cur=$1 keep='' i
    for ((i = ${#cur} - 1; i >= 0; i--)); do
        if [[ ${cur:i:1} == [:=] && $COMP_WORDBREAKS == *"${cur:i:1}"* ]]; then
            keep=${cur:0:i+1}
            break
        fi
    done
    [[ -n $keep ]] || return
    for i in "${!COMPREPLY[@]}"; do
        COMPREPLY[i]=${COMPREPLY[i]#"$keep"}
    done
}

_quarzel_cli() {
    # shellcheck disable=SC2034 # prev is set by _init_completion, unused here
    local cur prev words cword
    # ":" and "=" separate an option from its value here, not two words.
    _init_completion -n :=@ || return

    local flags="-encrypt -decrypt -compress -recurse -info -test -list -wait -help -version -generate -portable"
    local valued="-methode: -source: -output: -password: -passfile: -passenv: -codepage: -jobs: -generate: -lang: -ini:"

    local i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} == -- ]]; then
            _filedir
            return
        fi
    done

    case $cur in
        @*)
            compopt -o filenames
            mapfile -t COMPREPLY < <(compgen -f -P @ -- "${cur#@}")
            return
            ;;
        -*[:=]*)
            local opt=${cur%%[:=]*} value=${cur#*[:=]}
            local sep=${cur:${#opt}:1}
            opt=${opt#-}
            opt=${opt#-}
            # The option a leading part names: the first valued one that fits, in the program's order
            # (a name with a value never means an option without one).
            local name
            for name in methode source output password passfile passenv codepage jobs generate lang ini; do
                [[ $name == "$opt"* ]] && break
                name=
            done
            local choices=()
            case $name in
                methode) mapfile -t choices < <(compgen -W "aes blowfish 3des twofish" -- "$value") ;;
                codepage) mapfile -t choices < <(compgen -W "1252 utf8" -- "$value") ;;
                jobs) mapfile -t choices < <(compgen -W "auto 0 1 2 4 8 16" -- "$value") ;;
                generate) mapfile -t choices < <(compgen -W "words 22 24 32 56" -- "$value") ;;
                lang) mapfile -t choices < <(compgen -W "en de" -- "$value") ;;
                passenv) mapfile -t choices < <(compgen -v -- "$value") ;;
                source | output)
                    compopt -o filenames -o nospace
                    mapfile -t choices < <(compgen -d -S / -- "$value")
                    ;;
                passfile | ini)
                    compopt -o filenames
                    mapfile -t choices < <(compgen -f -- "$value")
                    ;;
            esac
            COMPREPLY=("${choices[@]/#/${cur%%[:=]*}$sep}")
            _quarzel_cli_readline_word "$cur"
            return
            ;;
        -*)
            # "--name" is accepted like "-name"; the replies keep the form begun.
            local dash=
            [[ $cur == --* ]] && dash=-
            mapfile -t COMPREPLY < <(compgen -W "$flags" -P "$dash" -- "${cur#"$dash"}")
            [[ $cur == - || $cur == -- ]] && COMPREPLY+=(--)
            local v
            for v in $(compgen -W "$valued" -- "${cur#"$dash"}"); do
                COMPREPLY+=("$dash$v")
            done
            # A valued option goes on with its value, not a blank.
            [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *: ]] && compopt -o nospace
            return
            ;;
    esac
    _filedir
}
complete -F _quarzel_cli quarzel-cli
