#!/bin/sh
# A stand-in for zentrel whose help holds what roff would take as markup if it went through
# unescaped: backslashes and font escapes, lines that begin with a dot or an apostrophe,
# quotes, text beyond ASCII, and a command whose options need the value-skipping of the completion.
case "$*" in
--help)
    cat <<'HELP'
fake: a program with
two lines of description.
Usage: fake [OPTIONS] SUBCOMMAND

Options:
  -h,--help                   Print this help message and exit
  --config FILE               A file read before the command

Subcommands:
  unpack                      Take things "out" of a \parcel
  show                        Print one thing

HELP
    ;;
"unpack --help")
    cat <<'HELP'
Take things "out" of a \parcel
Usage: fake unpack [OPTIONS] PARCEL

Positionals:
  PARCEL TEXT REQUIRED        The parcel

Options:
  -h,--help                   Print this help message and exit
  -t,--target DIR             Where to put them: C:\out\fB\n (with \\ doubled)
  --quiet                     No output
  --mode MODE:{ecb,cbc,cfb,ofb}
                              The block mode
  --level INT:INT in [0 - 9]  How hard
  --very-long-option-name-that-pushes-the-description TEXT
                              Described on the next line,
                              and continued on a third

.TH at the start of a line, and
'apostrophe at the start of a line.
  .indented dot, kept as printed
  'indented apostrophe    with    inner    blanks
Names such as Grüße or 写真 stay as they are.
Last \- line.
HELP
    ;;
"show --help")
    printf 'Print one thing\nUsage: fake show [OPTIONS]\n\nOptions:\n  -h,--help                   Print this help message and exit\n'
    ;;
*) exit 1 ;;
esac
