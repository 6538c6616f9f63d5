#!/usr/bin/env bash
# glidewatch-sim as a command: the example scenario from a file and from standard input, a bad
# scenario (status 65, one line on standard error naming the runner), a reader that goes away.
set -u
sim=$1
dir=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$sim" "$dir/example.json") || fail "example exited $?"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 6 ] || fail "example wrote: $out"
printf '%s\n' "$out" | head -1 | grep -qx '{"mouseLeftDown":true}' || fail "first record: $out"
out2=$("$sim" - < "$dir/example.json") || fail "stdin run exited $?"
[ "$out" = "$out2" ] || fail "stdin run differs"

err=$(echo '{"until": 1, "events": [{"at": 2, "leftDown": true}, {"at": 1, "leftDown": false}]}' | "$sim" - 2>&1 >/dev/null)
status=$?
[ $status -eq 65 ] || fail "bad scenario exited $status"
[ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "bad scenario message: $err"
case "$err" in glidewatch-sim:*events\[1\]*) ;; *) fail "bad scenario message: $err" ;; esac

"$sim" /nonexistent/file.json 2>/dev/null; [ $? -eq 65 ] || fail "missing file"
"$sim" 2>/dev/null; [ $? -eq 64 ] || fail "no argument"

# A reader that closes the pipe early: the runner ends instead of spinning.
long='{"until": 100000, "start": {"pasteboard": {"changeCount": 0}}, "events": ['
for i in $(seq 1 2000); do long+="{\"at\": $i.5, \"leftDown\": $([ $((i % 2)) -eq 0 ] && echo true || echo false)},"; done
long+='{"at": 99999, "leftDown": false}]}'
echo "$long" > "${TMPDIR:-/tmp}/deskhand-long.json"
timeout 20 bash -c "\"$sim\" \"${TMPDIR:-/tmp}/deskhand-long.json\" | head -1 >/dev/null"
[ $? -eq 0 ] || fail "runner did not end after its reader went away"
echo "glidewatch-sim command line: ok"
