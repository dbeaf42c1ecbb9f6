#!/usr/bin/env bash
# kx7modes watch under Wine, its real window on Wine's null display driver:
# the start's pass sets the panel; a second watcher ends at once naming
# the first; a panel knocked out of its mode (through the stand-in's
# state) and a broadcast WM_DISPLAYCHANGE give one change within settle +
# 5 s; a broadcast with the panel in its mode, none; 1000 broadcasts within
# one settle time, one pass; watch --stop ends it with status 0 and its log
# line; and WM_CLOSE to its window ends another. Whatever fails, the trap
# ends every watcher.
#
#   check_watch_wine.sh BUILD WINE_RECIPE PREFIX BITS
set -euo pipefail
build=$1 recipe=$2 prefix=$3 bits=$4
wine_run() { "$recipe" "$prefix" "$bits" run wine "$@"; }
fail() { echo "watch: $*" >&2; exit 1; }

drive=$prefix/drive_c
folder=$drive/watch
rm -rf "$folder"
mkdir -p "$folder"
cp "$build/kx7modes.exe" "$build/tests-wine/send_to_watcher.exe" "$folder/"
"$recipe" "$prefix" "$bits" install "$build/standin/standin-all.dll" atiadlxx.dll
cat >"$folder/scenario.txt" <<'EOF'
file atiadlxx.dll
display logical=1 type=2 maker=Kiosk name=KX7_DISP
current-mode 1 x=1024 y=768 bpp=32 hz=60 orient=0
possible-mode 1 x=800 y=600 bpp=32 hz=61
EOF
export KX7_STANDIN_SCENARIO='C:\watch\scenario.txt' KX7_STANDIN_JOURNAL='C:\watch\journal.txt' \
  KX7_STANDIN_STATE='C:\watch\state.txt'
cleanup() {
  wine_run 'C:\watch\kx7modes.exe' watch --stop >/dev/null 2>&1 || true
  rm -rf "$folder"
}
trap cleanup EXIT
# Wine's desktop process starts with the first window: let it hold no
# watcher's output.
wine_run 'C:\watch\send_to_watcher.exe' close </dev/null >/dev/null 2>&1 || true

changes() { grep -c '^ADL_Display_Modes_Set' "$folder/journal.txt" || true; }
loads() { grep -c '^attach' "$folder/journal.txt" || true; }
# Waits up to SECONDS for the log to hold a line with TEXT.
logged() {
  local deadline=$((SECONDS + $2))
  until grep -qF -- "$1" "$folder/$3" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}
start_watcher() {
  wine_run 'C:\watch\kx7modes.exe' watch --settle 1 --every 0 --log "C:\\watch\\$1" >"$folder/$1.out" 2>&1 &
  watcher=$!
  logged 'pass (start): ' 30 "$1" || fail "the watcher made no first pass: $(cat "$folder/$1.out")"
}

start_watcher watch.log
[ "$(changes)" = 1 ] || fail "the start's pass made $(changes) changes"
process=$(sed -n 's/.* pid=\([0-9]*\) .*watching.*/\1/p' "$folder/watch.log")
second=$(wine_run 'C:\watch\kx7modes.exe' watch | tr -d '\r') || fail "a second watcher ended with $?"
[ "$second" = "a watcher runs in session 1 already: process $process" ] || fail "a second watcher said '$second'"

# Knocked out of its mode, as a driver reset leaves it.
echo 'now-current 1 x=1024 y=768 bpp=32 hz=60 orient=0' >"$folder/state.txt"
wine_run 'C:\watch\send_to_watcher.exe' display-change || fail "the broadcast failed"
logged 'pass (display change): status 0, mode set' 6 watch.log || fail "no change within settle + 5 s: $(cat "$folder/watch.log")"
[ "$(changes)" = 2 ] || fail "the knocked-out panel got $(changes) changes in all"

before=$(loads)
wine_run 'C:\watch\send_to_watcher.exe' display-change || fail "the broadcast failed"
sleep 6
[ "$(changes)" = 2 ] || fail "a broadcast with the panel in its mode made a change"
[ "$(loads)" = $((before + 1)) ] || fail "a broadcast made $(($(loads) - before)) passes"

before=$(loads)
wine_run 'C:\watch\send_to_watcher.exe' display-change 1000 || fail "the broadcasts failed"
sleep 6
[ "$(loads)" = $((before + 1)) ] || fail "1000 broadcasts made $(($(loads) - before)) passes"

stopped=$(wine_run 'C:\watch\kx7modes.exe' watch --stop | tr -d '\r') || fail "watch --stop ended with $?"
[ "$stopped" = "stopped watcher $process" ] || fail "watch --stop said '$stopped'"
wait "$watcher" || fail "the stopped watcher ended with $?"
grep -q ' watch: ended on watch --stop, status 0'$'\r$' "$folder/watch.log" || fail "no log line of the stop"
[ "$(wine_run 'C:\watch\kx7modes.exe' watch --stop | tr -d '\r')" = 'no watcher runs in session 1' ] ||
  fail "watch --stop found a watcher after the stop"

start_watcher closed.log
wine_run 'C:\watch\send_to_watcher.exe' close || fail "no watcher's window to close"
wait "$watcher" || fail "the closed watcher ended with $?"
grep -q ' watch: ended on WM_CLOSE, status 0'$'\r$' "$folder/closed.log" || fail "no log line of the close"
echo "watch under Wine: one change per knock, none in the mode, one pass per burst, stopped and closed"
