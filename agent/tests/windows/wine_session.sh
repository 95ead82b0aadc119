#!/bin/sh
# start: a fresh wine prefix at $WINEPREFIX with a server that stays up, so
# each test's wine run takes a fraction of a second instead of starting the
# server and its services again. stop: ends that server.
# Wine's daemons must not hold CTest's output pipes: their output goes to a log.
set -u
log="$WINEPREFIX.log"
case "$1" in
start)
  rm -rf "$WINEPREFIX"
  if wineboot -i && wineserver -w && wineserver -p && wineboot; then
    exit 0
  fi >"$log" 2>&1 </dev/null
  cat "$log"
  exit 1
  ;;
stop)
  # A server that has already gone is no failure.
  wineserver -k >/dev/null 2>&1 </dev/null
  exit 0
  ;;
esac
exit 2
