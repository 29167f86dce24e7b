#!/usr/bin/env bash
# Reads a built Windows program back on the build machine and checks what it carries: the GUI
# subsystem (objdump) and exactly the resources of tandrel.rc (wrestool): seven icons and their
# group made from the application icon, the version block's texts, the manifest.
#   check_resources.sh <objdump> <program.exe> <icon.ico> <manifest> <product name> <version>
set -euo pipefail
objdump="$1" program="$2" icon="$3" manifest="$4" product="$5" version="$6"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# expect <what> <expected text> <actual text>
expect() {
  if [ "$2" != "$3" ]; then
    fail "$1"
    diff <(echo "$2") <(echo "$3") | sed 's/^/  /' >&2 || true
  fi
}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

expect "subsystem" "Subsystem 00000002 (Windows GUI)" \
  "$("$objdump" -p "$program" | awk '$1 == "Subsystem" { print $1, $2, $3, $4 }')"

# Type, name and language of every resource: icons (3), the icon group (14), the version block
# (16) and the manifest (24), all in the neutral language (0).
expect "resource list" "$(printf '3 %s 0\n' 1 2 3 4 5 6 7; printf '%s 1 0\n' 14 16 24)" \
  "$(wrestool -l "$program" | sed -E 's/^--type=([0-9]+) --name=([^ ]+) --language=([0-9]+) .*/\1 \2 \3/')"

# The group, written back out as an icon file, is the application icon (wrestool pads the end).
wrestool -x --type=14 "$program" >"$work/group.ico"
expect "icon images" "$(icotool -l "$icon")" "$(icotool -l "$work/group.ico")"
cmp -s -n "$(stat -c %s "$icon")" "$icon" "$work/group.ico" || fail "the icon group's bytes differ from $icon"

wrestool -x --raw --type=24 "$program" >"$work/manifest.xml"
cmp -s "$manifest" "$work/manifest.xml" || fail "the manifest resource differs from $manifest"

# The version block's keys and texts in order (its UTF-16 strings; the one-letter ones are
# length fields): one string table, neutral language in code page 1200 (000004b0).
wrestool -x --raw --type=16 "$program" >"$work/version.bin"
expect "version texts" "$(printf '%s\n' VS_VERSION_INFO StringFileInfo 000004b0 \
    FileDescription "$product" FileVersion "$version" ProductName "$product" ProductVersion "$version" \
    VarFileInfo Translation)" \
  "$(strings -e l -n 3 "$work/version.bin")"

if ((failures)); then
  echo "$failures check(s) of $program failed" >&2
  exit 1
fi
echo "$program: GUI subsystem; icon group, version block and manifest as built"
