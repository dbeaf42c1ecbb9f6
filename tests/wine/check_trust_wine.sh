#!/usr/bin/env bash
# The trust check under Wine, which derives a file's owner and DACL from its
# Unix owner and mode bits: a folder of another Unix user (chown nobody)
# reads as owned by ANONYMOUS LOGON, a world-writable one (chmod o+w) lets
# Everyone change it, and what the user running Wine owns is the system
# directory's owner's, which is trusted. task install is refused, with the
# line that names the object, and registers and makes nothing, for each of
# these on the program's folder, on one program and on a folder above, and
# for C:\link\kx7 where C:\link is a link to C:\real; and a SYSTEM run in
# session 0 (the test-only build) from a world-writable folder starts no
# run in the console session: status 8, with the line.
#
#   check_trust_wine.sh BUILD WINE_RECIPE PREFIX BITS
set -euo pipefail
build=$1 recipe=$2 prefix=$3 bits=$4
wine_run() { "$recipe" "$prefix" "$bits" run wine "$@"; }
fail() { echo "trust: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || fail "chown to another user needs root"

drive=$prefix/drive_c
tasks=$drive/windows/system32/tasks
made=(trust-open trust-theirs trust-program trust-above-open trust-above-theirs trust-real trust-link trust-session)
trap 'for name in "${made[@]}"; do rm -rf "${drive:?}/$name"; done' EXIT
for name in "${made[@]}"; do rm -rf "${drive:?}/$name"; done
rm -f "$tasks/kx7mode"

# FOLDER (under drive_c) with kx7modes.exe in it.
program_in() {
  mkdir -p "$drive/$1"
  cp "$build/kx7modes.exe" "$drive/$1/"
}
program_in trust-open && chmod o+w "$drive/trust-open"
program_in trust-theirs && chown nobody "$drive/trust-theirs"
program_in trust-program && chmod o+w "$drive/trust-program/kx7modes.exe"
program_in trust-above-open/kx7 && chmod o+w "$drive/trust-above-open"
program_in trust-above-theirs/kx7 && chown nobody "$drive/trust-above-theirs"
program_in trust-real/kx7 && ln -s trust-real "$drive/trust-link"

theirs='it is owned by NT AUTHORITY\ANONYMOUS LOGON (S-1-5-7), not SYSTEM, the administrators, TrustedInstaller or the owner of the system directory'
unsafe='is not safe to run from as SYSTEM or an administrator'
# The program's folder, what the line names, and why.
refusals=(
  'C:\trust-open|C:\trust-open|Everyone (S-1-1-0) may FILE_WRITE_DATA'
  "C:\\trust-theirs|C:\\trust-theirs|$theirs"
  'C:\trust-program|C:\trust-program\kx7modes.exe|Everyone (S-1-1-0) may FILE_WRITE_DATA'
  'C:\trust-above-open\kx7|C:\trust-above-open|Everyone (S-1-1-0) may FILE_DELETE_CHILD'
  "C:\\trust-above-theirs\\kx7|C:\\trust-above-theirs|$theirs"
  'C:\trust-link\kx7|C:\trust-link|it leads to C:\trust-real, through a junction or link'
)
for refusal in "${refusals[@]}"; do
  IFS='|' read -r folder named because <<<"$refusal"
  status=0
  said=$(wine_run "$folder\\kx7modes.exe" task install 2>&1 >/dev/null | tr -d '\r') || status=$?
  [ "$status" = 255 ] || fail "task install from $folder ended with $status"
  [ "$said" = "kx7modes: $named $unsafe: $because" ] || fail "task install from $folder said '$said'"
  [ ! -e "$tasks/kx7mode" ] || fail "task install from $folder registered the task"
  unix=$drive/${folder#C:\\}
  [ ! -e "${unix//\\//}/log" ] || fail "task install from $folder made its log folder"
done

# The test-only build plays SYSTEM in session 0 while session-test.txt says
# 0, and writes 1 there when it starts the console run.
session=$drive/trust-session
mkdir -p "$session"
cp "$build/tests-wine/kx7modes_session_test.exe" "$session/"
printf 0 >"$session/session-test.txt"
chmod o+w "$session"
status=0
said=$(wine_run 'C:\trust-session\kx7modes_session_test.exe' apply --wait 30 | tr -d '\r') || status=$?
[ "$status" = 8 ] || fail "the SYSTEM run from C:\\trust-session ended with $status"
[ "$said" = "not in the console session (session 0, console session 1): the run there is not started: C:\\trust-session $unsafe: Everyone (S-1-1-0) may FILE_WRITE_DATA" ] ||
  fail "the SYSTEM run from C:\\trust-session said '$said'"
[ "$(cat "$session/session-test.txt")" = 0 ] || fail "the SYSTEM run from C:\\trust-session started a console run"
echo "task install and the console run refused from each untrusted chain"
