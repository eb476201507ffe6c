@echo off
rem convert-all SCALE LEVEL XOFF YOFF [OPTION ...]
rem Converts every .bmp in the current folder into a .asc of the same name with the
rem rastlin.exe beside this script; with rastlin's preparation options (--threshold=auto,
rem --invert, ...), every .png, .jpg, .jpeg and .gif too, prepared as they ask. Prints a
rem line for each file that fails, with rastlin's message and status, and removes what the
rem failed run left of its .asc. Ends with a count, and status 1 if any file failed.
rem
rem A file's name is used only through the loop's variable, never kept in one of the
rem script's own, and delayed expansion stays off: so no character of a name is ever
rem taken for one of cmd's own signs, whichever signs the name holds.
setlocal EnableExtensions DisableDelayedExpansion
if "%~4"=="" goto usage
if not exist "%~dp0rastlin.exe" (
  echo convert-all: rastlin.exe is not beside this script, in "%~dp0"; nothing converted.
  exit /b 1
)
set "rastlin=%~dp0rastlin.exe"
set "scale=%~1"
set "level=%~2"
set "xoff=%~3"
set "yoff=%~4"
rem The options after the numbers. cmd splits an argument at "=", so a word that does
rem not begin with -- is the value of the option before it, joined to it again.
set "opts="
:option
if "%~5"=="" goto options
set "word=%~5"
if "%word:~0,2%"=="--" (set opts=%opts% "%word%") else (set opts=%opts%="%word%")
shift
goto option
:options
set "kinds=*.bmp"
set "exts=.bmp"
if defined opts (
  set "kinds=*.bmp *.png *.jpg *.jpeg *.gif"
  set "exts=.bmp .png .jpg .jpeg .gif"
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
for %%f in (%kinds%) do (
  rem A pattern also finds names whose short form ends so, such as x.bmpx.
  set "take="
  for %%e in (%exts%) do if /i "%%~xf"=="%%e" set take=yes
  if defined take (
    set /a files+=1
    set "made="
    if not exist "%%~nf.asc" set made=yes
    "%rastlin%" %opts% "%%f" "%%~nf.asc" "%scale%" "%level%" "%xoff%" "%yoff%" >"%log%\said.txt"
    >"%log%\status.txt" call echo %%errorlevel%%
    for /f "usebackq" %%s in ("%log%\status.txt") do (
      if not "%%s"=="0" set /a failed+=1
      rem The message follows the four lines of the banner and an empty one.
      if not "%%s"=="0" for /f "usebackq skip=4 delims=" %%m in ("%log%\said.txt") do (
        echo %%f: %%m ^(status %%s^)
      )
      rem A run that succeeded keeps its .asc. A failed one removes it if it made it, or
      rem after -1 and -3, which empty the .asc first; after -2 an .asc that was there
      rem may be one rastlin could not open, left as it was. With options, an image
      rem refused leaves an .asc that was there untouched: only a new one goes.
      if "%%s"=="0" set "made="
      if not defined opts if "%%s"=="-1" set made=yes
      if not defined opts if "%%s"=="-3" set made=yes
      if defined made if exist "%%~nf.asc" del "%%~nf.asc"
    )
  )
)
rd /s /q "%log%"
set "what=bitmaps"
if defined opts set "what=images"
if %failed%==0 (
  echo convert-all: %files% %what% converted.
  exit /b 0
)
echo convert-all: %failed% of %files% %what% failed.
exit /b 1

:usage
echo Usage: convert-all SCALE LEVEL XOFF YOFF
echo    or: convert-all SCALE LEVEL XOFF YOFF OPTION ...
echo Converts every .bmp in the current folder into a .asc of the same name with the
echo rastlin.exe beside this script, for example: convert-all 10 26 0 0
echo With rastlin's preparation options, every .png, .jpg, .jpeg and .gif too, prepared
echo as they ask, for example: convert-all 10 26 0 0 --threshold=auto --trim
exit /b 2
