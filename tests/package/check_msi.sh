#!/usr/bin/env bash
# The tables of the package scripts/build-msi makes for a build, read back
# with msiinfo: the permission rows of the log folder and the programs'
# folder give them to the administrators, with the DACL of src/rules/log_file.h
# and src/rules/object_security.h; the task actions run the package's own
# kx7modesw.exe from the Binary table, never an installed file, given the
# digests of the build's programs; the task is installed after the files
# and removed before them, both in
# the deferred script and logged, each after its undoing, the removal on a
# full uninstall only, never by an upgrade's removal of the old version,
# which comes before the install; the registry values the recipes and
# Intune read, in the package's own view; one upgrade code, whose rows
# take in this version; one component per program, with the same codes in
# every version, and each program's version in the File table; the
# recorded folder read back for an upgrade; codes that follow the
# contents; and two builds under two time zones give the same bytes.
#
#   check_msi.sh BUILD BITS SCRATCH
set -euo pipefail
build=$1 bits=$2 scratch=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "msi: $*" >&2; exit 1; }
rm -rf "$scratch"
mkdir -p "$scratch"
msi=$scratch/kx7mode.msi
TZ=Asia/Tokyo "$root/scripts/build-msi" "$build" "$bits" 1.1.0 "$msi"
TZ=America/New_York "$root/scripts/build-msi" "$build" "$bits" 1.1.0 "$scratch/again.msi"
cmp "$msi" "$scratch/again.msi" || fail "two builds under two time zones differ"
"$root/scripts/build-msi" "$build" "$bits" 1.0.0 "$scratch/older.msi"
mkdir -p "$scratch/changed"
cp "$build"/kx7mode.exe "$build"/kx7modes.exe "$build"/kx7modesw.exe "$scratch/changed/"
printf '\0' >>"$scratch/changed/kx7mode.exe"
"$root/scripts/build-msi" "$scratch/changed" "$bits" 1.1.0 "$scratch/changed.msi"
table() { msiinfo export "$1" "$2" | tail -n +4 | tr -d '\r'; }

sddl=$(sed -n 's/^.*kLogFolderSddl\[\] = "\(D:PAI.*\)";$/\1/p' "$root/src/rules/log_file.h")
expected_sddl='D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200ab;;;BU)(A;OIIO;0x13008c;;;OW)'
[ "$sddl" = "$expected_sddl" ] || fail "src/rules/log_file.h holds the SDDL '$sddl'"
# The programs' folder is locked too, protected, so that an INSTALLDIR
# outside Program Files inherits nothing that lets users change it.
expected_program_sddl='D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)'
grep -qF "\"$expected_program_sddl\";" "$root/src/rules/object_security.h" ||
  fail "src/rules/object_security.h does not hold the programs' folder SDDL '$expected_program_sddl'"
rows=$(msiinfo export "$msi" MsiLockPermissionsEx | tail -n +4 | tr -d '\r' | sort)
# The privileged runs' log folder: SYSTEM's and the administrators' alone.
expected_system_sddl='D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)'
# Each owned by the administrators (O:BA), so that a user who made the
# folder before the package keeps no WRITE_DAC as its owner.
expected_rows=$(printf '%s\n' "LogFolderPermissions	LOGDIR	CreateFolder	O:BA$expected_sddl	" \
  "SystemLogFolderPermissions	SYSTEMLOGDIR	CreateFolder	O:BA$expected_system_sddl	" \
  "ProgramFolderPermissions	INSTALLDIR	CreateFolder	O:BA$expected_program_sddl	" | sort)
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
# The watchers end after the task that starts them has gone and before any
# program is removed or replaced: on each run but a first install.
before RemoveTask StopWatchers
before StopWatchers RemoveFiles
before StopWatchers InstallFiles
[ "$(condition StopWatchers)" = 'Installed OR WIX_UPGRADE_DETECTED' ] ||
  fail "StopWatchers runs on '$(condition StopWatchers)'"
# The old version goes before anything is installed, so that whatever its
# removal does to the task, this version's InstallTask comes after it.
before RemoveExistingProducts InstallInitialize

before InstallFiles UndoInstallTask
before UndoInstallTask InstallTask
before UndoRemoveTask RemoveTask
[ "$(condition UndoRemoveTask)" = "$(condition RemoveTask)" ] || fail "UndoRemoveTask runs on '$(condition UndoRemoveTask)'"
# A first install's task goes on a failure; an upgrade's or a repair's was
# there before.
[ "$(condition UndoInstallTask)" = 'NOT Installed AND NOT WIX_UPGRADE_DETECTED' ] ||
  fail "UndoInstallTask runs on '$(condition UndoInstallTask)'"
