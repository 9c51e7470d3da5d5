#!/usr/bin/env bash
# scripts/with-xvfb, which the screenshot parts run under side by side: commands started
# together each get a server of their own (no display shared), of the size asked, and see it;
# the command's status is the script's; the server is gone when the command ends, when the script
# is told to end (the command too) and when it is killed outright; a server that does not start
# runs no command; Ctrl-C reaches the command's own programs; nothing is left in TMPDIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
with_xvfb="$root/scripts/with-xvfb"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp"
export TMPDIR="$work/tmp"

fail() { echo "FAIL: $*" >&2; exit 1; }
command -v xdotool >/dev/null || fail "xdotool is not installed (scripts/bootstrap installs it)"

# The Xvfb whose parent is process $1 (the script: the command's parent too).
server_of() {
  local stat pid comm state ppid
  for stat in /proc/[0-9]*/stat; do
    { read -r pid comm state ppid _ <"$stat"; } 2>/dev/null || continue
    if [[ $ppid == "$1" && $comm == "(Xvfb)" ]]; then echo "$pid"; fi
  done
}
alive() { [[ -e /proc/$1 ]] && [[ $(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) != Z ]]; }
gone_within() {  # pid seconds
  for _ in $(seq $(($2 * 10))); do
    alive "$1" || return 0
    sleep 0.1
  done
  return 1
}

# What a command tells of its display: the display, its geometry, its server, the signals it
# ignores; then it holds the display for a while and ends with status $1.
probe='printf "%s\n%s\n%s\n%s\n" "$DISPLAY" "$(xdotool getdisplaygeometry)" \
  "$(server_of "$PPID")" "$(sed -n "s/^SigIgn:\t//p" /proc/self/status)" >"$2"
  trap '"'"'kill $! 2>/dev/null; exit 143'"'"' TERM; sleep "$3" & wait $!; exit "$1"'
export -f server_of

# Side by side: twelve servers at once, each its own.
count=12
pids=()
for i in $(seq "$count"); do
  "$with_xvfb" -screen 0 640x480x24 -noreset -- bash -c "$probe" probe $((i % 4)) "$work/seen.$i" 3 &
  pids+=("$!")
done
declare -A displays=()
for i in $(seq "$count"); do
  status=0
  wait "${pids[$((i - 1))]}" || status=$?
  [[ $status == $((i % 4)) ]] || fail "command $i ended with $((i % 4)), the script with $status"
  [[ -s $work/seen.$i ]] || fail "command $i did not run"
  { read -r display; read -r geometry; read -r server; } <"$work/seen.$i"
  [[ $display =~ ^:[0-9]+$ ]] || fail "command $i had DISPLAY '$display'"
  [[ -z ${displays[$display]:-} ]] || fail "commands ${displays[$display]} and $i shared the display $display"
  displays[$display]=$i
  [[ $geometry == "640 480" ]] || fail "command $i saw a screen of '$geometry' on $display"
  [[ -n $server ]] || fail "command $i found no server of its script"
  ! alive "$server" || fail "the server of command $i ($server) outlived it"
done

# In the foreground: Ctrl-C is not ignored by the command (the tests send it to what they start).
"$with_xvfb" -screen 0 320x240x24 -- bash -c "$probe" probe 0 "$work/seen.fg" 0 || fail "a command ending with 0 failed"
{ read -r _; read -r _; read -r _; read -r ignored; } <"$work/seen.fg"
(((16#$ignored & 6) == 0)) || fail "the command ignores INT or QUIT (SigIgn $ignored)"

# Told to end: the command and the server end, and the script says so by its status.
( trap - INT QUIT; exec "$with_xvfb" -screen 0 320x240x24 -- bash -c "$probe" probe 0 "$work/seen.term" 600 ) &
script=$!
for _ in $(seq 600); do [[ -s $work/seen.term ]] && break; sleep 0.1; done
[[ -s $work/seen.term ]] || fail "the command to be ended did not start"
{ read -r _; read -r _; read -r server; } <"$work/seen.term"
kill -TERM "$script"
status=0
wait "$script" || status=$?
[[ $status == 143 ]] || fail "the script told to end ended with $status"
gone_within "$server" 10 || fail "the server outlived its script told to end"

# A server that cannot start: no command runs, and the script fails saying why.
status=0
"$with_xvfb" -screen 0 nonsense -- touch "$work/ran" 2>"$work/refused" || status=$?
[[ $status == 1 ]] || fail "a server that did not start gave status $status"
[[ ! -e $work/ran ]] || fail "the command ran without a server"
grep -q "Xvfb did not start" "$work/refused" || fail "no word of the server: $(cat "$work/refused")"

# Usage errors say so.
status=0
"$with_xvfb" -screen 0 320x240x24 2>/dev/null || status=$?
[[ $status == 2 ]] || fail "a missing command gave status $status"

[[ -z $(ls -A "$work/tmp") ]] || fail "left behind in TMPDIR: $(ls -A "$work/tmp")"

# Killed outright: the server goes by itself (the script's folder in TMPDIR stays).
( exec "$with_xvfb" -screen 0 320x240x24 -- bash -c 'echo $$ >"$2.command"; '"$probe" probe 0 "$work/seen.kill" 600 ) &
script=$!
for _ in $(seq 600); do [[ -s $work/seen.kill ]] && break; sleep 0.1; done
[[ -s $work/seen.kill ]] || fail "the command to be killed did not start"
{ read -r _; read -r _; read -r server; } <"$work/seen.kill"
kill -KILL "$script"
wait "$script" 2>/dev/null || true
gone_within "$server" 10 || fail "the server outlived its script killed outright"
kill -TERM "$(cat "$work/seen.kill.command")" 2>/dev/null || true

echo "with-xvfb gave $count commands side by side $count displays, and stopped every server"
