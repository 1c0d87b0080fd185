#!/bin/sh
# One Wine server for a whole test run, per prefix.  WINEPREFIX, WINEARCH,
# WINEDEBUG and WINESERVER (the machine's native server) come from the
# caller.
#
#   wine.sh start RUNNER...   start the persistent server, then make the
#                             prefix if it is new (RUNNER is how a Windows
#                             program runs here: wine, or wine through the
#                             emulator), and fail unless the server is up
#   wine.sh run COMMAND...    fail unless the server is up, then run COMMAND
#   wine.sh stop              end the server
#
# The server starts first: a server started after wineboot can find
# wineboot's own server still shutting down and exit at once, and then every
# program run would start the whole Wine service set again.
set -u
action=$1
shift

# The server of a prefix works in a folder named after the prefix's device
# and inode; it is up while a process has that folder as its working
# directory.
server_up() {
  id=$(printf 'server-%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
  for p in /proc/[0-9]*; do
    case $(readlink "$p/cwd" 2>/dev/null) in
      */"$id") return 0 ;;
    esac
  done
  return 1
}

need_server() {
  if ! server_up; then
    echo "the Wine server for $WINEPREFIX is not running: it ended after the tests' start," \
         "so every program would start Wine's services anew; see the windows_*_wine_start test" >&2
    exit 1
  fi
}

case $action in
  start)
    mkdir -p "$WINEPREFIX"
    "$WINESERVER" -p </dev/null >/dev/null 2>&1 &
    for _ in $(seq 100); do
      server_up && break
      sleep 0.1
    done
    need_server
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      started=$(date +%s)
      "$@" wineboot -i >/dev/null 2>&1 </dev/null
      echo "prefix made in $(( $(date +%s) - started )) s"
    fi
    # Ready once a program starts and ends.
    "$@" cmd /c exit 0 >/dev/null 2>&1 </dev/null
    need_server
    echo "wine server up for $WINEPREFIX"
    ;;
  run)
    need_server
    exec "$@"
    ;;
  stop)
    "$WINESERVER" -k >/dev/null 2>&1 </dev/null
    echo "wine server stopped"
    ;;
esac
exit 0
