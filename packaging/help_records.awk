# Reads one help text of the zentrel tool (`zentrel --help`, `zentrel CMD --help`) and writes
# it as records, one a line, fields separated by tabs, for the man page and completion
# generators:
#
#   about    TEXT                   a line of the description above the usage line
#   usage    TEXT                   the usage line without "Usage: "
#   section  NAME                   a heading such as Options, Positionals, Subcommands
#   entry    NAMES  VALUE  EXTRA  HELP
#                                   one entry of the section above: NAMES as printed ("-o,--output",
#                                   "PARCEL", "pack"), VALUE the type of the value it takes as
#                                   printed ("FILE", "UINT:UINT", "MODE:{ecb,cbc}"; empty for a
#                                   flag), EXTRA what follows it ("REQUIRED", "Excludes:
#                                   --key-file"), HELP its description on one line
#   footer   TEXT                   a line of the free text below the entries, as printed
#
# Layout of the help text: the description, "Usage: ...", then headings (a line such as
# "Options:") each followed by entries indented by two blanks, the entry's description after
# a run of blanks or on lines indented further (to the description column); the first line
# that starts in the first column and is not a heading begins the footer, which runs to the end.

function flush_entry() {
    if (entry_names != "") print "entry\t" entry_names "\t" entry_value "\t" entry_extra "\t" entry_help
    entry_names = ""
}

function trim(text) {
    sub(/^[ \t]+/, "", text)
    sub(/[ \t]+$/, "", text)
    return text
}

# Splits the head of an entry ("--records UINT:UINT in [1 - 65536]", "-o,--output OUT REQUIRED")
# into its names, the type of its value and the rest.
function start_entry(head, help,    words, count, rest, i) {
    flush_entry()
    count = split(head, words, / +/)
    entry_names = words[1]
    entry_value = ""
    rest = ""
    i = 2
    if (count >= 2 && words[2] ~ /^[A-Z][A-Z0-9_]*(:.*)?$/ && words[2] != "REQUIRED" && entry_names ~ /^-/) {
        entry_value = words[2]
        i = 3
    }
    for (; i <= count; i++) rest = rest (rest == "" ? "" : " ") words[i]
    entry_extra = rest
    entry_help = help
}

BEGIN { state = "about"; entry_names = "" }

state == "about" && /^Usage: / {
    print "usage\t" substr($0, 8)
    state = "sections"
    next
}
state == "about" {
    if (trim($0) != "") print "about\t" trim($0)
    next
}

state == "sections" && /^[A-Z][A-Za-z ]*:$/ {
    flush_entry()
    print "section\t" substr($0, 1, length($0) - 1)
    next
}
state == "sections" && /^[ \t]*$/ { flush_entry(); next }
# A description continued under the description column.
state == "sections" && /^      / && entry_names != "" {
    entry_help = trim(entry_help " " trim($0))
    next
}
state == "sections" && /^  [^ ]/ {
    line = substr($0, 3)
    gap = match(line, /  +/)
    if (gap) {
        start_entry(substr(line, 1, gap - 1), trim(substr(line, gap)))
    } else {
        start_entry(trim(line), "")
    }
    next
}
state == "sections" {
    flush_entry()
    state = "footer"
}
state == "footer" { print "footer\t" $0 }

END { flush_entry() }
