#!/usr/bin/env bash
# The wanted mode by policy under Wine. The ADMX and its ADML are
# well-formed, the ADML holds every string and presentation the ADMX names,
# and each policy writes one value of SOFTWARE\Policies\kx7mode. Then each
# value, written where that policy of the ADMX writes it (its key and value
# name, by wine reg add), is followed: check and apply --dry-run want
# policy's match, mode and rotation; the watcher takes policy's settle
# time, quiet spell and start wait; the command line wins over policy; a
# value that is not valid is status 2, one line naming it, the library
# never loaded; on a 64-bit prefix a value a 32-bit program writes is read
# too. Whatever fails, the trap removes the key.
#
#   check_policy_wine.sh BUILD WINE_RECIPE PREFIX BITS ADMX ADML
set -euo pipefail
build=$1 recipe=$2 prefix=$3 bits=$4 admx=$5 adml=$6
wine_run() { "$recipe" "$prefix" "$bits" run wine "$@"; }
fail() { echo "policy: $*" >&2; exit 1; }

xmllint --noout "$admx" "$adml" || fail "the ADMX or the ADML is not well-formed"
# FILE EXPRESSION: its p:NAME steps are the policy schema's elements (this
# xmllint knows no XPath namespaces).
xpath() { xmllint --xpath "$(sed "s/p:\([A-Za-z]*\)/*[local-name()='\1']/g" <<<"$2")" "$1" 2>/dev/null; }
for id in $(grep -o '\$(string\.[A-Za-z0-9_]*)' "$admx" | sed 's/^$(string\.\(.*\))$/\1/' | sort -u); do
  [ -n "$(xpath "$adml" "//p:string[@id='$id']/text()")" ] || fail "the ADML has no string $id"
done
for id in $(grep -o '\$(presentation\.[A-Za-z0-9_]*)' "$admx" | sed 's/^$(presentation\.\(.*\))$/\1/' | sort -u); do
  [ "$(xpath "$adml" "count(//p:presentation[@id='$id']/*[@refId='$id'])")" = 1 ] ||
    fail "the ADML has no presentation $id for its element"
done
policies=$(xpath "$admx" "//p:policy/@name" | sed 's/ name="\([^"]*\)"/\1\n/g' | sed '/^$/d')
[ "$(tr '\n' ' ' <<<"$policies")" = 'Match Mode Rotation SettleSeconds EverySeconds WaitSeconds ' ] ||
  fail "the ADMX's policies are $(tr '\n' ' ' <<<"$policies")"
# Each policy's key and value name, as Group Policy writes them: "KEY VALUE".
declare -A place
for policy in $policies; do
  key=$(xpath "$admx" "string(//p:policy[@name='$policy']/@key)")
  value=$(xpath "$admx" "string(//p:policy[@name='$policy']/p:elements/*/@valueName)")
  [ "$key" = 'SOFTWARE\Policies\kx7mode' ] || fail "$policy writes under $key"
  [ "$(xpath "$admx" "count(//p:policy[@name='$policy']/p:elements/*)")" = 1 ] || fail "$policy writes more than one value"
  place[$policy]="$key $value"
done
[ "$(xpath "$admx" "string(//p:policy[@name='Rotation']//p:enum/@id)")" = Rotation ] || fail "Rotation is no list"
[ "$(xpath "$admx" "//p:policy[@name='Rotation']//p:decimal/@value" | tr -d ' \n')" = 'value="0"value="90"value="180"value="270"' ] ||
  fail "Rotation's list is not 0, 90, 180, 270"

drive=$prefix/drive_c
folder=$drive/policy
views=("/reg:$bits")
[ "$bits" = 32 ] || views+=(/reg:32)
clear_policy() {
  local view
  for view in "${views[@]}"; do
    wine_run reg delete 'HKLM\SOFTWARE\Policies\kx7mode' /f "$view" >/dev/null 2>&1 || true
  done
}
cleanup() {
  wine_run 'C:\policy\kx7modes.exe' watch --stop >/dev/null 2>&1 || true
  clear_policy
  rm -rf "$folder"
}
trap cleanup EXIT
rm -rf "$folder"
mkdir -p "$folder"
cp "$build/kx7modes.exe" "$build/tests-wine/send_to_watcher.exe" "$folder/"
"$recipe" "$prefix" "$bits" install "$build/standin/standin-all.dll" atiadlxx.dll
cp "$(dirname "$0")/../../scripts/samples/panel.scenario" "$folder/scenario.txt"
export KX7_STANDIN_SCENARIO='C:\policy\scenario.txt' KX7_STANDIN_JOURNAL='C:\policy\journal.txt'
clear_policy

# POLICY TYPE DATA [VIEW]: the value of that policy, where the ADMX puts it.
# Wine's reg.exe now and then exits 1 without a word while the machine is
# loaded (seen with the other prefix's tests starting): it is tried again.
set_policy() {
  local key value said tries
  read -r key value <<<"${place[$1]}"
  for tries in 1 2 3; do
    said=$(wine_run reg add "HKLM\\$key" /v "$value" /t "$2" /d "$3" /f "${4:-/reg:$bits}" 2>&1) && return
    sleep 1
  done
  fail "reg add of $1 failed $tries times: $said"
}
# EXPECTED STATUS LAST-LINE ARGS...: a run's status and its last line.
runs() {
  local status=$1 line=$2 output got=0
  shift 2
  rm -f "$folder/journal.txt"
  output=$(wine_run 'C:\policy\kx7modes.exe' "$@" 2>&1 | tr -d '\r') || got=$?
  [ "$got" = "$status" ] && [ "$(tail -n 1 <<<"$output")" = "$line" ] ||
    fail "kx7modes $* ended with $got, not $status, saying: $output"
}

set_policy Match REG_SZ Kiosk
set_policy Mode REG_SZ 1024x768@60
set_policy Rotation REG_DWORD 180
runs 1 'not in mode 1024x768x32@60 rotation 180; display 1 is in 1024x768x32@60 rotation 0 (through the display library); wanted mode from policy' check
runs 0 'would set 1024x768x32@60 rotation 180 (mode 0): dry run, nothing changed (through the display library); wanted mode from policy' apply --dry-run
runs 0 'would set 800x600x32@61 rotation 90 (mode 2): dry run, nothing changed (through the display library); wanted mode from the command line' \
  apply --dry-run --match KX7 --mode 800x600@61 --rotation 90
set_policy Match REG_SZ Dell
runs 7 'the current mode of display 0 cannot be read (code 0, no record) (through the display library); wanted mode from policy' check

# The watcher's own: no panel matches, and with a start wait of 0 its first
# pass ends at once (the built-in wait is 120 s).
set_policy Match REG_SZ Nowhere
set_policy SettleSeconds REG_DWORD 7
set_policy EverySeconds REG_DWORD 0
set_policy WaitSeconds REG_DWORD 0
# Wine's desktop process starts with the first window: let it hold no
# watcher's output.
wine_run 'C:\policy\send_to_watcher.exe' close </dev/null >/dev/null 2>&1 || true
wine_run 'C:\policy\kx7modes.exe' watch --log 'C:\policy\watch.log' >"$folder/watch.out" 2>&1 &
deadline=$((SECONDS + 30))
until grep -qF 'pass (start): ' "$folder/watch.log" 2>/dev/null; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the watcher made no first pass within 30 s: $(cat "$folder/watch.out")"
  sleep 0.2
done
grep -qF 'watching, settle 7 s, every 0 s, mode 1024x768x32@60 rotation 180 (from policy)' "$folder/watch.log" ||
  fail "the watcher did not take policy's settle and every: $(cat "$folder/watch.log")"
grep -qF "pass (start): status 3, no connected display's name holds 'Nowhere' through the display library or through Windows; wanted mode from policy" \
  "$folder/watch.log" || fail "the watcher's first pass did not follow policy: $(cat "$folder/watch.log")"
wine_run 'C:\policy\kx7modes.exe' watch --stop >/dev/null || fail "watch --stop failed"
wait

# A value that is not valid: status 2, named, and the library never loaded.
for bad in "Rotation REG_DWORD 45 is REG_DWORD 45, expected a REG_DWORD of 0, 90, 180 or 270 degrees" \
  "Mode REG_SZ 1024x768 is REG_SZ '1024x768', expected a REG_SZ WxH[xBPP]@HZ, each number above 0, e.g. 800x600x32@61" \
  "WaitSeconds REG_DWORD 86401 is REG_DWORD 86401, expected a REG_DWORD of seconds from 0 to 86400"; do
  read -r policy type data said <<<"$bad"
  set_policy "$policy" "$type" "$data"
  view=64-bit
  [ "$bits" = 64 ] || view=32-bit
  runs 2 "kx7modes: policy value HKLM\\SOFTWARE\\Policies\\kx7mode\\$policy ($view view) $said" watch
  [ ! -s "$folder/journal.txt" ] || fail "a bad $policy still loaded the library"
  clear_policy
done

# What a 32-bit RMM agent writes on a 64-bit prefix (the 32-bit view) is
# read: SOFTWARE\Policies is one key in both views, as on Windows 7 and
# later, so the 64-bit view, read first, holds it.
if [ "$bits" = 64 ]; then
  set_policy Mode REG_SZ 640x480@61 /reg:32
  runs 0 'would set 640x480x32@61 rotation 90 (mode 4): dry run, nothing changed (through the display library); wanted match built in, mode from policy, rotation built in' \
    apply --dry-run
  set_policy Rotation REG_DWORD 45 /reg:32
  runs 2 "kx7modes: policy value HKLM\\SOFTWARE\\Policies\\kx7mode\\Rotation (64-bit view) is REG_DWORD 45, expected a REG_DWORD of 0, 90, 180 or 270 degrees" check
fi
echo "policy: the ADMX's values followed, a bad one refused and named"
