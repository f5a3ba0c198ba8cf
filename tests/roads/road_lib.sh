# Shared by the road scripts that drive the real program under Xvfb: reading
# the screen, waiting on it, the stand-in as a process with its test
# controls, the identifier the program computes for this machine, and the
# sign-in form typed into. Sourced once the script runs on its own display;
# `pictures` names the folder for screenshots.

# own_display <flag variable> "$0" "$@": runs the script again on a display
# of its own, so windows of tests running beside it cannot answer for ours.
# Extra words before "--" wrap the script (a private session bus, say):
#   own_display FLAG dbus-run-session --config-file=x -- "$0" "$@"
own_display() {
    local flag=$1; shift
    [[ -n "${!flag:-}" ]] && return 0
    export "$flag"=1
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$@"
}

# A private home and XDG folders in `tmp`; processes added to `pids` end with
# the script.
private_folders() {
    tmp=$(mktemp -d)
    pids=()
    trap road_cleanup EXIT
    mkdir -p "$tmp/run" "$tmp/home" "$pictures"
    chmod 700 "$tmp/run"
    export XDG_RUNTIME_DIR=$tmp/run HOME=$tmp/home XDG_STATE_HOME=$tmp/state XDG_DATA_HOME=$tmp/data
    export XDG_CONFIG_HOME=$tmp/config QT_QPA_PLATFORM=xcb
}
road_cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}

fail() { echo "FAIL: $*"; shoot failure || true; exit 1; }
shoot() { import -window root "$pictures/$1.png"; }
# The screen is read rather than waited on for a fixed time: a loaded machine
# draws late, and a click that lands before its target shows does nothing.
pixel() { import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -n1; }
is_blue() { local c; c=$(pixel "$1" "$2"); [[ -n "$c" ]] && (( 16#${c:5:2} > 16#${c:1:2} + 30 )); }
is_green() { local c; c=$(pixel "$1" "$2"); [[ -n "$c" ]] && (( 16#${c:3:2} > 16#${c:1:2} + 30 )); }
is_white() { [[ "$(pixel "$1" "$2")" == "#FFFFFF" ]]; }
# wait_for <seconds> <what> <check...>; the check runs anew at each try.
wait_for() {
    local seconds=$1 what=$2; shift 2
    for _ in $(seq 1 $((seconds * 4))); do "$@" && return 0; sleep 0.25; done
    fail "$what"
}
# click_until <tries> <seconds> <x> <y> <check...>: clicks at x,y and waits up
# to <seconds> for the check, clicking again (a click that lands before the
# control takes it is lost) at most <tries> times. Its status is the check's.
click_until() {
    local tries=$1 seconds=$2 x=$3 y=$4; shift 4
    for _ in $(seq 1 "$tries"); do
        click "$x" "$y"
        for _ in $(seq 1 $((seconds * 4))); do "$@" && return 0; sleep 0.25; done
    done
    "$@"
}

# start_stand_in <quorvel-localbackend>: sets base, anon and token and points
# the program at it.
start_stand_in() {
    "$1" --port 0 > "$tmp/server.out" & pids+=($!)
    for _ in $(seq 1 100); do
        grep -q '^TEST_TOKEN=' "$tmp/server.out" 2>/dev/null && break
        sleep 0.1
    done
    base=$(sed -n 's/^BASE_URL=//p' "$tmp/server.out")
    anon=$(sed -n 's/^ANON_KEY=//p' "$tmp/server.out")
    token=$(sed -n 's/^TEST_TOKEN=//p' "$tmp/server.out")
    [[ -n "$base" ]] || fail "the stand-in did not start"
    export QUORVEL_BACKEND_URL=$base QUORVEL_BACKEND_ANON_KEY=$anon
}
control() { curl -sf -X "$1" -H "x-test-token: $token" -H 'Content-Type: application/json' ${3:+--data "$3"} "$base/__test/$2"; }
json() { python3 -c "import json,sys; d=json.load(sys.stdin); print(eval(sys.argv[1]))" "$1"; }

# The identifier the program computes for this machine: the machine id keyed
# with the program's own key, cut to a version-4 UUID.
this_device_id() {
    local machine_id
    machine_id=$(tr -d ' \n' < /etc/machine-id 2>/dev/null || tr -d ' \n' < /var/lib/dbus/machine-id)
    python3 - "$machine_id" <<'PY'
import hashlib, hmac, sys, uuid
d = bytearray(hmac.new(b"7c9e4f1a-3b62-4d85-a0e7-5f218c6d94b3", sys.argv[1].encode(), hashlib.sha256).digest()[:16])
d[6] = (d[6] & 0x0f) | 0x40
d[8] = (d[8] & 0x3f) | 0x80
print(uuid.UUID(bytes=bytes(d)))
PY
}

# start_signed_in <quorvel> <email> <password>: starts the program, types into
# its sign-in form and waits for the dashboard; sets window. Points are on the
# 1600x1000 screen with the window at its default place and size; clicks land
# relative to the window (160, 100 on screen).
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.3; }
# start_program <quorvel>: starts it and waits for its window; sets window
# and app_pid.
start_program() {
    "$1" & pids+=($!)
    app_pid=$!
    window=""
    for _ in $(seq 1 100); do
        window=$(xdotool search --onlyvisible --name '^Quorvel$' 2>/dev/null | head -n1) && [[ -n "$window" ]] && break
        sleep 0.1
    done
    [[ -n "$window" ]] || fail "the window did not show"
}
start_signed_in() {
    start_program "$1"
    wait_for 60 "the sign-in form did not show" is_blue 334 468
    # Keys typed while the window is still taking focus can go nowhere: fill
    # the form again (select all, retype) until the dashboard shows.
    local signed_in="" attempt
    for attempt in 1 2 3; do
        xdotool windowfocus "$window" 2>/dev/null || true
        click 319 191
        xdotool key ctrl+a
        xdotool type --delay 20 "$2"
        click 319 285
        xdotool key ctrl+a
        xdotool type --delay 20 "$3"
        shoot "sign-in-$attempt"
        xdotool key Return
        # The send item of the side bar is drawn only on the dashboard.
        for _ in $(seq 1 120); do is_blue 199 302 && { signed_in=1; break; }; sleep 0.25; done
        [[ -n "$signed_in" ]] && break
    done
    [[ -n "$signed_in" ]] || fail "the dashboard did not show after signing in"
}
