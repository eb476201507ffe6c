@echo off
rem convert-all SCALE LEVEL XOFF YOFF
rem Converts every .bmp in the current folder into a .asc of the same name with the
rem rastlin.exe beside this script. Prints a line for each bitmap that fails, with
rem rastlin's message and status, and removes what the failed run left of its .asc.
rem Ends with a count, and status 1 if any bitmap failed.
rem
rem A file's name is used only through the loop's variable, never kept in one of the
rem script's own, and delayed expansion stays off: so no character of a name is ever
rem taken for one of cmd's own signs, whichever signs the name holds.
setlocal EnableExtensions DisableDelayedExpansion
if "%~4"=="" goto usage
if not "%~5"=="" goto usage
if not exist "%~dp0rastlin.exe" (
  echo convert-all: rastlin.exe is not beside this script, in "%~dp0"; nothing converted.
  exit /b 1
)
rem rastlin's words and status go to a folder of this run's own, which no other run can
rem share: making it fails while it exists.
set /a tries=0
:newlog
set /a tries+=1
set "log=%TEMP%\rastlin-convert-all-%RANDOM%-%RANDOM%"
mkdir "%log%" 2>NUL
if not errorlevel 1 goto convert
if %tries% LSS 100 goto newlog
echo convert-all: no folder could be made in "%TEMP%"; nothing converted.
exit /b 1

:convert
set /a files=0, failed=0
for %%f in (*.bmp) do (
  rem The pattern also finds names whose short form ends in .bmp, such as x.bmpx.
  if /i "%%~xf"==".bmp" (
    set /a files+=1
    set "made="
    if not exist "%%~nf.asc" set made=yes
    "%~dp0rastlin.exe" "%%f" "%%~nf.asc" "%~1" "%~2" "%~3" "%~4" >"%log%\said.txt"
    >"%log%\status.txt" call echo %%errorlevel%%
    for /f "usebackq" %%s in ("%log%\status.txt") do (
      if not "%%s"=="0" set /a failed+=1
      rem The message follows the four lines of the banner and an empty one.
      if not "%%s"=="0" for /f "usebackq skip=4 delims=" %%m in ("%log%\said.txt") do (
        echo %%f: %%m ^(status %%s^)
      )
      rem A run that succeeded keeps its .asc. A failed one removes it if it made it, or
      rem after -1 and -3, which empty the .asc first; after -2 an .asc that was there
      rem may be one rastlin could not open, left as it was.
      if "%%s"=="0" set "made="
      if "%%s"=="-1" set made=yes
      if "%%s"=="-3" set made=yes
      if defined made if exist "%%~nf.asc" del "%%~nf.asc"
    )
  )
)
rd /s /q "%log%"
if %failed%==0 (
  echo convert-all: %files% bitmaps converted.
  exit /b 0
)
echo convert-all: %failed% of %files% bitmaps failed.
exit /b 1

:usage
echo Usage: convert-all SCALE LEVEL XOFF YOFF
echo Converts every .bmp in the current folder into a .asc of the same name with the
echo rastlin.exe beside this script, for example: convert-all 10 26 0 0
exit /b 2
