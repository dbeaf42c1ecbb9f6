#!/usr/bin/env bash
# The package under Wine's msiexec, as a fleet tool runs it (/qn):
# - a package of the version before this one installs the programs, the
#   registry value and the task; this version's package upgrades it,
#   leaving one product and the task; the older package then refuses to
#   go over it;
# - a package of this version with another program replaces the release
#   and installs that program;
# - the Event Log's source names the installed kx7modes.exe;
# - /x leaves no program, registry key, event source or task, and keeps
#   the log files; a watcher of the installed programs that runs is ended
#   first, writing its last line;
# - an install in a folder of its own, upgraded without INSTALLDIR, stays
#   in that folder;
# - a failure after RemoveTask keeps the task, and one after a first
#   install's InstallTask leaves none (packages with a failing step
#   added): the rollback actions run the package's own copy of the
#   program, which Wine's rollback, removing the installed files first,
#   leaves in place;
# - a folder that someone made before the package: with a program of a
#   newer version under kx7modesw.exe's name, which Windows Installer
#   keeps, or open to everyone (chmod 777), the install fails and rolls
#   back, that program never runs, no task is left, and the task's log
#   says why in one line.
# Wine's msiexec applies no permission tables; check_msi.sh reads that row
# instead. Whatever fails, the trap leaves no product or task behind.
#
#   check_msi_wine.sh BUILD WINE_RECIPE PREFIX BITS SCRATCH
set -euo pipefail
build=$1 recipe=$2 prefix=$3 bits=$4 scratch=$5
root=$(cd "$(dirname "$0")/../.." && pwd)
wine_run() { "$recipe" "$prefix" "$bits" run wine "$@"; }
fail() { echo "msi: $*" >&2; exit 1; }

