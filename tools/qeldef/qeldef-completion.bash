# bash completion for qeldef: commands, options, levels, colour choices, fields, directories,
# files, definition ids as 'qeldef list' gives them for the level folders on the line, and item
# ids (after the definition, and after --parent) as 'qeldef get DEF --all' gives them.
# Commands and options are read from the tool's own help, so they are always the tool's.

_qeldef_help_words() {
    "$1" "${@:2}" --help 2>/dev/null
}

_qeldef() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local tool=${COMP_WORDS[0]} command="" definition="" positionals=0 marked=0 i word
    local -a directories=()
    local commands
    commands=$(_qeldef_help_words "$tool" | sed -n '/^Subcommands:/,/^$/s/^  \([a-z-]*\) .*/\1/p')
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            --system | --user | --project)
                directories+=("$word" "${COMP_WORDS[i+1]}")
                ((i++))
                ;;
            --level | --color | --field | --parent | --name | --description | --wait | --port)
                ((i++))
                ;;
            --)
                marked=1
                ;;
            -*) ;;
            *)
                if [[ -z $command ]]; then
                    command=$word
                else
                    ((positionals == 0)) && definition=$word
                    ((positionals++))
                fi
                ;;
        esac
    done
    case $prev in
        --system | --user | --project)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --level)
            mapfile -t COMPREPLY < <(compgen -W "system sys user project" -- "$cur")
            return
            ;;
        --color)
            mapfile -t COMPREPLY < <(compgen -W "auto always never" -- "$cur")
            return
            ;;
        --field)
            mapfile -t COMPREPLY < <(compgen -W "name description level" -- "$cur")
            return
            ;;
        --parent)
            _qeldef_item_ids
            return
            ;;
        --name | --description | --wait | --port)
            return
            ;;
    esac
    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$(_qeldef_help_words "$tool" |
                grep -o -- '--[a-z][a-z-]*' | sort -u)" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        fi
        return
    fi
    if [[ $cur == -* && $marked -eq 0 ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_qeldef_help_words "$tool" "$command" |
            grep -o -- '\(^\| \)-\{1,2\}[a-z][a-z-]*' | tr -d ' ' | sort -u)" -- "$cur")
        return
    fi
    case $command in
        check | import | merge | diff)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            ;;
        get | set | remove | move | rename)
            if ((positionals == 0)); then
                _qeldef_definition_ids
            else
                _qeldef_item_ids
            fi
            ;;
        show | levels | create | watch)
            if ((positionals == 0)) || [[ $command == watch ]]; then
                _qeldef_definition_ids
            fi
            ;;
    esac
}

# The definition ids that start with the word being completed.
_qeldef_definition_ids() {
    local id levels ids=()
    while IFS= read -r -d '' id && IFS= read -r -d '' levels; do
        [[ $id == "$cur"* ]] && ids+=("$id")
    done < <("$tool" "${directories[@]}" list -z 2>/dev/null)
    COMPREPLY=("${ids[@]}")
}

# The merged item ids of the definition on the line that start with the word being completed.
_qeldef_item_ids() {
    [[ -n $definition ]] || return
    local level id name description ids=()
    while IFS= read -r -d '' level && IFS= read -r -d '' id && IFS= read -r -d '' name &&
        IFS= read -r -d '' description; do
        [[ $id == "$cur"* ]] && ids+=("$id")
    done < <("$tool" "${directories[@]}" get -z --all -- "$definition" 2>/dev/null)
    COMPREPLY=("${ids[@]}")
}

complete -F _qeldef qeldef
