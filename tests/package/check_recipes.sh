#!/usr/bin/env bash
# The fleet recipes' twins read side by side, for what no run here can
# show of the PowerShell ones (no PowerShell on this machine) and what the
# batch ones' runs under Wine do not tell apart: the arguments each gives
# kx7modes, the registry views it tries in order, its refusals and exit
# mapping (0 only for status 0, 1 for everything else), the tools it runs,
# and the PowerShell pair's trust check against the program's own rule.
#
#   check_recipes.sh DEPLOY   (the rule is read from DEPLOY/../src)
set -euo pipefail
deploy=$1
rule=$(dirname "$deploy")/src/rules/object_security.cpp
fail() { echo "recipes: $*" >&2; exit 1; }
has_line() { grep -qxF -- "$2" "$deploy/$1" || fail "$1 has no line: $2"; }

# The batch pair as cmd reads labels, goto and call reliably: every line
# ending in CRLF. The rest reads the lines without their CR.
for recipe in kx7mode-detect kx7mode-remediate; do
  ! grep -qv $'\r$' "$deploy/$recipe.cmd" && [ "$(tail -c 1 "$deploy/$recipe.cmd" | od -An -tx1)" = ' 0a' ] ||
    fail "$recipe.cmd has a line that does not end in CRLF"
done
lines=$(mktemp -d)
trap 'rm -rf "$lines"' EXIT
for file in "$deploy"/kx7mode-*.cmd "$deploy"/kx7mode-*.ps1; do
  tr -d '\r' <"$file" >"$lines/${file##*/}"
done
deploy=$lines

