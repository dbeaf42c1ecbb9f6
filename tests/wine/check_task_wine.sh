#!/usr/bin/env bash
# kx7modes task under Wine, in a copy as an administrator makes by hand:
# task show from the default folder writes deploy/kx7mode-task.xml byte for
# byte; task install makes the log folder and registers the task (Wine's
# Task Scheduler keeps the file of the task, not its triggers or action)
# and registers the Event Log's source for its kx7modes.exe, which task
# remove leaves, then asks Task Scheduler to start it in the user's
# session (Wine's RunEx is a stub: a warning, status 0); task remove removes the task, its --log keeping what it said, and, again,
# finds none (a task of another folder's programs is kept, which Wine
# cannot show: its Task Scheduler keeps no action's command); install and
# show write --match, --mode and --rotation into the watcher's arguments;
# and from a folder whose
# name XML must escape, task show writes a task that the schema takes;
# task install refuses a log folder that another user owns.
#
#   check_task_wine.sh BUILD WINE_RECIPE PREFIX BITS SCHEMA
set -euo pipefail
build=$1 recipe=$2 prefix=$3 bits=$4 schema=$5
root=$(cd "$(dirname "$0")/../.." && pwd)
wine_run() { "$recipe" "$prefix" "$bits" run wine "$@"; }
fail() { echo "task: $*" >&2; exit 1; }

drive=$prefix/drive_c
tasks=$drive/windows/system32/tasks
folder=$drive/Program\ Files/kx7mode
odd=$drive/R\&D\ Ω
event_source='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\kx7mode'
trap 'rm -rf "$folder" "$odd"; wine_run reg delete "$event_source" /f >/dev/null 2>&1 || true' EXIT
wine_run reg delete "$event_source" /f >/dev/null 2>&1 || true
rm -rf "$folder" "$odd" "$tasks/kx7mode"
mkdir -p "$folder" "$odd"
cp "$build/kx7modes.exe" "$folder/"
cp "$build/kx7modes.exe" "$odd/"
program='C:\Program Files\kx7mode\kx7modes.exe'

wine_run "$program" task show >"$prefix/shown-task.xml" || fail "task show failed"
cmp "$prefix/shown-task.xml" "$root/deploy/kx7mode-task.xml" || fail "task show differs from deploy/kx7mode-task.xml"

for round in first again; do
  wine_run "$program" task install || fail "task install ($round) failed"
  [ -f "$tasks/kx7mode" ] || fail "no task file after task install ($round)"
done
[ -d "$folder/log" ] || fail "task install made no log folder"
# Then install starts the task in each session with a user and no watcher.
# Wine lists no session (its WTSEnumerateSessionsW is a stub), so its own
# session 1 is the one; its RunEx is a stub too (E_NOTIMPL), which gives
# the warning that never fails an install. Its trace shows what the call
# was given: no parameters, TASK_RUN_USE_SESSION_ID (4), session 1 and no
# user (the session's own).
started=$({ KX7_WINEDEBUG=-all,fixme+taskschd "$recipe" "$prefix" "$bits" run wine "$program" task install 2>&1 >/dev/null; } |
  tr -d '\r') || fail "task install with a user's session ended with $?"
grep -qE '^[0-9a-f]+:fixme:taskschd:regtask_RunEx [0-9A-F]+,[0-9A-F]+ \{VT_EMPTY\},4,1,\(null\),[0-9A-F]+: stub$' <<<"$started" ||
  fail "task install did not ask RunEx for session 1 as its user: $started"
grep -qxF 'kx7modes: warning: cannot start the task \kx7mode in session 1: IRegisteredTask::RunEx failed with 0x80004001 (Not implemented.); its watcher starts at the next log-on, unlock or connect' <<<"$started" ||
  fail "task install did not warn of the start it could not make: $started"
event_source_values() {
  wine_run reg query "$event_source" 2>/dev/null | tr -d '\r' |
    sed -nE 's/^ +(EventMessageFile|TypesSupported) +(REG_[A-Z_]+) +(.*)$/\1 \2 \3/p' || true
}
registered_source='EventMessageFile REG_EXPAND_SZ C:\Program Files\kx7mode\kx7modes.exe
TypesSupported REG_DWORD 0x7'
[ "$(event_source_values)" = "$registered_source" ] ||
  fail "task install registered the event source as '$(event_source_values)'"
