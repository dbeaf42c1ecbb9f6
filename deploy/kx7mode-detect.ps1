# Intune Remediations detection script: exit 0 when the KX7 panel is in its
# working mode (compliant), 1 otherwise (not in it, cannot tell, a crash, no
# program), which starts kx7mode-remediate.ps1. It runs the kx7modes.exe
# that the kx7mode package installed (HKLM\Software\kx7mode InstallDir, the
# 64-bit registry view first, as 32-bit PowerShell sees only the other),
# never one beside itself. As SYSTEM or as the user alike.
# Run it in 64-bit PowerShell where it can ("Run script in 64-bit
# PowerShell" Yes; a 32-bit host sees only the 32-bit registry view, which
# the lookup below also tries), and as SYSTEM ("Run this script using the
# logged-on credentials" No), whose runs log into log\system; as the user
# it gives the same answer, without that log.
$dir = $null
foreach ($view in '64', '32') {
    $line = & reg.exe query 'HKLM\Software\kx7mode' /v InstallDir "/reg:$view" 2>$null | Select-String 'REG_SZ'
    if ($line -and "$line" -match 'REG_SZ\s+(.+)$') { $dir = $Matches[1].Trim(); break }
}
if (-not $dir) { Write-Output 'kx7mode is not installed: no HKLM\Software\kx7mode InstallDir'; exit 1 }
$program = Join-Path $dir 'kx7modes.exe'
if (-not (Test-Path -LiteralPath $program -PathType Leaf)) { Write-Output "kx7mode is not installed: no $program"; exit 1 }
# A program that cannot start (AppLocker, WDAC, a damaged file) sets no
# exit code: it must not read as the 0 that reg.exe left.
$global:LASTEXITCODE = -1
try {
    $output = & $program check --log (Join-Path $dir 'log\system\kx7modes.log') 2>&1 | Out-String
} catch {
    Write-Output "kx7modes cannot start: $($_.Exception.Message)"
    exit 1
}
$status = $LASTEXITCODE
# Intune keeps the first 2,048 characters of the output.
$text = "$($output.Trim()) (status $status)"
Write-Output $text.Substring(0, [Math]::Min($text.Length, 2000))
if ($status -eq 0) { exit 0 }
exit 1