# recipe, and its arguments before the log
table=(
  "kx7mode-detect|check"
  "kx7mode-remediate|apply --wait 60"
)
for row in "${table[@]}"; do
  recipe=${row%%|*} arguments=${row#*|}
  has_line "$recipe.cmd" "\"%dir%kx7modes.exe\" $arguments --log \"%dir%log\\system\\kx7modes.log\""
  has_line "$recipe.cmd" 'call :installed 64'
  has_line "$recipe.cmd" 'if not defined dir call :installed 32'
  grep -qF '/reg:%1 ' "$deploy/$recipe.cmd" || fail "$recipe.cmd does not query the view it is given"

  has_line "$recipe.ps1" "\$log = Join-Path \$dir 'log\\system\\kx7modes.log'"
  has_line "$recipe.ps1" "    \$run = Invoke-Program \$program \"$arguments --log \`\"\$log\`\"\""
  has_line "$recipe.ps1" "foreach (\$view in '64', '32') {"
  grep -qF '"/reg:$view"' "$deploy/$recipe.ps1" || fail "$recipe.ps1 does not query the view of the loop"
  has_line "$recipe.ps1" '$status = $run.Status'
  # In Windows PowerShell 5.1, 2>&1 makes each line of standard error an
  # error record: the program's pipes are read as they are.
  ! grep -vE '^[[:space:]]*#' "$deploy/$recipe.ps1" | grep -qF '2>&1' || fail "$recipe.ps1 reads a stream through 2>&1"
  for twin in cmd ps1; do
    if [ $twin = cmd ]; then mapping='if "%status%"=="0" exit /b 0' otherwise='exit /b 1'
    else mapping='if ($status -eq 0) { exit 0 }' otherwise='exit 1'
    fi
    next=$(awk -v line="$mapping" 'found && $0 != "" { print; exit } $0 == line { found = 1 }' "$deploy/$recipe.$twin")
    [ "$next" = "$otherwise" ] || fail "$recipe.$twin does not exit 1 for every other status: '$next'"
  done
done
# A program that cannot start is exit 1 with its error, not reg.exe's 0.
for recipe in kx7mode-detect kx7mode-remediate; do
  sed -n '/^} catch {$/,/^}$/p' "$deploy/$recipe.ps1" | grep -qF '    exit 1' || fail "$recipe.ps1 does not exit 1 when kx7modes cannot start"
done
# Each pair is the same code but for the arguments it gives kx7modes: what
# one recipe guards against, its partner guards against too.
code() {  # the lines that are not comments, the run's arguments as ARGS
  grep -vE '^[[:space:]]*(#|rem |@echo off$)' "$deploy/$1" | sed "s/\([ \"]\)${2:-ARGS} --log /\1ARGS --log /"
}
for twin in cmd ps1; do
  diff <(code "kx7mode-detect.$twin" check) <(code "kx7mode-remediate.$twin" 'apply --wait 60') >&2 ||
    fail "kx7mode-detect.$twin and kx7mode-remediate.$twin differ in more than their arguments"
done

for recipe in kx7mode-detect kx7mode-remediate; do
  # Every way out is the failure exit but the one for status 0: a bare exit
  # keeps the status of the command before, 0 after a test that failed,
  # which reads as compliant.
  for twin in cmd ps1; do
    if [ $twin = cmd ]; then mapping='if "%status%"=="0" exit /b 0' failure='exit /b 1'
    else mapping='if ($status -eq 0) { exit 0 }' failure='exit 1'
    fi
    ways=$(code "$recipe.$twin" | grep -vxF -- "$mapping" | grep -oE '\bexit( +/b)?( +[^ ;}]+)?' | sort -u)
    [ "$ways" = "$failure" ] || fail "$recipe.$twin leaves by $(tr '\n' ',' <<<"$ways") besides '$mapping'"
  done
  # The same refusals, in the same words, each ending the run.
  refusals=(
    'kx7mode is not installed: no HKLM\Software\kx7mode InstallDir'
    "kx7mode's InstallDir is no full local path: "
    'kx7mode is not installed: no '
  )
  for words in "${refusals[@]}"; do
    awk -v words="echo $words" '{ sub(/^ +/, "") } index($0, words) == 1 { found = 1; getline; sub(/^ +/, ""); if ($0 != "exit /b 1") bad = 1 }
      END { exit bad || !found }' "$deploy/$recipe.cmd" || fail "$recipe.cmd does not refuse with exit 1: $words"
    awk -v words="$words" '(index($0, "Write-Output \047" words) || index($0, "Write-Output \"" words)) { found = 1; if ($0 !~ /; exit 1 }$/) bad = 1 }
      END { exit bad || !found }' "$deploy/$recipe.ps1" || fail "$recipe.ps1 does not refuse with exit 1: $words"
  done
  # The system's tools by their full path alone: cmd runs one of its current
  # folder first, PowerShell one of PATH.
  for twin in cmd ps1; do
    bare=$(code "$recipe.$twin" | sed -e 's#%SystemRoot%\\System32\\\(reg\|find\)\.exe##g' \
      -e "s#^\$reg = Join-Path \$system32 'reg.exe'\$##" -e 's#/reg:##g; s#\$reg\b##g' |
      grep -iE '(^|[^[:alnum:]_])(reg|find)([^[:alnum:]_:]|$)' || true)
    [ -z "$bare" ] || fail "$recipe.$twin runs a tool by its bare name: $bare"
  done
done
has_line kx7mode-detect.ps1 "\$system32 = Join-Path \$env:SystemRoot 'System32'"
has_line kx7mode-detect.ps1 '$reg = Join-Path $system32 '"'"'reg.exe'"'"

# The PowerShell pair checks the chain by kx7modes' own rule before the
# run (its programs check it again, but by then the program that checks is
# the one that runs): the same trusted and harmless SIDs, allow entries and
# rights as src/rules/object_security.cpp.
sids_of() {  # FILE FIRST-LINE LAST-LINE: the SIDs between them, sorted
  sed -n "/^$2\$/,/^$3\$/p" "$1" | grep -oE 'S-1-[0-9-]*[0-9]' | sort
}
same() {  # WHAT CPP PS1
  [ -n "$2" ] || fail "no $1 read from $rule"
  [ "$2" = "$3" ] || fail "kx7mode-detect.ps1's $1 are not kx7modes': $(tr '\n' ' ' <<<"$3") for $(tr '\n' ' ' <<<"$2")"
}
ps1=$deploy/kx7mode-detect.ps1
same 'trusted SIDs' "$(sids_of "$rule" 'const char \*const kTrustedSids\[\] = {' '};')" "$(sids_of "$ps1" '\$trusted = @(' ')')"
same 'harmless SIDs' "$(sids_of "$rule" 'const char \*const kHarmlessSids\[\] = {' '};')" "$(sids_of "$ps1" '\$harmless = @(' ')')"
same 'allow types' "$(sed -n '/^bool Allows(/,/^}/p' "$rule" | grep -oE '0x[0-9A-F]+')" \
  "$(grep -oE -- '-notin 0x[0-9A-F]+(, 0x[0-9A-F]+)*' "$ps1" | grep -oE '0x[0-9A-F]+')"
same 'rights' "$(sed -nE 's/^ *\{(0x[0-9A-F]+)UL, "([A-Z_]+)", (true|false)\},.*/\1 \2 \3/p' "$rule")" \
  "$(sed -nE "s/^ *@\{ Mask = (0x[0-9A-F]+); Name = '([A-Z_]+)'; Above = \\\$(true|false) \}\$/\1 \2 \3/p" "$ps1")"
check='    $untrusted = Get-UntrustedChainLine $dir $program'
has_line kx7mode-detect.ps1 "$check"
has_line kx7mode-detect.ps1 'if ($untrusted) { Write-Output $untrusted; exit 1 }'
[ "$(grep -nxF -- "$check" "$ps1" | cut -d: -f1)" -lt "$(grep -n '^    $run = Invoke-Program $program ' "$ps1" | cut -d: -f1)" ] ||
  fail "kx7mode-detect.ps1 runs kx7modes before it checks the chain"
echo "recipes: the twins give the same arguments, views, refusals, tools, trust rule and exit mapping; CRLF batch files"
