#!/usr/bin/env bash
# Installs the build into a temporary prefix: the standalone program comes with a command name
# without a space, a desktop entry that starts it and the emblem as the entry's icon.
set -u
cmake=$1 build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! "$cmake" --install "$build" --prefix "$prefix/usr" > "$prefix/install.log" 2>&1; then
  cat "$prefix/install.log"
  exit 1
fi
bin="$prefix/usr/bin" share="$prefix/usr/share"
[ -x "$bin/Quorvela Amp" ] || fail "the program is not installed"
command="$bin/quorvela-amp"
[ -L "$command" ] || fail "quorvela-amp is not a link"
[ "$(readlink "$command")" = "Quorvela Amp" ] || fail "quorvela-amp leads to '$(readlink "$command")'"
[ "$(realpath "$command")" = "$(realpath "$bin/Quorvela Amp")" ] || fail "quorvela-amp is not the program"

icon="$share/icons/hicolor/scalable/apps/quorvela-amp.svg"
cmp -s "$icon" "$(dirname "$0")/../../data/factory/Faces/QuorvelaAmp/mark.svg" || fail "the icon is not the emblem"

entry="$share/applications/quorvela-amp.desktop"
if [ ! -f "$entry" ]; then
  fail "no desktop entry"
else
  value() { sed -n "s/^$1=//p" "$entry"; }
  [ "$(value Type)" = Application ] || fail "Type is '$(value Type)'"
  [ "$(value Name)" = "Quorvela Amp" ] || fail "Name is '$(value Name)'"
  [ "$(value Exec)" = "\"$command\"" ] || fail "Exec is '$(value Exec)'"
  [ "$(value Icon)" = "$icon" ] || fail "Icon is '$(value Icon)'"
  if command -v desktop-file-validate > /dev/null; then
    desktop-file-validate "$entry" || fail "desktop-file-validate refuses the entry"
  else
    fail "desktop-file-validate is missing (tools/setup-debian.sh installs desktop-file-utils)"
  fi
fi

# Moved, the command still leads to the program beside it.
mv "$prefix/usr" "$prefix/moved"
[ "$(realpath "$prefix/moved/bin/quorvela-amp")" = "$(realpath "$prefix/moved/bin/Quorvela Amp")" ] || fail "a moved command is lost"

[ "$failures" -eq 0 ] && echo "install: desktop entry, icon and command in place"
exit $(( failures > 0 ))
