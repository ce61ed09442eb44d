#!/bin/sh
# Runs a Windows program under Wine in a pseudo-terminal of 80 x 50, where
# Wine gives it a console as a terminal would, and prints what it wrote to
# its standard output and error (not the terminal's picture). The exit
# status is the program's.
# in_terminal.sh WINE_RUN PROGRAM [ARGUMENTS...]
set -u
log=$(mktemp)
trap 'rm -f "$log" "$log.status" "$log.in"' EXIT
quoted=""
for argument in "$@"; do
  quoted="$quoted '$(printf %s "$argument" | sed "s/'/'\\\\''/g")'"
done
# script's input is held open and empty: at its end, script would type the
# terminal's end-of-file character (Ctrl-D) into the program's console, at
# a moment of its own, as a key.
mkfifo "$log.in"
exec 3<>"$log.in"
script -qfec "stty rows 50 cols 80; $quoted > '$log' 2>&1; echo \$? > '$log.status'" /dev/null > /dev/null 2>&1 <&3
exec 3<&-
tr -d '\r' < "$log"
status=$(cat "$log.status" 2>/dev/null || echo 1)
exit "$status"
