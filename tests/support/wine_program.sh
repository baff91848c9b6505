#!/bin/sh
# Runs a Windows program of the build under wine, for scripts that name it
# as a Unix program would (PCRE's RunTest calls "./pcretest"): wine finds a
# program by its bare name, or by its path with ".exe".
#
#   wine_program.sh ./pcretest ARGS...
program=$1
shift
case "$program" in
  *.exe) ;;
  *) program=$program.exe ;;
esac
exec wine "$program" "$@"
