@echo off
rem Remediation script for fleet tools that run batch files: puts the KX7
rem panel into its working mode, waiting up to a minute for a panel or
rem driver that is not ready yet. Exit 0 when the mode is set and read back,
rem 1 otherwise, with kx7modes' status in the last line. It runs the
rem kx7modes.exe that the kx7mode package installed (HKLM\Software\kx7mode
rem InstallDir, the 64-bit registry view first), never one beside itself.
setlocal
set "dir="
call :installed 64
if not defined dir call :installed 32
if not defined dir (
  echo kx7mode is not installed: no HKLM\Software\kx7mode InstallDir
  exit /b 1
)
"%dir%kx7modes.exe" apply --wait 60 --log "%dir%log\system\kx7modes.log"
set status=%errorlevel%
if "%status%"=="0" exit /b 0
echo kx7modes apply ended with status %status%
exit /b 1

:installed
for /f "tokens=2,*" %%a in ('reg query "HKLM\Software\kx7mode" /v InstallDir /reg:%1 2^>nul ^| find "REG_SZ"') do set "dir=%%b"
exit /b 0
