# Turns the records of help_records.awk into the body of a manual page (roff, man macros).
# Input: the records of `zentrel --help`, then for each subcommand a line "command\tNAME"
# followed by the records of `zentrel NAME --help`. Every text is escaped, so that the help
# may hold backslashes, leading dots and quotes and still reads as printed.

# Text as roff prints it: a backslash as \e, a minus as \- (so that options copied from the
# page are typed with the ASCII minus), and a line that would start with a control character
# behind the zero-width \&.
function roff(text) {
    gsub(/\\/, "\\e", text)
    gsub(/-/, "\\-", text)
    if (text ~ /^[.']/) text = "\\&" text
    return text
}

# An entry: its names in bold, the value's type in italics, the rest as printed.
function entry_head(names, value, extra,    head) {
    head = "\\fB" roff(names) "\\fR"
    if (value != "") head = head " \\fI" roff(value) "\\fR"
    if (extra != "") head = head " " roff(extra)
    return head
}

# Footer lines in the first column are text to fill; indented ones (tables of directives)
# keep their lines and blanks.
function footer_line(text) {
    if (!footer_started) print ".PP"
    footer_started = 1
    if (text == "") {
        end_preformatted()
        print ".PP"
    } else if (text ~ /^ /) {
        if (!preformatted) print ".nf"
        preformatted = 1
        print roff(text)
    } else {
        end_preformatted()
        print roff(text)
    }
}

function end_preformatted() {
    if (preformatted) print ".fi"
    preformatted = 0
}

function begin_command(name) {
    end_preformatted()
    if (!commands_started) print ".SH COMMANDS"
    commands_started = 1
    command = name
    footer_started = 0
    print ".SS " roff(name)
}

BEGIN { FS = "\t"; command = ""; preformatted = 0; commands_started = 0; footer_started = 0 }

$1 == "command" { begin_command($2); next }

# The program's own help: its description and usage line make NAME, SYNOPSIS and DESCRIPTION,
# written before its first section.
command == "" && $1 == "about" {
    text = $2
    sub(/^zentrel: */, "", text)
    description = description (description == "" ? "" : " ") text
    next
}
command == "" && $1 == "usage" { top_usage = $2; next }
command == "" && $1 == "section" && !head_done {
    print ".SH NAME"
    print "zentrel \\- " roff(description)
    print ".SH SYNOPSIS"
    print ".B " roff(top_usage)
    print ".SH DESCRIPTION"
    print "\\fBzentrel\\fR " roff(description)
    head_done = 1
}

$1 == "about" { print roff($2); next }
$1 == "usage" {
    print ".PP"
    print "\\fBUsage:\\fR " roff($2)
    next
}
$1 == "section" {
    end_preformatted()
    if (command == "") {
        print ".SH " toupper(roff($2))
    } else {
        print ".PP"
        print "\\fI" roff($2) ":\\fR"
    }
    next
}
$1 == "entry" {
    print ".TP"
    print entry_head($2, $3, $4)
    if ($5 != "") print roff($5)
    next
}
$1 == "footer" { footer_line($2); next }

END { end_preformatted() }
