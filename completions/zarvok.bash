# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# bash completion for zarvok and zarvok-info.
# Installed once, as zarvok, with zarvok-info a link to it, so that
# bash-completion loads it for either.
# Backslashes in single quotes below are meant literally:
# shellcheck shell=bash disable=SC1003
#
# Item names come from images, which may come from anywhere: they are data.
# They are compared here as plain text and inserted quoted; none ever reaches
# compgen -W, eval or any other expansion.

# File and directory names that start with the word being completed ($2, of
# which readline replaces the text $1 at its end), one reply each: mapfile
# keeps a name whole and unglobbed, and with -o filenames readline quotes the
# name it inserts. compgen matches the word's value, its quotes removed, when
# nothing but an opening quote stands before that text.
_zarvok_complete_files() {
    local _zarvok_prefix
    _zarvok_file_prefix "$@"
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$_zarvok_prefix")
}

_zarvok_complete_dirs() {
    local _zarvok_prefix
    _zarvok_file_prefix "$@"
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$_zarvok_prefix")
}

_zarvok_file_prefix() {
    local kept=${2%"$1"} _zarvok_literal _zarvok_quote
    _zarvok_prefix=$1
    [[ $2 == *"$1" && (-z $kept || $kept == [\'\"]) ]] || return 0
    _zarvok_dequote "$2" && _zarvok_prefix=$_zarvok_literal
}

_zarvok() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local text=${2-$cur}
    local command=${COMP_WORDS[1],,}
    COMPREPLY=()
    case $COMP_CWORD in
        1) mapfile -t COMPREPLY < <(compgen -W "-pack -unpack" -- "$cur") ;;
        2) if [[ $command == -pack ]]; then _zarvok_complete_dirs "$text" "$cur"; else _zarvok_complete_files "$text" "$cur"; fi ;;
        3) if [[ $command == -unpack ]]; then _zarvok_complete_dirs "$text" "$cur"; else _zarvok_complete_files "$text" "$cur"; fi ;;
        4) [[ $command == -pack ]] && _zarvok_complete_files "$text" "$cur" ;;
    esac
}

# Reads a word of the command line as the shell would, running nothing: sets
# _zarvok_literal to its value and _zarvok_quote to the quote still open at
# its end (' or " or empty). Fails on a word that holds an expansion ($ or a
# backquote outside single quotes): its value is unknown until it runs.
_zarvok_dequote() {
    local word=$1 c i=0
    _zarvok_literal='' _zarvok_quote=''
    while ((i < ${#word})); do
        c=${word:i:1}
        i=$((i + 1))
        # The state (the open quote, if any) and the character together.
        case $_zarvok_quote$c in
            "''" | '""') _zarvok_quote= ;;
            "'"?) _zarvok_literal+=$c ;;
            '"$' | '"`' | '$' | '`') return 1 ;;
            '"\')
                case ${word:i:1} in
                    '$' | '`' | '"' | '\')
                        _zarvok_literal+=${word:i:1}
                        i=$((i + 1)) ;;
                    *) _zarvok_literal+=$c ;;
                esac ;;
            '"'?) _zarvok_literal+=$c ;;
            "'" | '"') _zarvok_quote=$c ;;
            '\')
                _zarvok_literal+=${word:i:1}
                i=$((i + 1)) ;;
            *) _zarvok_literal+=$c ;;
        esac
    done
}

# Writes text for insertion where the quote $2 is open (' or " or none) and
# closes that quote, so that nothing in it is expanded: sets _zarvok_quoted.
_zarvok_quote_for() {
    local text=$1
    case $2 in
        "'") _zarvok_quoted=${text//"'"/"'\\''"}"'" ;;
        '"')
            text=${text//'\'/'\\'}
            text=${text//'$'/'\$'}
            text=${text//'`'/'\`'}
            text=${text//'"'/'\"'}
            # History expansion acts inside double quotes: step out for a '!'.
            _zarvok_quoted=${text//'!'/'"\!"'}'"' ;;
        *) printf -v _zarvok_quoted %q "$text" ;;
    esac
}

# The image named on the command line (its value, quotes removed), in image.
_zarvok_info_image() {
    local i word options=1
    image=
    for ((i = 1; i < ${#COMP_WORDS[@]}; i++)); do
        ((i == COMP_CWORD)) && continue
        case ${COMP_WORDS[i - 1]} in --extract | -o | --output | --sha256sums | --manifest | --signature | --signers | --require | =) continue ;; esac
        word=${COMP_WORDS[i]}
        if [[ -n $options && $word == -* ]]; then
            [[ $word == -- ]] && options=
            continue
        fi
        _zarvok_dequote "$word" && [[ -z $_zarvok_quote && -f $_zarvok_literal ]] && image=$_zarvok_literal
    done
}

# Offers the item names of the image on the command line that start with the
# word being completed. readline replaces only the text $1 at the end of that
# word ($2); what stands before it stays, so each reply continues from there.
# Names that --list-names had to escape (control characters such as a
# newline, characters that reorder text, bytes that are not UTF-8) and the
# empty name are not offered:
# they cannot be typed back safely.
_zarvok_info_items() {
    local text=$1 word=$2 image program line name kept keptQuote typed _zarvok_literal _zarvok_quote _zarvok_quoted
    [[ $word == *"$text" ]] || return
    kept=${word%"$text"}
    _zarvok_dequote "$word" || return
    typed=$_zarvok_literal
    _zarvok_dequote "$kept" || return
    kept=$_zarvok_literal keptQuote=$_zarvok_quote
    _zarvok_info_image
    [[ -n $image ]] || return
    program=zarvok-info
    _zarvok_dequote "${COMP_WORDS[0]}" && [[ -z $_zarvok_quote ]] && program=$_zarvok_literal
    while IFS= read -r line; do
        # A line is the name with "\\" for a backslash and \xNN for a byte.
        name=${line//'\\'/}
        [[ -n $line && $name != *'\'* ]] || continue
        name=${line//'\\'/'\'}
        [[ $name == "$typed"* ]] || continue
        _zarvok_quote_for "${name:${#kept}}" "$keptQuote"
        COMPREPLY+=("$_zarvok_quoted")
    done < <("$program" --list-names -- "$image" 2>/dev/null)
}

_zarvok_info() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    # bash passes the text readline will replace: the word less an opening
    # quote, or less everything up to a word-breaking character such as '='.
    local text=${2-$cur}
    COMPREPLY=()
    if [[ $cur == = ]]; then
        cur=  # "--extract=": the value is still empty
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    case $prev in
        --extract)
            _zarvok_info_items "$text" "$cur"
            return ;;
        -o | --output | --map | --profile | --previous | --sha256sums | --manifest | --signature | --signers)
            _zarvok_complete_files "$text" "$cur"
            return ;;
        --extract-index | --require)
            return ;;  # a number: nothing to offer
        --part-unit)
            mapfile -t COMPREPLY < <(compgen -W "bytes sectors" -- "$cur")
            return ;;  # or a number
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "--json --verify --check --diff --checksums --no-verify --force --part-unit --profile --previous --sha256sums --manifest --signature --signers --require --list-names --extract --extract-index --output -o --map --help --version" -- "$cur")
    else
        _zarvok_complete_files "$text" "$cur"
    fi
}

complete -F _zarvok zarvok
complete -F _zarvok_info zarvok-info
