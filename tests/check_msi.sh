#!/usr/bin/env bash
# The tables of the package scripts/build-msi makes for a build, read back
# with msiinfo: the permission rows of the log folder and the programs'
# folder hold the SDDL of src/log_file.h and src/object_security.h;
# the task is installed after the files and removed before them, both in
# the deferred script, the removal on a full uninstall only, never by an
# upgrade's removal of the old version, which comes before the install;
# the registry value the recipes read, in the package's own view; and two
# builds under two time zones give the same bytes.
#
#   check_msi.sh BUILD BITS SCRATCH
set -euo pipefail
build=$1 bits=$2 scratch=$3
root=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "msi: $*" >&2; exit 1; }
rm -rf "$scratch"
mkdir -p "$scratch"
msi=$scratch/kx7mode.msi
TZ=Asia/Tokyo "$root/scripts/build-msi" "$build" "$bits" 1.1.0 "$msi"
TZ=America/New_York "$root/scripts/build-msi" "$build" "$bits" 1.1.0 "$scratch/again.msi"
cmp "$msi" "$scratch/again.msi" || fail "two builds under two time zones differ"

sddl=$(sed -n 's/^ *"\(D:PAI.*\)";$/\1/p' "$root/src/log_file.h")
expected_sddl='D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200ab;;;BU)(A;OIIO;0x12008c;;;BU)(A;OIIO;0x12008c;;;OW)'
[ "$sddl" = "$expected_sddl" ] || fail "src/log_file.h holds the SDDL '$sddl'"
# The programs' folder is locked too, protected, so that an INSTALLDIR
# outside Program Files inherits nothing that lets users change it.
expected_program_sddl='D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)'
grep -qF "\"$expected_program_sddl\";" "$root/src/object_security.h" ||
  fail "src/object_security.h does not hold the programs' folder SDDL '$expected_program_sddl'"
rows=$(msiinfo export "$msi" MsiLockPermissionsEx | tail -n +4 | tr -d '\r' | sort)
# The privileged runs' log folder: SYSTEM's and the administrators' alone.
expected_system_sddl='D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)'
expected_rows=$(printf '%s\n' "LogFolderPermissions	LOGDIR	CreateFolder	$expected_sddl	" \
  "SystemLogFolderPermissions	SYSTEMLOGDIR	CreateFolder	$expected_system_sddl	" \
  "ProgramFolderPermissions	INSTALLDIR	CreateFolder	$expected_program_sddl	" | sort)
[ "$rows" = "$expected_rows" ] || fail "the permission rows are '$rows'"
[ "$(msiinfo export "$msi" CreateFolder | tail -n +4 | cut -f1 | tr -d '\r' | sort | tr '\n' ' ')" = "INSTALLDIR LOGDIR SYSTEMLOGDIR " ] ||
  fail "the programs' folder and the log folders are not all created (and so locked)"

sequence=$(msiinfo export "$msi" InstallExecuteSequence | tail -n +4 | tr -d '\r')
at() { awk -F '\t' -v action="$1" '$1 == action { print $3 }' <<<"$sequence"; }
condition() { awk -F '\t' -v action="$1" '$1 == action { print $2 }' <<<"$sequence"; }
before() { [ "$(at "$1")" -lt "$(at "$2")" ] || fail "$1 ($(at "$1")) is not before $2 ($(at "$2"))"; }
before InstallInitialize RemoveTask
before RemoveTask RemoveFiles
before InstallFiles InstallTask
before InstallTask InstallFinalize
[ "$(condition RemoveTask)" = 'REMOVE="ALL" AND NOT UPGRADINGPRODUCTCODE' ] || fail "RemoveTask runs on '$(condition RemoveTask)'"
[ "$(condition InstallTask)" = 'NOT REMOVE~="ALL"' ] || fail "InstallTask runs on '$(condition InstallTask)'"
# The old version goes before anything is installed, so that whatever its
# removal does to the task, this version's InstallTask comes after it.
before RemoveExistingProducts InstallInitialize

# Type 3090: an installed program, deferred, not impersonated (as SYSTEM).
actions=$(msiinfo export "$msi" CustomAction | tail -n +4 | tr -d '\r')
grep -qx $'InstallTask\t3090\tkx7modesw.exe\ttask install\t' <<<"$actions" || fail "InstallTask is '$actions'"
grep -qx $'RemoveTask\t3090\tkx7modesw.exe\ttask remove\t' <<<"$actions" || fail "RemoveTask is '$actions'"

registry=$(msiinfo export "$msi" Registry | tail -n +4 | cut -f2-4 | tr -d '\r')
grep -qx $'2\tSoftware\\\\kx7mode\tInstallDir' <<<"$registry" || fail "no HKLM\\Software\\kx7mode InstallDir: '$registry'"
[ "$(msiinfo export "$msi" Property | awk -F '\t' '$1 == "ALLUSERS" { print $2 }' | tr -d '\r')" = 1 ] ||
  fail "the package is not per-machine"
# The win32 package writes InstallDir in the 32-bit view, the win64 one in
# the 64-bit view (the component attribute 256).
attributes=$(msiinfo export "$msi" Component | awk -F '\t' '$1 == "InstallDir" { print $4 }' | tr -d '\r')
[ $(((attributes & 256) != 0)) = "$([ "$bits" = 64 ] && echo 1 || echo 0)" ] ||
  fail "the registry component of the win$bits package has attributes $attributes"

echo "msi tables of the win$bits package: as expected"
