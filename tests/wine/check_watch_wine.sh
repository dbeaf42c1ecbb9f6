#!/usr/bin/env bash
# kx7modes watch under Wine, its real window on Wine's null display driver:
# the start's pass sets the panel; a second watcher ends at once naming
# the first; a panel knocked out of its mode (through the stand-in's
# state) and a broadcast WM_DISPLAYCHANGE give one change within settle +
# 5 s; a broadcast with the panel in its mode, none; 1000 broadcasts within
# one settle time, one pass; four more knocks make the sixth change within
# ten minutes, and the storm guard's hold is its own line, the next knock
# a held pass of status 1, which watch --status (and --json) shows;
# watch --stop --all ends it with status 0 and its log line, and --status
# is 1 after; WM_CLOSE to its window ends another, Ctrl+C a third; a fourth's session
# and device notifications are registered for its own window (Wine's
# relay trace). Then, each with a helper
# that took the watcher's first names before it started: a mapping of the
# claim's name holding a bogus process id, a mutex of that name, and a stop
# event with a null DACL: the watcher starts, says in its log what it
# found and passed over, keeps a second watcher from starting, is not
# ended by the squatted event, and ends on watch --stop. Whatever fails,
# the trap ends every watcher and helper.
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
cp "$build/kx7modes.exe" "$build/tests-wine/send_to_watcher.exe" "$build/tests-wine/squat_watcher.exe" "$folder/"
"$recipe" "$prefix" "$bits" install "$build/standin/standin-all.dll" atiadlxx.dll
cat >"$folder/scenario.txt" <<'EOF'
file atiadlxx.dll
display logical=1 type=2 maker=Kiosk name=KX7_DISP
current-mode 1 x=1024 y=768 bpp=32 hz=60 orient=0
possible-mode 1 x=800 y=600 bpp=32 hz=61
EOF
export KX7_STANDIN_SCENARIO='C:\watch\scenario.txt' KX7_STANDIN_JOURNAL='C:\watch\journal.txt' \
  KX7_STANDIN_STATE='C:\watch\state.txt'
squatter=
cleanup() {
  wine_run 'C:\watch\kx7modes.exe' watch --stop >/dev/null 2>&1 || true
  [ -z "$squatter" ] || { exec 3>&-; wait "$squatter" || true; }
  wine_run reg delete 'HKCU\Software\Wine\Debug' /v RelayInclude /f >/dev/null 2>&1 || true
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

# Knocked out of its mode again and again, as a driver fighting back does:
# the sixth change within ten minutes holds changes back, said on its own
# line; the next knock is only checked, status 1, and --status says so.
sets() { grep -c 'status 0, mode set' "$folder/watch.log" || true; }
for knock in 3 4 5 6; do
  echo 'now-current 1 x=1024 y=768 bpp=32 hz=60 orient=0' >"$folder/state.txt"
  wine_run 'C:\watch\send_to_watcher.exe' display-change || fail "the broadcast failed"
  deadline=$((SECONDS + 10))
  until [ "$(sets)" = "$knock" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "knock $knock set no mode: $(cat "$folder/watch.log")"
    sleep 0.2
  done
done
logged 'holding changes back: 6 changes within 10 minutes; next change allowed at 20' 10 watch.log ||
  fail "no line of the storm guard's hold: $(cat "$folder/watch.log")"
echo 'now-current 1 x=1024 y=768 bpp=32 hz=60 orient=0' >"$folder/state.txt"
wine_run 'C:\watch\send_to_watcher.exe' display-change || fail "the broadcast failed"
logged 'status 1, not in mode 800x600x32@61 rotation 90; display 1 is in 1024x768x32@60 rotation 0 (through the display library); wanted mode built in; changes held back until 20' 10 watch.log ||
  fail "no held pass of status 1: $(cat "$folder/watch.log")"
[ "$(changes)" = 6 ] || fail "a held pass changed the mode: $(changes) changes in all"
! grep -q 'dry run' "$folder/watch.log" || fail "the storm guard's hold says dry run"

status=$(wine_run 'C:\watch\kx7modes.exe' watch --status | tr -d '\r') || fail "watch --status ended with $?"
case $status in
"session 1: watcher $process of S-1-5-21-"*", since 20"*" passes, 6 changes, last change 20"*", changes held back until 20"*) ;;
*) fail "watch --status said '$status'" ;;
esac
wine_run 'C:\watch\kx7modes.exe' watch --status --json | tr -d '\r' | grep -q "\"process\": $process," ||
  fail "watch --status --json did not name the watcher"