# The watchers InstallTask starts end on a failure after it, first
# (rollbacks run last to first), before the task goes.
before UndoInstallTask UndoStartWatchers
before UndoStartWatchers InstallTask
[ "$(condition UndoStartWatchers)" = "$(condition InstallTask)" ] ||
  fail "UndoStartWatchers runs on '$(condition UndoStartWatchers)'"

# The package's own kx7modesw.exe (Companion, from the Binary table: 2) as
# SYSTEM in the deferred script (3074), its failure ignored (+64) for the
# uninstall and the rollbacks, which run only on rollback (+256): no action
# runs a file of the install folder, where someone may have put another
# first. Each names the folder, its final backslash doubled so that it does
# not escape the quote; install requires the digests of the package's own
# programs; each logs into log\system.
log='--log "[INSTALLDIR]log\system\kx7modes.log"'
for_folder='--folder "[INSTALLDIR]\"'
checked="--sha256 [ProgramDigests]"
expected_actions=$(printf '%s\n' "InstallTask	3074	Companion	task install $for_folder $checked $log	" \
  "RemoveTask	3138	Companion	task remove $for_folder $log	" \
  "StopWatchers	3138	Companion	watch --stop --all	" \
  "UndoInstallTask	3394	Companion	task remove $for_folder $log	" \
  "UndoRemoveTask	3394	Companion	task install $for_folder $checked $log	" \
  "UndoStartWatchers	3394	Companion	watch --stop --all	" \
  "UseRecordedInstallDir	51	INSTALLDIR	[RECORDEDINSTALLDIR]	" | sort)
[ "$(table "$msi" CustomAction | sort)" = "$expected_actions" ] || fail "the custom actions are '$(table "$msi" CustomAction)'"
# msiinfo writes the table's streams into ./Binary: in the scratch folder.
binary=$(cd "$scratch" && table "$msi" Binary)
[ "$binary" = $'Companion\tBinary.Companion' ] || fail "the Binary table is '$binary'"
msiinfo extract "$msi" Binary.Companion | cmp -s - "$build/kx7modesw.exe" || fail "Companion is not the build's kx7modesw.exe"
digests=$(cd "$build" && sha256sum kx7mode.exe kx7modes.exe kx7modesw.exe | cut -c1-64 | paste -sd,)
[ "$(table "$msi" Property | awk -F '\t' '$1 == "ProgramDigests" { print $2 }')" = "$digests" ] ||
  fail "ProgramDigests is not the SHA-256 of the build's kx7mode.exe, kx7modes.exe and kx7modesw.exe"
[ "$(table "$scratch/changed.msi" Property | awk -F '\t' '$1 == "ProgramDigests" { print $2 }')" != "$digests" ] ||
  fail "a package of other programs keeps the digests"

# One upgrade code for both architectures and every version; the versions
# up to this one inclusive (513) are replaced, so that the other
# architecture's package of this version, or one of other programs, is too.
upgrade='{6B0E8F2C-6C1B-4E8B-9A4B-3C7D2E1F0A55}'
expected_upgrade=$(printf '%s\n' "$upgrade		1.1.0		513		WIX_UPGRADE_DETECTED" \
  "$upgrade	1.1.0			2		WIX_DOWNGRADE_DETECTED" | sort)
[ "$(table "$msi" Upgrade | sort)" = "$expected_upgrade" ] || fail "the Upgrade rows are '$(table "$msi" Upgrade)'"
[ "$(table "$msi" Property | awk -F '\t' '$1 == "UpgradeCode" { print $2 }')" = "$upgrade" ] || fail "another upgrade code"

# One component per program, each its key path; every code the same in
# another version.
for program in kx7mode.exe kx7modes.exe kx7modesw.exe; do
  [ "$(table "$msi" Component | awk -F '\t' -v c="$program" '$1 == c { print $6 }')" = "$program" ] ||
    fail "$program is not the key path of a component of its own"
  [ "$(table "$msi" File | awk -F '\t' -v f="$program" '$1 == f { print $2 }')" = "$program" ] ||
    fail "$program is not in its own component"
done
[ "$(table "$msi" Component)" = "$(table "$scratch/older.msi" Component)" ] ||
  fail "the component codes differ between versions: '$(table "$msi" Component)'"
