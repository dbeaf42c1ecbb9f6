#!/usr/bin/env bash
# The fleet recipes' twins read side by side, for what no run here can
# show of the PowerShell ones (no PowerShell on this machine) and what the
# batch ones' runs under Wine do not tell apart: the arguments each gives
# kx7modes, the registry views it tries in order, and its exit mapping
# (0 only for status 0, 1 for everything else).
#
#   check_recipes.sh DEPLOY
set -euo pipefail
deploy=$1
fail() { echo "recipes: $*" >&2; exit 1; }
has_line() { grep -qxF -- "$2" "$deploy/$1" || fail "$1 has no line: $2"; }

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

  has_line "$recipe.ps1" "    \$output = & \$program $arguments --log (Join-Path \$dir 'log\\system\\kx7modes.log') 2>&1 | Out-String"
  has_line "$recipe.ps1" "foreach (\$view in '64', '32') {"
  grep -qF '"/reg:$view"' "$deploy/$recipe.ps1" || fail "$recipe.ps1 does not query the view of the loop"
  has_line "$recipe.ps1" '$global:LASTEXITCODE = -1'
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
echo "recipes: the twins give the same arguments, views and exit mapping"
