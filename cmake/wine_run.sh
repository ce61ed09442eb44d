#!/bin/sh
# Runs a program of the Windows cross build under Wine: the build's table
# generators, the tests, the benchmarks. A prefix of its own (made on first
# use, or the caller's WINEPREFIX), Wine's own messages off unless WINEDEBUG
# says otherwise.
: "${WINEPREFIX:=${XDG_CACHE_HOME:-$HOME/.cache}/qelv4-wine}"
: "${WINEDEBUG:=-all}"
export WINEPREFIX WINEDEBUG
mkdir -p "$(dirname "$WINEPREFIX")"
# No window of Wine's own (a dialog on a crash would wait for a click).
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}"
exec wine "$@"
