#!/usr/bin/env bash
# Two computers of one account, as a user sets them up one after the other:
# two real programs against one stand-in, each with a display, a home and a
# session bus of its own, and a machine identity of its own (the second reads
# /etc/machine-id like the first, from a private mount namespace where that
# file says another machine). Computer A is set up, then computer B; right
# after B's set-up, A sends B a text from the send page and a file handed
# over by the shell, and B must be offered as a recipient both times. B gets
# a notification for each, opens the file's and downloads it. Then A ends by
# SIGTERM and B by losing its display: both with code 0 and no crash report.
# A CTest road (two_computers_road); by hand:
#   tests/roads/two_computers_road.sh <quorvel> <quorvel-localbackend> <fake_notification_daemon> <private-bus.conf> [picture folder]
set -euo pipefail
host=$1
server=$2
daemon=$3
busconf=$4
pictures=${5:-$PWD/two-computers-road}
source "$(dirname "$0")/road_lib.sh"
own_display QUORVEL_TWO_COMPUTERS_DISPLAY "$0" "$@"
private_folders
export TZ=UTC

# A private mount namespace needs root; elsewhere a user namespace gives it,
# and then every client of B's session bus must share that mapping, as the
# bus checks the user a client claims against the one it sees.
if [[ $(id -u) == 0 ]]; then ns=(unshare --mount); as_b=(); else ns=(unshare --map-root-user --mount); as_b=(unshare --map-root-user); fi

start_stand_in "$server"
export QUORVEL_CRASH_REPORT_DSN="http://road-key@${base#http://}/1"
uid=$(control POST seed/user '{"email":"ann@x.test","password":"secret123","metadata":{"first_name":"Ann","last_name":"Lee"}}' | json 'd["id"]')
printf '3f1c0d2e4b5a69788796a5b4c3d2e1f0\n' > "$tmp/machine-id-b"

# computer <a|b>: makes that computer's display, home and session bus the
# current ones (the first call creates them), and its window and program
# those of the road's functions.
declare -A x_of bus_of window_of pid_of
computer() {
    local c=$1 home=$tmp/$1 address bus_pid
    if [[ -z "${x_of[$c]:-}" ]]; then
        mkdir -p "$home/run" "$home/home"
        chmod 700 "$home/run"
        start_x
        x_of[$c]="$DISPLAY $x_pid"
        local bus
        if [[ $c == b ]]; then
            bus=$("${as_b[@]}" dbus-daemon --config-file="$busconf" --fork --print-address=1 --print-pid=1)
        else
            bus=$(dbus-daemon --config-file="$busconf" --fork --print-address=1 --print-pid=1)
        fi
        address=$(sed -n 1p <<<"$bus")
        bus_pid=$(sed -n 2p <<<"$bus")
        [[ -n "$address" ]] || fail "$c: no session bus"
        pids+=("$bus_pid")
        bus_of[$c]=$address
    fi
    read -r DISPLAY x_pid <<<"${x_of[$c]}"
    export DISPLAY DBUS_SESSION_BUS_ADDRESS=${bus_of[$c]}
    export XDG_RUNTIME_DIR=$home/run HOME=$home/home XDG_STATE_HOME=$home/state XDG_DATA_HOME=$home/data
    export XDG_CONFIG_HOME=$home/config
    window=${window_of[$c]:-}
    app_pid=${pid_of[$c]:-}
}
# B's program reads another machine's identity: started through this
# prefix, which ends in exec, so the program keeps the process it is given.
as_computer_b=("${ns[@]}" sh -c 'mount --bind "$0" /etc/machine-id && exec "$@"' "$tmp/machine-id-b")

# set_up <a|b> <short name>: signs in on a computer with no device row yet and
# goes through device setup to the dashboard.
set_up() {
    local c=$1
    computer "$c"
    if [[ $c == b ]]; then "${as_computer_b[@]}" "$host" & else "$host" & fi
    app_pid=$!
    pids+=($app_pid)
    window=""
    for _ in $(seq 1 200); do
        window=$(xdotool search --onlyvisible --name '^Quorvel$' 2>/dev/null | head -n1) && [[ -n "$window" ]] && break
        sleep 0.1
    done
    [[ -n "$window" ]] || fail "$c: the window did not show"
    window_of[$c]=$window
    pid_of[$c]=$app_pid
    wait_for 60 "$c: the sign-in form did not show" is_blue 334 468
    type_sign_in ann@x.test secret123 is_blue 799 219 || fail "$c: device setup did not show after signing in"
    shoot "$c-device-setup"
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    click 646 617
    xdotool key ctrl+a
    xdotool type --delay 20 "$2"
    xdotool mousemove --window "$window" 640 500
    for _ in $(seq 1 15); do xdotool click 5; done
    wait_for 30 "$c: Continue did not show at the end of device setup" is_blue 1030 829
    click_until 3 20 870 729 is_blue 199 302 || fail "$c: the dashboard did not show after device setup"
    shoot "$c-dashboard"
}

