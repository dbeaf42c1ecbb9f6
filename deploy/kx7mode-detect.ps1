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

# The rule kx7modes applies itself before a privileged run, applied first
# here: run as SYSTEM, the program it would check is already the one that
# runs. Trusted are SYSTEM, the administrators, TrustedInstaller and the
# owner of the system directory, who can replace what every privileged
# process loads already; nobody else may change the program or its folder,
# or rename, delete or re-permission a folder above.
$trusted = @(
    'S-1-5-18'      # SYSTEM
    'S-1-5-32-544'  # the administrators
    'S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464'  # TrustedInstaller
)
# The creator's entries (for what is made below) and the owner's, who is
# trusted already: neither gives anyone else a right here.
$harmless = @(
    'S-1-3-0'  # CREATOR OWNER
    'S-1-3-1'  # CREATOR GROUP
    'S-1-3-4'  # OWNER RIGHTS
)
# Every right that lets someone else change what runs; Above: one that
# matters on a folder above the program's too.
$rights = @(
    @{ Mask = 0x00000002; Name = 'FILE_WRITE_DATA'; Above = $false }
    @{ Mask = 0x00000004; Name = 'FILE_APPEND_DATA'; Above = $false }
    @{ Mask = 0x00000010; Name = 'FILE_WRITE_EA'; Above = $false }
    @{ Mask = 0x00000100; Name = 'FILE_WRITE_ATTRIBUTES'; Above = $false }
    @{ Mask = 0x00000040; Name = 'FILE_DELETE_CHILD'; Above = $true }
    @{ Mask = 0x00010000; Name = 'DELETE'; Above = $true }
    @{ Mask = 0x00040000; Name = 'WRITE_DAC'; Above = $true }
    @{ Mask = 0x00080000; Name = 'WRITE_OWNER'; Above = $true }
)

# A SID with its account name where Windows knows it: Everyone (S-1-1-0).
function Get-Account($Sid) {
    if ($null -eq $Sid) { return 'nobody' }
    try { return "$($Sid.Translate([System.Security.Principal.NTAccount]).Value) ($($Sid.Value))" } catch { return $Sid.Value }
}

# Why the file or folder at Path cannot be trusted; empty when it can.
function Get-UntrustedBecause([string]$Path, [bool]$Above) {
    if (((Get-Item -LiteralPath $Path -Force -ErrorAction Stop).Attributes -band [System.IO.FileAttributes]::ReparsePoint) -ne 0) {
        return 'it is a link (a reparse point)'
    }
    # The descriptor as Windows holds it: the access rules that Get-Acl
    # gives leave callback entries out.
    $binary = (Get-Acl -LiteralPath $Path -ErrorAction Stop).GetSecurityDescriptorBinaryForm()
    $security = [System.Security.AccessControl.RawSecurityDescriptor]::new($binary, 0)
    if (($null -eq $security.Owner) -or ($trusted -notcontains $security.Owner.Value)) {
        return "it is owned by $(Get-Account $security.Owner), not SYSTEM, the administrators, TrustedInstaller or the system directory's owner"
    }
    if ($null -eq $security.DiscretionaryAcl) { return 'it has no DACL: everyone may change it' }
    foreach ($entry in $security.DiscretionaryAcl) {
        # Allow entries alone (plain, object, callback, callback object),
        # and none that applies only to what is made below.
        if (([int]$entry.AceType -notin 0x0, 0x5, 0x9, 0xB) -or (([int]$entry.AceFlags -band 0x08) -ne 0)) { continue }
        $sid = $entry.SecurityIdentifier.Value
        if (($trusted -contains $sid) -or ($harmless -contains $sid)) { continue }
        # GENERIC_WRITE and GENERIC_ALL as they map for files; the other
        # generic rights map to none that matters here.
        $mask = $entry.AccessMask
        if (($mask -band 0x40000000) -ne 0) { $mask = $mask -bor 0x120116 }
        if (($mask -band 0x10000000) -ne 0) { $mask = $mask -bor 0x1F01FF }
        foreach ($right in $rights) {
            if ((($mask -band $right.Mask) -ne 0) -and ($right.Above -or -not $Above)) {
                return "$(Get-Account $entry.SecurityIdentifier) may $($right.Name)"
            }
        }
    }
    return ''
}

