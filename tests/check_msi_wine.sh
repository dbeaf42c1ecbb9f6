#!/usr/bin/env bash
# The package under Wine's msiexec, as a fleet tool runs it (/qn): a
# package of the version before this one installs the programs, the
# registry value and the task; this version's package upgrades it, leaving
# one product and the task; the older package then refuses to go over it;
# and /x leaves no program, registry key or task. Wine's msiexec applies
# no permission tables; check_msi.sh reads that row instead.
#
#   check_msi_wine.sh BUILD WINE_RECIPE PREFIX BITS SCRATCH
set -euo pipefail
build=$1 recipe=$2 prefix=$3 bits=$4 scratch=$5
root=$(cd "$(dirname "$0")/.." && pwd)
wine_run() { "$recipe" "$prefix" "$bits" run wine "$@"; }
fail() { echo "msi: $*" >&2; exit 1; }

version=$(sed -n 's/^project(kx7mode VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
IFS=. read -r major minor patch <<<"$version"
if [ "$patch" -gt 0 ]; then previous=$major.$minor.$((patch - 1))
elif [ "$minor" -gt 0 ]; then previous=$major.$((minor - 1)).0
else previous=$((major - 1)).0.0
fi

rm -rf "$scratch"
mkdir -p "$scratch"
"$root/scripts/build-msi" "$build" "$bits" "$previous" "$scratch/previous.msi"
"$root/scripts/build-msi" "$build" "$bits" "$version" "$scratch/current.msi"
drive=$prefix/drive_c
cp "$scratch/previous.msi" "$scratch/current.msi" "$drive/"
folder=$drive/Program\ Files/kx7mode
task=$drive/windows/system32/tasks/kx7mode
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
product() { msiinfo export "$scratch/$1.msi" Property | awk -F '\t' '$1 == "ProductCode" { print $2 }' | tr -d '\r'; }
# The package's own registry view: the 64-bit one for the win64 package.
view=/reg:$bits
registered() { wine_run reg query "$@" "$view" >/dev/null 2>&1; }
display_version() {
  wine_run reg query "$uninstall\\$(product "$1")" /v DisplayVersion "$view" 2>/dev/null | tr -d '\r' | awk '/DisplayVersion/ { print $3 }'
}
[ ! -e "$folder" ] && [ ! -e "$task" ] || fail "the prefix holds kx7mode already"
# The deploy scenarios' runs leave a value of their own behind.
wine_run reg delete 'HKLM\Software\kx7mode' /f "$view" >/dev/null 2>&1 || true

wine_run msiexec /i 'C:\previous.msi' /qn || fail "the $previous package did not install"
for program in kx7mode.exe kx7modes.exe kx7modesw.exe; do
  [ -f "$folder/$program" ] || fail "no $program after the install"
done
[ -d "$folder/log" ] || fail "no log folder after the install"
[ -f "$task" ] || fail "no task after the install"
install_dir=$(wine_run reg query 'HKLM\Software\kx7mode' /v InstallDir "$view" | tr -d '\r' | sed -n 's/.*REG_SZ *//p')
[ "$install_dir" = 'C:\Program Files\kx7mode\' ] || fail "InstallDir is '$install_dir'"
[ "$(display_version previous)" = "$previous" ] || fail "Apps & features does not show $previous"
entry=$(wine_run reg query "$uninstall\\$(product previous)" "$view" | tr -d '\r')
grep -q 'DisplayName *REG_SZ *kx7mode$' <<<"$entry" && grep -q 'Publisher *REG_SZ *The kx7mode developers$' <<<"$entry" ||
  fail "Apps & features shows: $entry"

wine_run msiexec /i 'C:\current.msi' /qn || fail "the $version package did not upgrade $previous"
[ "$(display_version current)" = "$version" ] || fail "Apps & features does not show $version"
! registered "$uninstall\\$(product previous)" || fail "$previous is still registered after the upgrade"
[ -f "$task" ] || fail "the upgrade lost the task"
[ -f "$folder/kx7modes.exe" ] || fail "the upgrade lost kx7modes.exe"

if wine_run msiexec /i 'C:\previous.msi' /qn; then
  fail "the $previous package installed over $version"
fi
[ "$(display_version current)" = "$version" ] || fail "the refused downgrade changed the installed version"

wine_run msiexec /x 'C:\current.msi' /qn || fail "the $version package did not uninstall"
[ -z "$(find "$folder" -type f 2>/dev/null)" ] || fail "files are left after the uninstall: $(find "$folder" -type f)"
[ ! -e "$task" ] || fail "the task is left after the uninstall"
! registered 'HKLM\Software\kx7mode' || fail "HKLM\\Software\\kx7mode is left after the uninstall"
! registered "$uninstall\\$(product current)" || fail "Apps & features still shows kx7mode"
rm -rf "$folder" "$drive/previous.msi" "$drive/current.msi"
echo "msi under Wine: $previous installed, upgraded to $version, downgrade refused, uninstalled"
