#!/usr/bin/env bash
# Runs the Windows test programs under Wine, in a Wine prefix of the build folder.
#   wine_harness.sh start <prefix>                  a fresh prefix and its wineserver
#   wine_harness.sh run <prefix> <program> [args]   one program, with a temporary folder of its own
#   wine_harness.sh stop <prefix>                   ends the prefix's wineserver and its programs
# The Windows build names `run` as its cross-compiling emulator, so ctest runs every test program
# through it; scripts/test-windows calls start before ctest and stop after it.
set -euo pipefail

usage() {
  echo "usage: $0 start|run|stop <prefix> [program args...]" >&2
  exit 2
}
(($# >= 2)) || usage
command="$1"
prefix="$2"
shift 2
# The prefix is deleted and made again on start: only a folder of that one name is accepted.
[[ "$prefix" == /*/wine-prefix ]] || { echo "$0: the prefix must be an absolute path ending in /wine-prefix: $prefix" >&2; exit 2; }

export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG="${WINEDEBUG:--all}"
ready="$prefix/.tandrel-ready"
temp_root="$prefix/drive_c/tests-temp"

case "$command" in
  start)
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$prefix"
    mkdir -p "$prefix"
    # A wineserver that a test program started would inherit ctest's output pipe and hold it
    # open (seconds per test; once a ctest that hung for minutes): start it here, detached and
    # with nothing to write to, and keep it running until stop.
    setsid wineserver -p </dev/null >/dev/null 2>&1
    # Neither .NET nor the HTML engine is needed (their installers would ask for downloads), nor
    # desktop menu entries in the Unix home.
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" wine wineboot </dev/null >/dev/null 2>&1
    # The profile's Desktop, Documents and the like are links to the Unix home: make them plain
    # folders of the prefix, so no test reaches outside it.
    find "$prefix/drive_c/users" -mindepth 2 -maxdepth 2 -type l -exec sh -c 'rm "$1" && mkdir "$1"' sh {} \;
    # Wine takes TEMP and TMP from the registry, not from the Unix environment: point them at a
    # variable that `run` sets to the program's own folder.
    for variable in TEMP TMP; do
      wine reg add 'HKCU\Environment' /v "$variable" /t REG_EXPAND_SZ /d '%TANDREL_TEST_TEMP%' /f \
        </dev/null >/dev/null 2>&1
    done
    # Report the Windows that Tandrel runs on (a new prefix says Windows 7).
    wine winecfg -v win10 </dev/null >/dev/null 2>&1
    # No display here: the desktop process draws nothing (without this it fails and every program
    # that touches a window waits seconds for it).
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
    # The desktop process that wineboot started still runs without that driver, and every window
    # then fails with error 1400 ("The explorer process failed to start"): restart the wineserver
    # once, and start the desktop process anew from here (the first program that asks for the
    # desktop starts it), so that it holds no test's output pipe open.
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    setsid wineserver -p </dev/null >/dev/null 2>&1
    wine rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 || true
    mkdir -p "$temp_root"
    touch "$ready"
    ;;
  run)
    (($# >= 1)) || usage
    if [ ! -e "$ready" ]; then
      echo "$0: the Wine prefix $prefix is not running; scripts/test-windows starts it around ctest" >&2
      exit 1
    fi
    # Like a Windows profile's Local\Temp, the folder is one level down in a folder of its own.
    own="$(mktemp -d "$temp_root/XXXXXXXX")"
    mkdir "$own/Temp"
    export TANDREL_TEST_TEMP="C:\\tests-temp\\${own##*/}\\Temp"
    status=0
    wine "$@" || status=$?
    # A failed program's files stay for a look until the next start.
    if [ "$status" -eq 0 ]; then rm -rf "$own"; fi
    exit "$status"
    ;;
  stop)
    rm -f "$ready"
    wineserver -k >/dev/null 2>&1 || true
    ;;
  *)
    usage
    ;;
esac