set_up a CA
set_up b CB
rows() { control GET "table/devices?user_id=$uid"; }
row_of() { rows | python3 -c 'import json,sys; print([r["id"] for r in json.load(sys.stdin) if r["short_name"]==sys.argv[1]][0])' "$1"; }
a_row=$(row_of CA) || fail "A has no device row"
b_row=$(row_of CB) || fail "B has no device row"
a_id=$(rows | python3 -c 'import json,sys; print([r["device_id"] for r in json.load(sys.stdin) if r["short_name"]=="CA"][0])')
b_id=$(rows | python3 -c 'import json,sys; print([r["device_id"] for r in json.load(sys.stdin) if r["short_name"]=="CB"][0])')
[[ $a_id != "$b_id" ]] || fail "both programs registered the same machine ($a_id)"
echo "ok: A ($a_id) and B ($b_id) set up one after the other"

# B's notifications go to a fake server on B's bus.
computer b
"${as_b[@]}" "$daemon" > "$tmp/toasts.jsonl" 2> "$tmp/daemon.err" & pids+=($!)
for _ in $(seq 1 100); do grep -q serving "$tmp/daemon.err" 2>/dev/null && break; sleep 0.1; done
grep -q serving "$tmp/daemon.err" || fail "the fake notification server did not start: $(cat "$tmp/daemon.err")"
toasts_at_least() { (( $(wc -l < "$tmp/toasts.jsonl") >= $1 )); }

# A sends B a text from the send page: B is on the recipients step.
computer a
click 39 202
wait_for 30 "A: the send page did not show" is_blue 199 302
xdotool windowfocus --sync "$window" 2>/dev/null || true
click 679 465
xdotool type --delay 20 'meet at noon'
shoot a-message
click_until 3 10 1009 555 is_blue 1160 221 || fail "A: the recipients step did not show"
# B's tile (the first: the newest device) shows only if the list was read
# after B's set-up; a tap chooses it and enables Send.
click_until 3 10 471 246 is_blue 1169 441 || fail "A: B was not offered on the send page's recipients step"
shoot a-recipients-b-chosen
# A click that lands while a control is still taking its place is lost: each
# is given again until what it does shows.
click_until 3 10 1009 341 is_blue 901 532 || fail "A: the send confirmation did not show"
transfers_to_b() {
    control GET table/transfer_targets > "$tmp/targets.json" || return 1
    python3 -c 'import json,sys; print(sum(1 for t in json.load(open(sys.argv[1])) if t["target_device_id"] == sys.argv[2]))' "$tmp/targets.json" "$b_row"
}
sent_to_b() { (( $(transfers_to_b) >= $1 )); }
click_until 3 20 741 432 sent_to_b 1 || fail "A: the text did not reach the stand-in for B"
echo "ok: A sent the text to B from the send page"

# And a file handed over by the shell: B is offered on the quick-share screen.
mkdir -p "$tmp/share"
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 64 + b"%%EOF\n")' > "$tmp/share/report.pdf"
"$host" "$tmp/share/report.pdf" || fail "A's second start ended with $?"
wait_for 60 "A: the quick-share screen did not list the devices" is_white 806 324
# B's row (the first: the newest device) is there only if the list was read
# after B's set-up; its radio turns blue when chosen.
click_until 3 10 646 224 is_blue 1391 324 || fail "A: B was not offered on the quick-share screen"
shoot a-quick-share-b-chosen
wait_for 30 "A: the quick-share send button did not show" is_blue 800 852
click_until 3 20 640 752 sent_to_b 2 || fail "A: the file did not reach the stand-in for B"
echo "ok: A sent the file to B from the quick-share screen"

# B: a notification for each; the file's opens its details, and the file is
# downloaded.
computer b
wait_for 60 "B got no notification for the two sends" toasts_at_least 2
shoot b-notified
file_toast=$(python3 -c 'import json,sys; print([t["id"] for t in map(json.loads, open(sys.argv[1])) if t["summary"] == "New File"][0])' "$tmp/toasts.jsonl") \
    || fail "B got no notification for the file: $(cat "$tmp/toasts.jsonl")"
grep -q '"New Text Message"' "$tmp/toasts.jsonl" || fail "B got no notification for the text"
"${as_b[@]}" dbus-send --session --print-reply --dest=org.freedesktop.Notifications --type=method_call \
    /test org.quorvel.test.Toasts.Click "uint32:$file_toast" "string:default" >/dev/null
wait_for 30 "B: the file's details did not show after a click on its notification" is_blue 1047 642
shoot b-details
click 887 542
received=$HOME/Downloads/quorvel/report.pdf
wait_for 30 "B: the file did not arrive in ~/Downloads/quorvel" cmp -s "$received" "$tmp/share/report.pdf"
shoot b-downloaded
echo "ok: B was told of the text and the file, and downloaded the file ($(stat -c %s "$received") bytes)"

# The ends of the two sessions: A by SIGTERM, B by losing its display.
computer a
kill -TERM "${pid_of[a]}"
computer b
kill -TERM "$x_pid"
for c in a b; do
    code=0
    for _ in $(seq 1 120); do kill -0 "${pid_of[$c]}" 2>/dev/null || break; sleep 0.25; done
    kill -0 "${pid_of[$c]}" 2>/dev/null && fail "$c did not end within 30 s"
    wait "${pid_of[$c]}" || code=$?
    [[ $code == 0 ]] || fail "$c ended with code $code"
done
echo "ok: A ended by SIGTERM and B by losing its display, both with code 0"
envelopes=$(control GET crash-envelopes | python3 -c 'import json,sys; d=json.load(sys.stdin); print(len(d if isinstance(d, list) else d.get("envelopes", [])))')
[[ $envelopes == 0 ]] || fail "the two programs sent $envelopes crash report(s)"
echo "ok: no crash report"
