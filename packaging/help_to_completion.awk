# Turns the records of help_records.awk into a bash completion script for zentrel. Input as for
# help_to_man.awk: the records of `zentrel --help`, then for each subcommand a line
# "command\tNAME" followed by the records of `zentrel NAME --help`.

# Only names of the plain characters of options and commands go into the script as words.
function plain(name) {
    return name ~ /^-?-?[A-Za-z0-9][A-Za-z0-9_.-]*$/
}

# The values a value type allows when the help lists them ("MODE:{ecb,cbc}": "ecb cbc"), else "".
function choices_of(value,    list, items, count, i) {
    if (!match(value, /\{[^}]*\}/)) return ""
    count = split(substr(value, RSTART + 1, RLENGTH - 2), items, ",")
    list = ""
    for (i = 1; i <= count; i++) {
        if (!plain(items[i])) return ""
        list = list (list == "" ? "" : " ") items[i]
    }
    return list
}

function add_option(names, value,    parts, count, i, type, choices, key) {
    type = value
    sub(/:.*/, "", type)
    choices = choices_of(value)
    count = split(names, parts, ",")
    for (i = 1; i <= count; i++) {
        if (!plain(parts[i])) continue
        options[command] = options[command] (options[command] == "" ? "" : " ") parts[i]
        key = "        \"" command " " parts[i] "\")"
        if (type != "") value_cases = value_cases key " echo " type " ;;\n"
        if (choices != "") choice_cases = choice_cases key " echo \"" choices "\" ;;\n"
    }
}

BEGIN { FS = "\t"; command = ""; commands = ""; section = ""; value_cases = ""; choice_cases = "" }

$1 == "command" { command = $2; next }
$1 == "section" { section = $2; next }
$1 == "entry" && command == "" && section == "Subcommands" && plain($2) {
    commands = commands (commands == "" ? "" : " ") $2
    next
}
$1 == "entry" && $2 ~ /^-/ { add_option($2, $3); next }

END {
    print "# bash completion for zentrel: its commands, their options, and files where an option or"
    print "# argument takes a file. Generated from the program's help; regenerate rather than edit."
    print ""
    print "# The options of a command (\"\" for those before the command)."
    print "_zentrel_options() {"
    print "    case $1 in"
    print "        \"\") echo \"" options[""] "\" ;;"
    count = split(commands, names, " ")
    for (i = 1; i <= count; i++) print "        " names[i] ") echo \"" options[names[i]] "\" ;;"
    print "    esac"
    print "}"
    print ""
    print "# The type of the value an option of a command takes (FILE, TEXT...); nothing for a flag."
    print "_zentrel_value_type() {"
    print "    case \"$1 $2\" in"
    printf "%s", value_cases
    print "    esac"
    print "}"
    print ""
    print "# The values an option of a command allows, when its help lists them."
    print "_zentrel_value_choices() {"
    print "    case \"$1 $2\" in"
    printf "%s", choice_cases
    print "    esac"
    print "}"
    print ""
    print "_zentrel_complete_files() {"
    print "    compopt -o filenames 2>/dev/null"
    print "    mapfile -t COMPREPLY < <(compgen -f -- \"$1\")"
    print "}"
    print ""
    print "_zentrel() {"
    print "    local commands=\"" commands "\""
    print "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}"
    print "    local command=\"\" i"
    print "    # The command is the first word that names one, values of options before it skipped."
    print "    for ((i = 1; i < COMP_CWORD; i++)); do"
    print "        if [[ \" $commands \" == *\" ${COMP_WORDS[i]} \"* ]]; then"
    print "            command=${COMP_WORDS[i]}"
    print "            break"
    print "        fi"
    print "        [[ -n $(_zentrel_value_type \"\" \"${COMP_WORDS[i]}\") ]] && ((i++))"
    print "    done"
    print "    COMPREPLY=()"
    print "    local type"
    print "    type=$(_zentrel_value_type \"$command\" \"$prev\")"
    print "    if [[ -n $type ]]; then"
    print "        local choices"
    print "        choices=$(_zentrel_value_choices \"$command\" \"$prev\")"
    print "        if [[ -n $choices ]]; then"
    print "            mapfile -t COMPREPLY < <(compgen -W \"$choices\" -- \"$cur\")"
    print "            return 0"
    print "        fi"
    print "        case $type in"
    print "            FILE | OUT | DIR | PATH) _zentrel_complete_files \"$cur\" ;;"
    print "        esac"
    print "        return 0"
    print "    fi"
    print "    if [[ $cur == -* ]]; then"
    print "        mapfile -t COMPREPLY < <(compgen -W \"$(_zentrel_options \"$command\")\" -- \"$cur\")"
    print "    elif [[ -z $command ]]; then"
    print "        mapfile -t COMPREPLY < <(compgen -W \"$commands\" -- \"$cur\")"
    print "    else"
    print "        _zentrel_complete_files \"$cur\""
    print "    fi"
    print "    return 0"
    print "}"
    print "complete -F _zentrel zentrel"
}
