#!/usr/bin/env bash
# The two architectures' packages of one version on a 64-bit prefix, under
# Wine's msiexec: whichever is installed second replaces the first, leaving
# one product, one registry view with the value, one Apps & features entry
# and the task, in either order; uninstalling the one left removes all.
# Whatever fails, the trap leaves no product or task behind.
#
#   check_msi_architectures.sh BUILD32 BUILD64 WINE_RECIPE PREFIX64 SCRATCH
set -euo pipefail
build32=$1 build64=$2 recipe=$3 prefix=$4 scratch=$5
root=$(cd "$(dirname "$0")/../.." && pwd)
wine_run() { "$recipe" "$prefix" 64 run wine "$@"; }
fail() { echo "msi architectures: $*" >&2; exit 1; }

version=$(sed -n 's/^project(kx7mode VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
drive=$prefix/drive_c
task=$drive/windows/system32/tasks/kx7mode
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
declare -A folder=([32]="$drive/Program Files (x86)/kx7mode" [64]="$drive/Program Files/kx7mode")
cleanup() {
  for bits in 32 64; do
    [ -f "$drive/win$bits.msi" ] && wine_run msiexec /x "C:\\win$bits.msi" /qn >/dev/null 2>&1
    rm -rf "${folder[$bits]}" "$drive/win$bits.msi"
  done
  rm -f "$task"
}
trap cleanup EXIT

rm -rf "$scratch"
mkdir -p "$scratch"
"$root/scripts/build-msi" "$build32" 32 "$version" "$scratch/win32.msi"
"$root/scripts/build-msi" "$build64" 64 "$version" "$scratch/win64.msi"
cp "$scratch/win32.msi" "$scratch/win64.msi" "$drive/"

product() { msiinfo export "$scratch/win$1.msi" Property | awk -F '\t' '$1 == "ProductCode" { print $2 }' | tr -d '\r'; }
registered() { wine_run reg query "$@" >/dev/null 2>&1; }
# Only the package of BITS is installed, with its folder, value and task.
only() {
  local bits=$1 other=$((96 - $1))
  registered "$uninstall\\$(product "$bits")" "/reg:$bits" || fail "win$bits is not installed ($2)"
  ! registered "$uninstall\\$(product "$other")" "/reg:$other" || fail "win$other is still installed ($2)"
  registered 'HKLM\Software\kx7mode' /v InstallDir "/reg:$bits" || fail "no InstallDir in the $bits-bit view ($2)"
  ! registered 'HKLM\Software\kx7mode' "/reg:$other" || fail "HKLM\\Software\\kx7mode is left in the $other-bit view ($2)"
  [ -f "${folder[$bits]}/kx7modesw.exe" ] || fail "no programs in ${folder[$bits]} ($2)"
  [ ! -e "${folder[$other]}/kx7modesw.exe" ] || fail "programs are left in ${folder[$other]} ($2)"
  [ -f "$task" ] || fail "no task ($2)"
}
none() {
  for bits in 32 64; do
    ! registered "$uninstall\\$(product "$bits")" "/reg:$bits" || fail "win$bits is still installed ($1)"
    ! registered 'HKLM\Software\kx7mode' "/reg:$bits" || fail "HKLM\\Software\\kx7mode is left in the $bits-bit view ($1)"
  done
  [ ! -e "$task" ] || fail "the task is left ($1)"
}
# The deploy scenarios' runs leave a value of their own behind.
for bits in 32 64; do
  wine_run reg delete 'HKLM\Software\kx7mode' /f "/reg:$bits" >/dev/null 2>&1 || true
done
for order in "32 64" "64 32"; do
  read -r first second <<<"$order"
  wine_run msiexec /i "C:\\win$first.msi" /qn || fail "win$first did not install"
  only "$first" "win$first alone"
  wine_run msiexec /i "C:\\win$second.msi" /qn || fail "win$second did not install over win$first"
  only "$second" "win$second after win$first"
  wine_run msiexec /x "C:\\win$second.msi" /qn || fail "win$second did not uninstall"
  none "win$second uninstalled after win$first"
done
echo "msi architectures under Wine: either replaces the other, in both orders, and its uninstall removes all"