# The first of the program's folder, the program and each folder above it
# up to the root that cannot be trusted, as the line that says why; empty
# when all can.
function Get-UntrustedChainLine([string]$Folder, [string]$Program) {
    $chain = @(@{ Path = $Folder; Above = $false }, @{ Path = $Program; Above = $false })
    for ($parent = (Get-Item -LiteralPath $Folder -Force -ErrorAction Stop).Parent; $null -ne $parent; $parent = $parent.Parent) {
        $chain += @{ Path = $parent.FullName; Above = $true }
    }
    foreach ($object in $chain) {
        $because = Get-UntrustedBecause $object.Path $object.Above
        if ($because) { return "$($object.Path) is not safe to run from as SYSTEM: $because" }
    }
    return ''
}

# The program's standard output and error, read from its own pipes, and
# its exit status: in Windows PowerShell 5.1, 2>&1 would turn each line of
# standard error into an error record, whose text is not the line and which
# a stricter $ErrorActionPreference makes fatal.
function Invoke-Program([string]$Path, [string]$Arguments) {
    $start = New-Object System.Diagnostics.ProcessStartInfo -ArgumentList $Path, $Arguments
    $start.UseShellExecute = $false
    $start.RedirectStandardOutput = $true
    $start.RedirectStandardError = $true
    $start.WorkingDirectory = $system32  # not the folder the fleet tool chose
    $process = [System.Diagnostics.Process]::Start($start)
    # Both at once: a pipe nobody reads would stop the program once full.
    $errors = $process.StandardError.ReadToEndAsync()
    $output = $process.StandardOutput.ReadToEnd()
    $process.WaitForExit()
    return @{ Status = $process.ExitCode; Text = $output + $errors.Result }
}

$system32 = Join-Path $env:SystemRoot 'System32'
$dir = $null
# reg.exe by its full path: a program of the current folder, or of PATH,
# is not the system's. The 32-bit one, where a 32-bit host finds it, reads
# the 64-bit view too.
$reg = Join-Path $system32 'reg.exe'
foreach ($view in '64', '32') {
    $line = & $reg query 'HKLM\Software\kx7mode' /v InstallDir "/reg:$view" 2>$null | Select-String 'REG_SZ'
    if ($line -and "$line" -match 'REG_SZ\s+(.+)$') { $dir = $Matches[1].Trim(); break }
}
if (-not $dir) { Write-Output 'kx7mode is not installed: no HKLM\Software\kx7mode InstallDir'; exit 1 }
# A full local path alone: a relative one names a folder of the current
# one, which the fleet tool chooses.
if ($dir -notmatch '^[A-Za-z]:\\') { Write-Output "kx7mode's InstallDir is no full local path: $dir"; exit 1 }
$program = Join-Path $dir 'kx7modes.exe'
if (-not (Test-Path -LiteralPath $program -PathType Leaf)) { Write-Output "kx7mode is not installed: no $program"; exit 1 }
# Whoever owns the system directory (on Windows TrustedInstaller) is
# trusted already, as read here, on this machine.
try {
    $trusted += (Get-Acl -LiteralPath $system32 -ErrorAction Stop).GetOwner([System.Security.Principal.SecurityIdentifier]).Value
    $untrusted = Get-UntrustedChainLine $dir $program
} catch {
    $untrusted = "kx7mode's folder cannot be checked: $($_.Exception.Message)"
}
if ($untrusted) { Write-Output $untrusted; exit 1 }
$log = Join-Path $dir 'log\system\kx7modes.log'
try {
    $run = Invoke-Program $program "check --log `"$log`""
} catch {
    # AppLocker, WDAC, a damaged file: no status of its own.
    Write-Output "kx7modes cannot start: $($_.Exception.GetBaseException().Message)"
    exit 1
}
$status = $run.Status
# Intune keeps the first 2,048 characters of the output.
$text = "$($run.Text.Trim()) (status $status)"
Write-Output $text.Substring(0, [Math]::Min($text.Length, 2000))
if ($status -eq 0) { exit 0 }
exit 1