version=$(sed -n 's/^project(kx7mode VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
IFS=. read -r major minor patch <<<"$version"
if [ "$patch" -gt 0 ]; then previous=$major.$minor.$((patch - 1))
elif [ "$minor" -gt 0 ]; then previous=$major.$((minor - 1)).0
else previous=$((major - 1)).0.0
fi

drive=$prefix/drive_c
folder=$drive/Program\ Files/kx7mode
custom=$drive/Kiosk\ Tools\ \&\ Co
premade=$drive/kx7
ran=$drive/planted-program-ran.txt
task=$drive/windows/system32/tasks/kx7mode
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
packages=(previous current changed failing-uninstall failing-install)
# KX7_PASS lets the failing packages' own removal through.
cleanup() {
  [ -z "${watcher:-}" ] || kill "$watcher" 2>/dev/null || true
  for package in "${packages[@]}"; do
    [ -f "$drive/$package.msi" ] && wine_run msiexec /x "C:\\$package.msi" /qn KX7_PASS=1 >/dev/null 2>&1
  done
  rm -rf "$folder" "$custom" "$premade" "$ran" "$task" "$drive"/installed-watch*.log
  for package in "${packages[@]}"; do rm -f "$drive/$package.msi"; done
}
trap cleanup EXIT

rm -rf "$scratch"
mkdir -p "$scratch/changed-build"
"$root/scripts/build-msi" "$build" "$bits" "$previous" "$scratch/previous.msi"
"$root/scripts/build-msi" "$build" "$bits" "$version" "$scratch/current.msi"
# Another kx7modes.exe of the same version: a byte more at its end.
cp "$build"/kx7mode.exe "$build"/kx7modes.exe "$build"/kx7modesw.exe "$scratch/changed-build/"
printf '\0' >>"$scratch/changed-build/kx7modes.exe"
"$root/scripts/build-msi" "$scratch/changed-build" "$bits" "$version" "$scratch/changed.msi"
# This version with a step that fails (cmd /c exit 1, deferred, as
# SYSTEM: 34 + 1024 + 2048) after RemoveTask.
cp "$scratch/current.msi" "$scratch/failing-uninstall.msi"
msibuild "$scratch/failing-uninstall.msi" -q "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('Fail', 3106, 'SystemFolder', '\"[SystemFolder]cmd.exe\" /c exit 1')"
msibuild "$scratch/failing-uninstall.msi" -q "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('Fail', 'REMOVE=\"ALL\" AND NOT KX7_PASS', 3450)"
# And one with that step after InstallTask.
cp "$scratch/current.msi" "$scratch/failing-install.msi"
msibuild "$scratch/failing-install.msi" -q "INSERT INTO CustomAction (Action, Type, Source, Target) VALUES ('Fail', 3106, 'SystemFolder', '\"[SystemFolder]cmd.exe\" /c exit 1')"
msibuild "$scratch/failing-install.msi" -q "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence) VALUES ('Fail', 'NOT REMOVE~=\"ALL\" AND NOT KX7_PASS', 4020)"
for package in "${packages[@]}"; do cp "$scratch/$package.msi" "$drive/"; done

product() { msiinfo export "$scratch/$1.msi" Property | awk -F '\t' '$1 == "ProductCode" { print $2 }' | tr -d '\r'; }
# The package's own registry view: the 64-bit one for the win64 package.
view=/reg:$bits
registered() { wine_run reg query "$@" "$view" >/dev/null 2>&1; }
display_version() {
  wine_run reg query "$uninstall\\$(product "$1")" /v DisplayVersion "$view" 2>/dev/null | tr -d '\r' | awk '/DisplayVersion/ { print $3 }'
}
install_dir() {
  wine_run reg query 'HKLM\Software\kx7mode' /v InstallDir "$view" | tr -d '\r' | sed -n 's/.*REG_SZ *//p'
}
# The event source's values, one line each, "NAME TYPE DATA".
event_source='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\kx7mode'
event_source_values() {
  wine_run reg query "$event_source" "$view" 2>/dev/null | tr -d '\r' |
    sed -nE 's/^ +(EventMessageFile|TypesSupported) +(REG_[A-Z_]+) +(.*)$/\1 \2 \3/p' || true
}
names_event_source() {  # WINDOWS_FOLDER CONTEXT
  [ "$(event_source_values)" = "EventMessageFile REG_EXPAND_SZ $1\kx7modes.exe
TypesSupported REG_DWORD 0x7" ] || fail "the event source is '$(event_source_values)' ($2)"
}
installed_in() {
  for program in kx7mode.exe kx7modes.exe kx7modesw.exe; do
    [ -f "$1/$program" ] || fail "no $program in $1 ($2)"
  done
  [ -d "$1/log/system" ] || fail "no log folder in $1 ($2)"
  [ -f "$task" ] || fail "no task ($2)"
}
# After /x: no program, key, task or entry; the log files stay.
uninstalled() {
  [ -z "$(find "$1" -type f ! -path "$1/log/*" 2>/dev/null)" ] ||
    fail "files are left after the uninstall ($2): $(find "$1" -type f ! -path "$1/log/*")"
  [ ! -e "$task" ] || fail "the task is left after the uninstall ($2)"
  ! registered 'HKLM\Software\kx7mode' || fail "HKLM\\Software\\kx7mode is left after the uninstall ($2)"
  ! registered "$event_source" || fail "the event source is left after the uninstall ($2)"
  ! registered "$uninstall\\$(product "$3")" || fail "Apps & features still shows kx7mode ($2)"
}
[ ! -e "$folder" ] && [ ! -e "$task" ] || fail "the prefix holds kx7mode already"
# The deploy scenarios' runs leave a value of their own behind.
wine_run reg delete 'HKLM\Software\kx7mode' /f "$view" >/dev/null 2>&1 || true
wine_run reg delete "$event_source" /f "$view" >/dev/null 2>&1 || true

wine_run msiexec /i 'C:\previous.msi' /qn || fail "the $previous package did not install"
installed_in "$folder" "$previous"
[ "$(install_dir)" = 'C:\Program Files\kx7mode\' ] || fail "InstallDir is '$(install_dir)'"
names_event_source 'C:\Program Files\kx7mode' "$previous"
[ "$(display_version previous)" = "$previous" ] || fail "Apps & features does not show $previous"
entry=$(wine_run reg query "$uninstall\\$(product previous)" "$view" | tr -d '\r')
grep -q 'DisplayName *REG_SZ *kx7mode$' <<<"$entry" && grep -q 'Publisher *REG_SZ *The kx7mode developers$' <<<"$entry" ||
  fail "Apps & features shows: $entry"
grep -q ' task install: registered the task' "$folder/log/system/kx7modes.log" ||
  fail "the install's task action logged nothing"

wine_run msiexec /i 'C:\current.msi' /qn || fail "the $version package did not upgrade $previous"
[ "$(display_version current)" = "$version" ] || fail "Apps & features does not show $version"
! registered "$uninstall\\$(product previous)" || fail "$previous is still registered after the upgrade"
installed_in "$folder" "the upgrade to $version"

if wine_run msiexec /i 'C:\previous.msi' /qn; then
  fail "the $previous package installed over $version"
fi
[ "$(display_version current)" = "$version" ] || fail "the refused downgrade changed the installed version"

wine_run msiexec /i 'C:\changed.msi' /qn || fail "the package with another kx7modes.exe did not install"
cmp "$scratch/changed-build/kx7modes.exe" "$folder/kx7modes.exe" || fail "the release's kx7modes.exe stays"
! registered "$uninstall\\$(product current)" || fail "the release is still registered beside the other package"
installed_in "$folder" "the package with another kx7modes.exe"

# A watcher of the installed programs runs, its start's pass waiting for a
# display library that is not there: the uninstall ends it, and takes
# every program.
watcher=
start_installed_watcher() {
  wine_run 'C:\Program Files\kx7mode\kx7modes.exe' watch --log 'C:\installed-watch.log' >/dev/null 2>&1 &
  watcher=$!
  local deadline=$((SECONDS + 30))
  until wine_run 'C:\Program Files\kx7mode\kx7modes.exe' watch --status >/dev/null 2>&1; do
    kill -0 "$watcher" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.5
  done
}
start_installed_watcher || start_installed_watcher || fail "the installed watcher did not start"
wine_run msiexec /x 'C:\changed.msi' /qn || fail "the $version package did not uninstall"
deadline=$((SECONDS + 20))
while kill -0 "$watcher" 2>/dev/null; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the watcher still runs after the uninstall"
  sleep 0.5
done
wait "$watcher" || fail "the watcher the uninstall stopped ended with $?"
watcher=
grep -q ' watch: ended on watch --stop, status 0' "$drive"/installed-watch*.log ||
  fail "the watcher wrote no last line: $(cat "$drive"/installed-watch*.log)"
uninstalled "$folder" "from Program Files" changed
[ -f "$folder/log/system/kx7modes.log" ] || fail "the uninstall took the log away"
rm -rf "$folder"

wine_run msiexec /i 'C:\previous.msi' /qn 'INSTALLDIR=C:\Kiosk Tools & Co\' ||
  fail "the $previous package did not install in a folder of its own"
wine_run msiexec /i 'C:\current.msi' /qn || fail "the $version package did not upgrade $previous in its folder"
installed_in "$custom" "an upgrade in a folder of its own"
[ ! -e "$folder" ] || fail "the upgrade moved to Program Files"
[ "$(install_dir)" = 'C:\Kiosk Tools & Co\' ] || fail "InstallDir is '$(install_dir)' after the upgrade"
names_event_source 'C:\Kiosk Tools & Co' "an upgrade in a folder of its own"
wine_run msiexec /x 'C:\current.msi' /qn || fail "the $version package did not uninstall from its folder"
uninstalled "$custom" "from a folder of its own" current
rm -rf "$custom"

wine_run msiexec /i 'C:\failing-uninstall.msi' /qn || fail "the package failing after RemoveTask did not install"
if wine_run msiexec /x 'C:\failing-uninstall.msi' /qn; then
  fail "the package failing after RemoveTask uninstalled"
fi
[ -f "$task" ] || fail "a failure after RemoveTask lost the task"
grep -q ' task remove: removed the task' "$folder/log/system/kx7modes.log" || fail "RemoveTask did not run"
wine_run msiexec /x 'C:\failing-uninstall.msi' /qn KX7_PASS=1 || fail "the package failing after RemoveTask did not go"
rm -rf "$folder"
if wine_run msiexec /i 'C:\failing-install.msi' /qn; then
  fail "the package failing after InstallTask installed"
fi
[ ! -e "$task" ] || fail "a failure after a first install's InstallTask left the task"
grep -q ' task remove: removed the task' "$folder/log/system/kx7modes.log" || fail "UndoInstallTask did not run"
! registered "$uninstall\\$(product failing-install)" || fail "the failed install is registered"
rm -rf "$folder"

# The folder made first: its programs are not the package's, or everyone
# may change it. Wine applies no permission rows, so a folder open to
# everyone stays so.
premade_case() {  # WHAT REFUSAL: after the folder is made as WHAT says
  local what=$1 refusal=$2
  [ ! -e "$ran" ] || fail "$ran is there before the install"
  if wine_run msiexec /i 'C:\current.msi' /qn 'INSTALLDIR=C:\kx7\'; then
    fail "the package installed in a folder made first ($what)"
  fi
  [ ! -e "$ran" ] || fail "a program someone put in the folder ran ($what): $(iconv -f UTF-16LE -t UTF-8 "$ran")"
  [ ! -e "$task" ] || fail "a task is registered for a folder made first ($what): $(tr -d '\0' <"$task")"
  ! registered 'HKLM\Software\kx7mode' || fail "the refused install recorded its folder ($what)"
  ! registered "$uninstall\\$(product current)" || fail "the refused install is registered ($what)"
  local log=$premade/log/system/kx7modes.log said
  said=$(grep ' task install: ' "$log" 2>/dev/null | tr -d '\r') || fail "the install's task action logged nothing ($what)"
  [ "$(wc -l <<<"$said")" = 1 ] && grep -qF "$refusal" <<<"$said" ||
    fail "the install's task action logged, not one line saying '$refusal' ($what): $said"
  rm -rf "$premade"
}
mkdir -p "$premade"
cp "$build/tests-wine/planted_program.exe" "$premade/kx7modesw.exe"
premade_case "a newer kx7modesw.exe in it" 'C:\kx7\kx7modesw.exe is not the package'"'"'s own: its SHA-256 is '
mkdir -p "$premade"
chmod 777 "$premade"
premade_case "open to everyone" 'C:\kx7 is not safe to run from '
echo "msi under Wine: $previous installed, upgraded to $version, downgrade refused, replaced by other programs," \
  "uninstalled, kept in its folder, rolled back, refused a folder made first"