# For a machine without policy: the watcher's own --match, --mode and
# --rotation, in the task's arguments (Wine's Task Scheduler keeps no
# action, so task show writes what install registers).
wanted=(--match 'R&D "7"' --mode 1024x768@60 --rotation 0)
said=$(wine_run "$program" task install "${wanted[@]}" | tr -d '\r') || fail "task install ${wanted[*]} failed"
[ "$said" = 'registered the task \kx7mode: C:\Program Files\kx7mode\kx7modesw.exe watch --match "R&D \"7\"" --mode 1024x768@60 --rotation 0 at log-on, unlock, console connect and resume, logging in C:\Program Files\kx7mode\log' ] ||
  fail "task install ${wanted[*]} said '$said'"
wine_run "$program" task show "${wanted[@]}" >"$prefix/wanted-task.xml" || fail "task show ${wanted[*]} failed"
xmllint --noout --schema "$schema" "$prefix/wanted-task.xml" || fail "the task with ${wanted[*]} is not valid"
iconv -f UTF-16 -t UTF-8 "$prefix/wanted-task.xml" |
  grep -qF '<Arguments>watch --log "C:\Program Files\kx7mode\log\kx7modes.log" --match &quot;R&amp;D \&quot;7\&quot;&quot; --mode 1024x768@60 --rotation 0</Arguments>' ||
  fail "task show ${wanted[*]} does not write them into the arguments"

log='C:\Program Files\kx7mode\log\system\kx7modes.log'
[ "$(wine_run "$program" task remove --log "$log" | tr -d '\r')" = 'removed the task \kx7mode' ] ||
  fail "task remove said otherwise"
grep -qF $' task remove: removed the task \\kx7mode\r' "$folder/log/system/kx7modes.log" ||
  fail "the log does not keep what task remove said"
[ ! -e "$tasks/kx7mode" ] || fail "the task file is left after task remove"
[ "$(event_source_values)" = "$registered_source" ] || fail "task remove changed the event source"
[ "$(wine_run "$program" task remove | tr -d '\r')" = 'no task \kx7mode was registered' ] ||
  fail "a second task remove said otherwise"

wine_run 'C:\R&D Ω\kx7modes.exe' task show >"$prefix/odd-task.xml" || fail "task show in 'R&D Ω' failed"
xmllint --noout --schema "$schema" "$prefix/odd-task.xml" || fail "the task of 'R&D Ω' is not valid"
iconv -f UTF-16 -t UTF-8 "$prefix/odd-task.xml" | grep -qF '<Command>"C:\R&amp;D Ω\kx7modesw.exe"</Command>' ||
  fail "the task of 'R&D Ω' does not run its kx7modesw.exe"

# The names opened with FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
# as the trace escapes them: the system directory, for its owner, then the
# chain from the volume root down.
opened=$(KX7_WINEDEBUG=+file "$recipe" "$prefix" "$bits" run wine "$program" task show 2>&1 >/dev/null |
  sed -n 's/.*trace:file:CreateFileW L"\(.*\)" .* attributes 0x2200000$/\1/p' | tr '\n' '|')
expected='C:\\windows\\system32|C:\\|C:\\Program Files|C:\\Program Files\\kx7mode|C:\\Program Files\\kx7mode\\kx7modes.exe|'
[ "$opened" = "$expected" ] || fail "the trust check opened '$opened'"
# A log folder that someone else made first (another Unix user's reads as
# ANONYMOUS LOGON's): install refuses it and registers nothing.
chown 4242 "$folder/log"
status=0
said=$(wine_run "$program" task install 2>&1 | tr -d '\r') || status=$?
[ "$status" = 255 ] || fail "task install with a foreign log folder exited $status: $said"
[ "$said" = 'kx7modes: cannot prepare the log folder C:\Program Files\kx7mode\log: it exists and is owned by S-1-5-7, not SYSTEM, the administrators or you' ] ||
  fail "task install with a foreign log folder said '$said'"
[ ! -e "$tasks/kx7mode" ] || fail "a task was registered beside a foreign log folder"
echo "task show, install and remove: as expected"
