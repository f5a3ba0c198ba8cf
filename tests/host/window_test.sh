#!/usr/bin/env bash
# The real host and library under X: the window shows unless "--minimized",
# and a second start without paths brings a hidden window forward.
set -euo pipefail
host=$1
# A display of its own, so windows of tests running beside it cannot answer
# for ours.
if [[ -z "${QUORVEL_WINDOW_TEST_DISPLAY:-}" ]]; then
    export QUORVEL_WINDOW_TEST_DISPLAY=1
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi

tmp=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/run" "$tmp/home"
chmod 700 "$tmp/run"
export XDG_RUNTIME_DIR=$tmp/run HOME=$tmp/home XDG_STATE_HOME=$tmp/state XDG_DATA_HOME=$tmp/data
export XDG_CONFIG_HOME=$tmp/config QT_QPA_PLATFORM=xcb
unset DBUS_SESSION_BUS_ADDRESS

visible_window() { xdotool search --onlyvisible --name '^Quorvel$' 2>/dev/null | head -n1; }
wait_visible() {
    for _ in $(seq 1 100); do
        [[ -n "$(visible_window)" ]] && return 0
        sleep 0.1
    done
    return 1
}
fail() { echo "FAIL: $*"; exit 1; }

"$host" --minimized & pids+=($!)
for _ in $(seq 1 100); do
    grep -q 'First instance' "$XDG_STATE_HOME/quorvel/Explanation.txt" 2>/dev/null && break
    sleep 0.1
done
sleep 3
kill -0 "${pids[0]}" || fail "the minimized instance ended"
[[ -z "$(visible_window)" ]] || fail "--minimized showed the window"
echo "ok: --minimized keeps the window hidden"

"$host" || fail "second instance exit code $?"
wait_visible || fail "a second start did not bring the hidden window forward"
echo "ok: a second start shows the running window"

kill "${pids[0]}"; wait "${pids[0]}" || fail "first instance did not end cleanly"
pids=()

"$host" & pids+=($!)
wait_visible || fail "a normal start did not show the window"
echo "ok: a normal start shows the window"