[ "$(table "$msi" Component)" = "$(table "$scratch/changed.msi" Component)" ] ||
  fail "the component codes follow the programs"
# Each program's version, as its version resource carries it.
version=$(sed -n 's/^project(kx7mode VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
versions=$(table "$msi" File | awk -F '\t' '{ print $1 " " $5 }' | sort | tr '\n' ' ')
[ "$versions" = "kx7mode.exe $version.0 kx7modes.exe $version.0 kx7modesw.exe $version.0 " ] ||
  fail "the File table's versions are '$versions'"

# Codes that follow the contents: a package of other programs is another
# package and another product; the same programs give the same codes.
package_code() { msiinfo suminfo "$1" | sed -n 's/^Revision number (UUID): //p'; }
product_code() { table "$1" Property | awk -F '\t' '$1 == "ProductCode" { print $2 }'; }
[ "$(package_code "$msi")" != "$(package_code "$scratch/changed.msi")" ] || fail "other programs keep the package code"
[ "$(product_code "$msi")" != "$(product_code "$scratch/changed.msi")" ] || fail "other programs keep the product code"
[ "$(product_code "$msi")" != "$(product_code "$scratch/older.msi")" ] || fail "another version keeps the product code"

# An upgrade reads back the folder recorded in its own view (a directory
# search, 0, in the 64-bit view, +16, for win64), which an INSTALLDIR given
# on the command line overrides.
[ "$(table "$msi" AppSearch)" = $'RECORDEDINSTALLDIR\tRecordedInstallDir' ] || fail "AppSearch is '$(table "$msi" AppSearch)'"
[ "$(table "$msi" RegLocator)" = "RecordedInstallDir	2	Software\kx7mode	InstallDir	$([ "$bits" = 64 ] && echo 16 || echo 0)" ] ||
  fail "RegLocator is '$(table "$msi" RegLocator)'"
for sequence_table in InstallExecuteSequence InstallUISequence; do
  row=$(table "$msi" "$sequence_table" | awk -F '\t' '$1 == "UseRecordedInstallDir" { print $2 "|" $3 }')
  [ "$row" = "RECORDEDINSTALLDIR AND NOT INSTALLDIR|60" ] || fail "UseRecordedInstallDir in $sequence_table: '$row'"
done
sequence=$(table "$msi" InstallExecuteSequence)
before AppSearch UseRecordedInstallDir
before UseRecordedInstallDir CostFinalize

registry=$(msiinfo export "$msi" Registry | tail -n +4 | cut -f2-4 | tr -d '\r')
grep -qx $'2\tSoftware\\\\kx7mode\tInstallDir' <<<"$registry" || fail "no HKLM\\Software\\kx7mode InstallDir: '$registry'"
# Intune's version rule reads Version.
values=$(msiinfo export "$msi" Registry | tail -n +4 | cut -f2-5 | tr -d '\r')
grep -qx $'2\tSoftware\\\\kx7mode\tVersion\t1.1.0' <<<"$values" || fail "no HKLM\\Software\\kx7mode Version 1.1.0: '$values'"
# The Event Log's source, with the file that holds its messages: its
# values go with that file's component, REG_EXPAND_SZ (#%) as the source's
# registration must be.
rows=$(msiinfo export "$msi" Registry | tail -n +4 | cut -f2- | tr -d '\r')
source_key='SYSTEM\CurrentControlSet\Services\EventLog\Application\kx7mode'
for row in $'EventMessageFile\t#%[#kx7modes.exe]' $'TypesSupported\t#7'; do
  grep -qxF $'2\t'"$source_key"$'\t'"$row"$'\tkx7modes.exe' <<<"$rows" ||
    fail "no event source row '$row' in the component kx7modes.exe: '$rows'"
done
[ "$(msiinfo export "$msi" Property | awk -F '\t' '$1 == "ALLUSERS" { print $2 }' | tr -d '\r')" = 1 ] ||
  fail "the package is not per-machine"
# The win32 package writes InstallDir in the 32-bit view, the win64 one in
# the 64-bit view (the component attribute 256).
attributes=$(msiinfo export "$msi" Component | awk -F '\t' '$1 == "InstallDir" { print $4 }' | tr -d '\r')
[ $(((attributes & 256) != 0)) = "$([ "$bits" = 64 ] && echo 1 || echo 0)" ] ||
  fail "the registry component of the win$bits package has attributes $attributes"

echo "msi tables of the win$bits package: as expected"
