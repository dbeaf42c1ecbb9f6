@echo off
rem Remediation script for fleet tools that run batch files: puts the KX7
rem panel into its working mode, waiting up to a minute for a panel or
rem driver that is not ready yet. Exit 0 when the mode is set and read back,
rem 1 otherwise, with kx7modes' status in the last line: (status N). It runs the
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
rem The value names a folder; a path with or without its final backslash.
if not "%dir:~-1%"=="\" set "dir=%dir%\"
rem A full local path alone: "kx7\", "\kx7\" or "C:kx7\" would name a folder
rem of the current one, which the fleet tool chooses.
if not "%dir:~1,2%"==":\" goto partial
rem Outside a block: the folder may hold a ")", as "Program Files (x86)" does.
if exist "%dir%kx7modes.exe" goto run
echo kx7mode is not installed: no %dir%kx7modes.exe
exit /b 1

:partial
echo kx7mode's InstallDir is no full local path: %dir%
exit /b 1

:run
"%dir%kx7modes.exe" apply --wait 60 --log "%dir%log\system\kx7modes.log"
set status=%errorlevel%
echo (status %status%)
if "%status%"=="0" exit /b 0
exit /b 1

:installed
rem reg.exe and find.exe by their full path: cmd runs a program of the
rem current folder before the system's.
for /f "tokens=2,*" %%a in ('%SystemRoot%\System32\reg.exe query "HKLM\Software\kx7mode" /v InstallDir /reg:%1 2^>nul ^| %SystemRoot%\System32\find.exe "REG_SZ"') do set "dir=%%b"
goto :eof
