#!/bin/sh
# One Wine server for the whole test run.  start: make the prefix if it is
# new and start a persistent server, its output away from the tests (a
# server holding a test's standard error makes every test wait for it);
# stop: end it.  WINEPREFIX, WINEARCH and WINEDEBUG come from the caller.
set -u
wine=$1 action=$2
server=$(dirname "$wine")/wineserver
[ -x "$server" ] || server=wineserver
case $action in
  start)
    mkdir -p "$WINEPREFIX"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      "$wine" wineboot -i >/dev/null 2>&1 </dev/null
    fi
    "$server" -p </dev/null >/dev/null 2>&1 &
    # Ready once a program starts and ends.
    "$wine" cmd /c exit 0 >/dev/null 2>&1 </dev/null
    echo "wine server up for $WINEPREFIX"
    ;;
  stop)
    "$server" -k >/dev/null 2>&1 </dev/null
    echo "wine server stopped"
    ;;
esac
exit 0
