# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# bash completion for zarvok and zarvok-info.
# Installed under both names so that bash-completion loads it for either.

_zarvok_complete_files() {
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$1"))
}

_zarvok_complete_dirs() {
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -d -- "$1"))
}

_zarvok() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local command=${COMP_WORDS[1],,}
    COMPREPLY=()
    case $COMP_CWORD in
        1) COMPREPLY=($(compgen -W "-pack -unpack" -- "$cur")) ;;
        2) if [[ $command == -pack ]]; then _zarvok_complete_dirs "$cur"; else _zarvok_complete_files "$cur"; fi ;;
        3) if [[ $command == -unpack ]]; then _zarvok_complete_dirs "$cur"; else _zarvok_complete_files "$cur"; fi ;;
        4) [[ $command == -pack ]] && _zarvok_complete_files "$cur" ;;
    esac
}

# The item names of the image already on the command line, read from
# zarvok-info's own JSON output.
_zarvok_info_items() {
    local i word image=
    for ((i = 1; i < ${#COMP_WORDS[@]}; i++)); do
        ((i == COMP_CWORD)) && continue
        word=${COMP_WORDS[i]}
        case ${COMP_WORDS[i - 1]} in --extract | -o | --output) continue ;; esac
        [[ $word != -* && -f $word ]] && image=$word
    done
    [[ -n $image ]] || return
    "${COMP_WORDS[0]}" --json -- "$image" 2>/dev/null |
        sed -n 's/^    {"index": [0-9]*, "name": "\([^"\\]*\)".*/\1/p'
}

_zarvok_info() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    case $prev in
        --extract)
            local IFS=$'\n'
            COMPREPLY=($(compgen -W "$(_zarvok_info_items)" -- "$cur"))
            return ;;
        -o | --output)
            _zarvok_complete_files "$cur"
            return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--json --verify --extract --output -o --help --version" -- "$cur"))
    else
        _zarvok_complete_files "$cur"
    fi
}

complete -F _zarvok zarvok
complete -F _zarvok_info zarvok-info
