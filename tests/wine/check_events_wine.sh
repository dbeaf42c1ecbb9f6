#!/usr/bin/env bash
# kx7modes' events under Wine, whose ReportEventW keeps nothing but traces
# what it is given (WINEDEBUG=+eventlog): the source kx7mode opened, each
# event's type and ID, and its strings, for apply setting the panel (100,
# information) and finding none (300, warning); and the message table in
# the program: Wine's FormatMessageW reads event 100's text from it.
#
#   check_events_wine.sh BUILD WINE_RECIPE PREFIX BITS
set -euo pipefail
build=$1 recipe=$2 prefix=$3 bits=$4
fail() { echo "events: $*" >&2; exit 1; }

folder=$prefix/drive_c/events
rm -rf "$folder"
mkdir -p "$folder"
trap 'rm -rf "$folder"' EXIT
cp "$build/kx7modes.exe" "$build/tests-wine/event_message_text.exe" "$folder/"
"$recipe" "$prefix" "$bits" install "$build/standin/standin-all.dll" atiadlxx.dll
export KX7_STANDIN_SCENARIO='C:\events\scenario.txt' KX7_STANDIN_JOURNAL='C:\events\journal.txt'

# Runs apply over the panel given; Wine's trace of the event log's calls,
# each call's handle and pointers left out.
traced() {
  printf 'file atiadlxx.dll\n%s\n' "$1" >"$folder/scenario.txt"
  { KX7_WINEDEBUG=+eventlog "$recipe" "$prefix" "$bits" run wine 'C:\events\kx7modes.exe' apply 2>&1 >/dev/null || true; } |
    tr -d '\r' | sed -nE \
      -e 's/^.*:RegisterEventSourceW \(\(null\),(L"[^"]*")\).*/open \1/p' \
      -e 's/^.*:ReportEventW \([^,]*,([^,]*),([^,]*),([^,]*),[^,]*,([^,]*),([^,]*),.*/report type=\1 category=\2 id=\3 strings=\4 data=\5/p' \
      -e 's/^[^:]*:[a-z]+:eventlog:ReportEventW (L".*")$/  \1/p' \
      -e 's/^.*:DeregisterEventSource .*/close/p'
}

user=S-1-5-21-0-0-0-1000  # the Wine user's SID
said=$(traced 'display logical=1 type=2 maker=Kiosk name=KX7_DISP
current-mode 1 x=1024 y=768 bpp=32 hz=60 orient=0
possible-mode 1 x=800 y=600 bpp=32 hz=61')
expected='open L"kx7mode"
report type=0x0004 category=0x0000 id=0x00000064 strings=0x0005 data=0x00000000
  L"status 0, mode set: 800x600x32@61 rotation 90, read back (through the display library); wanted mode built in"
  L"'$user'"
  L"1"
  L"apply"
  L"800x600x32@61 rotation 90"
close'
[ "$said" = "$expected" ] || fail "apply setting the panel traced:
$said"
said=$(traced 'display logical=1 type=2 name=OTHER')
expected='open L"kx7mode"
report type=0x0002 category=0x0000 id=0x0000012c strings=0x0005 data=0x00000000
  L"status 3, no connected display'"'"'s name holds '"'"'KX7_DISP'"'"' through the display library or through Windows; wanted mode built in"
  L"'$user'"
  L"1"
  L"apply"
  L"800x600x32@61 rotation 90"
close'
[ "$said" = "$expected" ] || fail "apply finding no panel traced:
$said"

text=$("$recipe" "$prefix" "$bits" run wine 'C:\events\event_message_text.exe' 'C:\events\kx7modes.exe' 100 \
  'status 0, mode set: 800x600x32@61 rotation 90, read back' "$user" 1 apply '800x600x32@61 rotation 90' | tr -d '\r')
expected='The panel was set to its mode: status 0, mode set: 800x600x32@61 rotation 90, read back

User: '$user'
Session: 1
Way: apply
Mode: 800x600x32@61 rotation 90'
[ "$text" = "$expected" ] || fail "event 100's text in kx7modes.exe reads:
$text"
echo "events: the source, each event's type, ID and strings, and the message table, as expected"
