#!/usr/bin/env bash
# Runs a Windows program of the build under the project's Wine prefix (the cross build's
# CMAKE_CROSSCOMPILING_EMULATOR). Wine's own chatter goes to a log file, not to the pipe of
# the caller: Wine's helper processes would inherit the pipe and hold it open.
. "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh"
exec wine "$@" 2>>"$HOME/wine-stderr.log"