stopped=$(wine_run 'C:\watch\kx7modes.exe' watch --stop --all | tr -d '\r') || fail "watch --stop --all ended with $?"
[ "$stopped" = "stopped watcher $process in session 1" ] || fail "watch --stop said '$stopped'"
wait "$watcher" || fail "the stopped watcher ended with $?"
status=$(wine_run 'C:\watch\kx7modes.exe' watch --status | tr -d '\r') && fail "watch --status without a watcher ended with 0"
[ "$status" = 'session 1: no watcher' ] || fail "watch --status without a watcher said '$status'"
grep -q ' watch: ended on watch --stop, status 0'$'\r$' "$folder/watch.log" || fail "no log line of the stop"
[ "$(wine_run 'C:\watch\kx7modes.exe' watch --stop | tr -d '\r')" = 'no watcher runs in session 1' ] ||
  fail "watch --stop found a watcher after the stop"

start_watcher closed.log
wine_run 'C:\watch\send_to_watcher.exe' close || fail "no watcher's window to close"
wait "$watcher" || fail "the closed watcher ended with $?"
grep -q ' watch: ended on WM_CLOSE, status 0'$'\r$' "$folder/closed.log" || fail "no log line of the close"

# Ctrl+C ends another at once, with its log line: Wine gives a console
# process's SIGINT to its handler as CTRL_C_EVENT, whose event the wait
# holds; without the handler, the process dies with no line.
start_watcher ctrl-c.log
for unix_process in $(pgrep -f 'kx7modes\.exe watch .*ctrl-c\.log'); do kill -INT "$unix_process"; done
wait "$watcher" || fail "the watcher given Ctrl+C ended with $?"
grep -qF " watch: ended on the console's Ctrl+C or close, status 0"$'\r' "$folder/ctrl-c.log" ||
  fail "no log line of the Ctrl+C: $(cat "$folder/ctrl-c.log")"

# Unlock, console connect and a monitor's arrival reach the watcher only
# through the window it made: WTSRegisterSessionNotification and
# RegisterDeviceNotificationW must be given that window, with
# NOTIFY_FOR_THIS_SESSION and DEVICE_NOTIFY_WINDOW_HANDLE (both 0). Wine's
# calls take any window, a null one too; its relay trace of those calls
# alone (RelayInclude) shows what each was given.
relay_key='HKCU\Software\Wine\Debug'
wine_run reg add "$relay_key" /v RelayInclude /f \
  /d 'user32.CreateWindowExW;user32.RegisterDeviceNotificationW;wtsapi32.WTSRegisterSessionNotification' >/dev/null
KX7_WINEDEBUG=-all,+relay wine_run 'C:\watch\kx7modes.exe' watch --settle 1 --every 0 --log 'C:\watch\relayed.log' \
  >"$folder/relayed.out" 2>"$folder/relay.txt" &
