@echo off
rem Detection script for remediation-style fleet tools: exit 0 when the KX7
rem panel is in its working mode (compliant, nothing to do), 1 otherwise,
rem which starts kx7mode-remediate.cmd. kx7modes.exe stands beside it.
setlocal
set "logdir=%ProgramData%\kx7mode"
if not exist "%logdir%" mkdir "%logdir%"
"%~dp0kx7modes.exe" check --log "%logdir%\kx7modes.log"
rem Any status but 0 is not compliant: a crash's negative code and a missing
rem program's 9009 too, which "if errorlevel 1" would let pass.
if %errorlevel% neq 0 exit /b 1
exit /b 0
