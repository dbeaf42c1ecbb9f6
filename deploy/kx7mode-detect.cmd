@echo off
rem Detection script for fleet tools that run batch files: exit 0 when the
rem KX7 panel is in its working mode (compliant, nothing to do), 1 otherwise,
rem which starts kx7mode-remediate.cmd. It runs the kx7modes.exe that the
rem kx7mode package installed (HKLM\Software\kx7mode InstallDir, the 64-bit
rem registry view first), never one beside itself: fleet tools run scripts
rem from a cache folder. As SYSTEM or as the user alike.
setlocal
set "dir="
call :installed 64
if not defined dir call :installed 32
if not defined dir (
  echo kx7mode is not installed: no HKLM\Software\kx7mode InstallDir
  exit /b 1
)
"%dir%kx7modes.exe" check --log "%dir%log\system\kx7modes.log"
rem Any status but 0 is not compliant: a crash's negative code and a missing
rem program's 9009 too, which "if errorlevel 1" would let pass.
if %errorlevel% neq 0 exit /b 1
exit /b 0

:installed
for /f "tokens=2,*" %%a in ('reg query "HKLM\Software\kx7mode" /v InstallDir /reg:%1 2^>nul ^| find "REG_SZ"') do set "dir=%%b"
exit /b 0