watcher=$!
logged 'pass (start): ' 30 relayed.log || fail "the relayed watcher made no first pass: $(cat "$folder/relayed.out")"
wine_run 'C:\watch\kx7modes.exe' watch --stop >/dev/null || fail "watch --stop of the relayed watcher failed"
wait "$watcher" || fail "the relayed watcher ended with $?"
wine_run reg delete "$relay_key" /v RelayInclude /f >/dev/null
tr -d '\r' <"$folder/relay.txt" >"$folder/relay.lines"
# The thread that made the window of the watcher's class, and the window.
read -r thread window < <(awk '
  index($0, ":Call user32.CreateWindowExW(") && index($0, "L\"kx7mode watcher\"") { split($0, part, ":"); thread = part[1]; next }
  thread != "" && index($0, thread ":Ret  user32.CreateWindowExW() retval=") == 1 {
    sub(/.*retval=/, ""); sub(/ .*/, ""); print thread, $0; exit
  }' "$folder/relay.lines") || fail "no window of the watcher's class in the trace: $(head -c 2000 "$folder/relay.lines")"
[ -n "$window" ] && [ "$((16#$window))" != 0 ] || fail "the watcher made no window: '$window'"
grep -qE "^$thread:Call wtsapi32\.WTSRegisterSessionNotification\($window,00000000\) ret=" "$folder/relay.lines" ||
  fail "session notifications not registered for the window $window, this session: $(grep -F 'WTSRegisterSessionNotification(' "$folder/relay.lines")"
grep -qE "^$thread:Call user32\.RegisterDeviceNotificationW\($window,[0-9a-f]+,00000000\) ret=" "$folder/relay.lines" ||
  fail "monitor arrivals not registered for the window $window: $(grep -F 'RegisterDeviceNotificationW(' "$folder/relay.lines")"

# Squats with squat_watcher ARGUMENTS, which holds its object until its
# input (descriptor 3) closes.
squat() {
  rm -f "$folder/squat.in" "$folder/squat.out"
  mkfifo "$folder/squat.in"
  wine_run 'C:\watch\squat_watcher.exe' "$@" <"$folder/squat.in" >"$folder/squat.out" 2>&1 &
  squatter=$!
  exec 3>"$folder/squat.in"
  logged squatting 30 squat.out || fail "squat_watcher $* did not squat: $(cat "$folder/squat.out")"
}
end_squat() {
  exec 3>&-
  wait "$squatter" || fail "squat_watcher ended with $?"
  squatter=
}
# The watcher started with LOG passed over what the helper holds, as LINE
# says, claimed the second name, keeps a second watcher from starting, and
# ends on watch --stop.
passed_over() {
  grep -qF -- "$2" "$folder/$1" || fail "no log line '$2': $(cat "$folder/$1")"
  grep -qF -- ' watch: claimed Local\kx7mode-watch-2 instead' "$folder/$1" || fail "no second claim: $(cat "$folder/$1")"
  process=$(sed -n 's/.* pid=\([0-9]*\) .*watching.*/\1/p' "$folder/$1")
  second=$(wine_run 'C:\watch\kx7modes.exe' watch | tr -d '\r') || fail "a second watcher ended with $?"
  [ "${second##*$'\n'}" = "a watcher runs in session 1 already: process $process" ] ||
    fail "beside a squat, a second watcher said '$second'"
  stopped=$(wine_run 'C:\watch\kx7modes.exe' watch --stop | tr -d '\r') || fail "watch --stop ended with $?"
  [ "$stopped" = "stopped watcher $process in session 1" ] || fail "beside a squat, watch --stop said '$stopped'"
  wait "$watcher" || fail "the watcher beside a squat ended with $?"
  grep -q ' watch: ended on watch --stop, status 0'$'\r$' "$folder/$1" || fail "no log line of the stop: $(cat "$folder/$1")"
}

squat mapping 4242
start_watcher forged.log
passed_over forged.log 'Local\kx7mode-watch names process 4242, which does not run (a stale or forged claim); passed over'
end_squat

squat mutex
start_watcher mutex.log
passed_over mutex.log 'Local\kx7mode-watch is squatted: another kind of object has the name; passed over'
end_squat

squat stop-event
start_watcher event.log
grep -qF ' watch: Local\kx7mode-watch-stop is squatted: it was made before, owned by S-1-' "$folder/event.log" ||
  fail "no log line of the squatted stop event: $(cat "$folder/event.log")"
echo signal >&3
logged signalled 30 squat.out || fail "squat_watcher did not signal its event"
sleep 2
kill -0 "$watcher" 2>/dev/null || fail "the squatted stop event ended the watcher: $(cat "$folder/event.log")"
passed_over event.log 'not waited on, its claim passed over'
end_squat
echo "watch under Wine: one change per knock, none in the mode, one pass per burst, the storm guard's hold," \
  "--status, stopped by --stop --all, closed and by Ctrl+C, notifications for its window;" \
  "a forged claim, a mutex of its name and a squatted stop event passed over and said"
