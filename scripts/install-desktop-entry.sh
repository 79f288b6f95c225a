#!/usr/bin/env bash
# Registers a client built here with the desktop for its launch URLs: the
# desktop entry the build installs, with the given program and arguments in
# place of "sentrova" in its Exec line, goes to the user's applications
# folder ($XDG_DATA_HOME/applications, by default ~/.local/share/applications).
# The desktop's handler cache and default handler of the URL scheme are
# updated where their tools (update-desktop-database, xdg-mime) are installed;
# nothing is installed for them.
# Usage: scripts/install-desktop-entry.sh <program> [arguments...]
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 <program> [arguments...]" >&2
  exit 2
fi
source_entry="$(dirname "$0")/../Classes/App/sentrova.desktop"
name=$(basename "$source_entry")
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"

# An argument goes in double quotes only when it holds a character the
# entry format reserves (a space, a quote, a shell character): launchers
# that read the entry plainly (xdg-open outside a desktop it knows, which
# splits the line at its spaces and keeps any quotes) then still run a plain
# program path with plain arguments. Characters that the format escapes even
# in quotes (quote, backquote, dollar, backslash) or expands (percent), line
# breaks, and an equals sign in the program's path are refused rather than
# escaped: the entry is then not written.
reserved=$' \t\'<>~|&;*?#()'
exec_line=""
quoted=""
for argument in "$@"; do
  case "$argument" in
    *[\"\`\$\\%]* | *$'\n'*)
      echo "$0: not registered: an argument holds a character a desktop entry cannot carry plainly: $argument" >&2
      exit 0
      ;;
  esac
  if [ -z "$exec_line" ] && [[ "$argument" == *=* ]]; then
    echo "$0: not registered: a desktop entry's program path cannot hold \"=\": $argument" >&2
    exit 0
  fi
  if [ -z "$argument" ] || [[ "$argument" == *["$reserved"]* ]]; then
    exec_line+="\"$argument\" "
    quoted+=" \"$argument\""
  else
    exec_line+="$argument "
  fi
done
exec_line+="%u"
if [ -n "$quoted" ]; then
  echo "$0: note: xdg-open, outside a desktop it knows, does not start a program with a quoted argument:$quoted" >&2
fi

mkdir -p "$apps"
written="$apps/.$name.$$"
while IFS= read -r line || [ -n "$line" ]; do
  case "$line" in
    Exec=*) printf 'Exec=%s\n' "$exec_line" ;;
    *) printf '%s\n' "$line" ;;
  esac
done <"$source_entry" >"$written"
mv -f "$written" "$apps/$name"
echo "desktop entry: $apps/$name"

scheme=$(sed -n 's/^MimeType=.*x-scheme-handler\/\([^;]*\);.*/\1/p' "$source_entry")
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$apps" || true
fi
if [ -n "$scheme" ] && command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default "$name" "x-scheme-handler/$scheme" || true
fi
