@echo off
rem Remediation script for remediation-style fleet tools: puts the KX7 panel
rem into its working mode, waiting up to a minute for a panel or driver that
rem is not ready yet. Exit 0 when the mode is set and read back, 1 otherwise,
rem with kx7modes' status in the last line. kx7modes.exe stands beside it.
setlocal
set "logdir=%ProgramData%\kx7mode"
if not exist "%logdir%" mkdir "%logdir%"
"%~dp0kx7modes.exe" apply --wait 60 --log "%logdir%\kx7modes.log"
set status=%errorlevel%
if "%status%"=="0" exit /b 0
echo kx7modes apply ended with status %status%
exit /b 1
