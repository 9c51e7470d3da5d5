#!/usr/bin/env bash
# scripts/with-keyring must leave the user's session alone: the runtime folder of a desktop
# session keeps its keyring socket, the command runs with a runtime folder of its own, and
# nothing is left in the temporary folder afterwards, with or without XDG_RUNTIME_DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/user-runtime/keyring" "$work/tmp"
chmod 700 "$work/user-runtime"
echo "the desktop's own socket" >"$work/user-runtime/keyring/control"

fail() { echo "FAIL: $*" >&2; exit 1; }

for mode in with-runtime-dir without-runtime-dir; do
  rm -rf "${work:?}/tmp/"* "$work/seen"
  if [ "$mode" = with-runtime-dir ]; then
    set_runtime=(env XDG_RUNTIME_DIR="$work/user-runtime")
  else
    set_runtime=(env -u XDG_RUNTIME_DIR)
  fi
  "${set_runtime[@]}" TMPDIR="$work/tmp" dbus-run-session -- "$root/scripts/with-keyring" \
    bash -c 'printf "%s\n%s\n" "$XDG_RUNTIME_DIR" "${GNOME_KEYRING_CONTROL:-}" >"$0"' "$work/seen"
  { read -r runtime; read -r control; } <"$work/seen"
  [ "$runtime" != "$work/user-runtime" ] || fail "$mode: the command ran in the user's runtime folder"
  case "$control" in "$work/user-runtime"*) fail "$mode: the keyring's socket went to $control" ;; esac
  [ "$(cat "$work/user-runtime/keyring/control")" = "the desktop's own socket" ] ||
    fail "$mode: the user's keyring socket was replaced"
  [ -z "$(ls -A "$work/tmp")" ] || fail "$mode: left behind in the temporary folder: $(ls -A "$work/tmp")"
done
echo "with-keyring left the session alone"
