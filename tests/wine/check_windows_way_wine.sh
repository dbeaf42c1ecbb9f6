#!/usr/bin/env bash
# kx7modes through Windows' way under Wine, on its null display driver (one
# display, \\.\DISPLAY1, its monitor Display1, 640x480, 800x600 and 1024x768
# at 32 and 16 bpp, 60 Hz), in a prefix of its own, as its mode outlasts the
# run: list --via windows, and list with no vendor library (auto takes
# Windows' way); apply --via windows to 800x600x32@60 sets it and reads it
# back; check then says it is in it, also with auto; 61 Hz is not offered
# (status 4); a turn by 90 degrees, which the null driver refuses in
# ChangeDisplaySettingsExW's test, is status 5 with DISP_CHANGE_BADMODE;
# --via vendor without the library is status 7; and apply puts 1024x768
# back.
#
#   check_windows_way_wine.sh BUILD WINE_RECIPE PREFIX BITS
set -euo pipefail
build=$1 recipe=$2 prefix=$3 bits=$4
fail() { echo "windows way: $*" >&2; exit 1; }

rm -rf "$prefix"
"$recipe" "$prefix" "$bits" prepare >/dev/null
trap '"$recipe" "$prefix" "$bits" stop >/dev/null 2>&1 || true' EXIT
folder=$prefix/drive_c/way
mkdir -p "$folder"
cp "$build/kx7modes.exe" "$folder/"

# RUN STATUS EXPECTED ARGS...: the run's status and its standard output, CRLF
# read as LF.
run() {
  local status=$1 expected=$2
  shift 2
  local out rc=0
  out=$("$recipe" "$prefix" "$bits" run wine 'C:\way\kx7modes.exe' "$@" 2>&1 | tr -d '\r') || rc=$?
  [ "$rc" = "$status" ] || fail "kx7modes $*: status $rc, not $status; output: $out"
  [ "$out" = "$expected" ] || fail "kx7modes $*: output
$out
not
$expected"
}

display='display \\.\DISPLAY1: Display1 (adapter Wine Adapter)'
modes() {
  local current=$1 k=0 line
  echo "$display, through Windows"
  for line in "640x480 32" "800x600 32" "1024x768 32" "640x480 16" "800x600 16" "1024x768 16"; do
    if [ "$k" = "$current" ]; then
      echo "  $k: ${line} bpp 60 Hz (current, rotation 0)"
    else
      echo "  $k: ${line} bpp 60 Hz "
    fi
    k=$((k + 1))
  done
}
panel=(--match Display1 --rotation 0)

run 0 "$(modes 2)" list --via windows
run 0 "$(modes 2)" list
run 0 "$display
mode set: 800x600x32@60 rotation 0, read back (through Windows); wanted mode from the command line" apply --via windows "${panel[@]}" --mode 800x600x32@60
run 0 "$display
in mode 800x600x32@60 rotation 0 (through Windows); wanted mode from the command line" check --via windows "${panel[@]}" --mode 800x600x32@60
run 0 "$display
in mode 800x600x32@60 rotation 0 (through Windows); wanted mode from the command line" check "${panel[@]}" --mode 800x600x32@60
run 0 "$(modes 1)" list --via windows
run 4 "$display
display \\\\.\\DISPLAY1 does not offer 800x600x32@61 rotation 0 (through Windows); wanted mode from the command line" apply --via windows "${panel[@]}" --mode 800x600x32@61
run 5 "$display
Windows refused the change (DISP_CHANGE_BADMODE, in its test) (through Windows); wanted mode from the command line" apply --via windows --match Display1 --mode 800x600x32@60 --rotation 90
run 7 "the display library cannot be loaded: C:\\windows\\system32\\atiadlxx.dll (Windows error 126: Module not found.), C:\\windows\\system32\\atiadlxy.dll (Windows error 126: Module not found.); wanted mode from the command line" apply --via vendor "${panel[@]}" --mode 800x600x32@60
run 0 "$display
mode set: 1024x768x32@60 rotation 0, read back (through Windows); wanted mode from the command line" apply "${panel[@]}" --mode 1024x768x32@60
echo "windows way: list, apply, check, refusals and auto on Wine's null display driver"
