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

# start_x: an X server of its own for the program started next, made the
# display of what follows; sets x_pid. Ending it is the display going away,
# as a desktop log-out does to the programs of its session.
start_x() {
    local ready=$tmp/x-ready.$RANDOM
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
    x_pid=$!
    pids+=($x_pid)
    for _ in $(seq 1 100); do [[ -s "$ready" ]] && break; sleep 0.1; done
    [[ -s "$ready" ]] || fail "no X server of its own started"
    export DISPLAY=:$(head -n1 "$ready")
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
# type_sign_in <email> <password> <check...>: types into the sign-in form until
# the check passes (keys typed while the window is still taking focus can go
# nowhere: the form is filled again, select all and retype). Its status is
# the check's.
type_sign_in() {
    local email=$1 password=$2 attempt; shift 2
    for attempt in 1 2 3; do
        xdotool windowfocus "$window" 2>/dev/null || true
        click 319 191
        xdotool key ctrl+a
        xdotool type --delay 20 "$email"
        click 319 285
        xdotool key ctrl+a
        xdotool type --delay 20 "$password"
        shoot "sign-in-$attempt"
        xdotool key Return
        for _ in $(seq 1 120); do "$@" && return 0; sleep 0.25; done
    done
    "$@"
}
start_signed_in() {
    start_program "$1"
    wait_for 60 "the sign-in form did not show" is_blue 334 468
    # The send item of the side bar is drawn only on the dashboard.
    type_sign_in "$2" "$3" is_blue 199 302 || fail "the dashboard did not show after signing in"
}

# phone file <path> <name> | phone text <text>: the account's phone (device
# row "phone", device "phone-id") sends to the row "self" as the app on
# another device does (signed upload address, the object PUT,
# create-transfer, then the push request); prints the transfer's id.
phone() {
    python3 - "$base" "$anon" "$@" <<'PY'
import json, sys, time, urllib.request
base, anon, what = sys.argv[1], sys.argv[2], sys.argv[3]
def call(method, url, body=None, headers=None, raw=False):
    data = body if raw else (json.dumps(body).encode() if body is not None else None)
    req = urllib.request.Request(url, data=data, method=method, headers=headers or {})
    with urllib.request.urlopen(req, timeout=30) as r:
        text = r.read()
        return json.loads(text) if text and not raw else text
session = call("POST", f"{base}/auth/v1/token?grant_type=password",
               {"email": "ann@x.test", "password": "secret123"},
               {"apikey": anon, "Content-Type": "application/json"})
auth = {"Authorization": "Bearer " + session["access_token"], "Content-Type": "application/json"}
uid = session["user"]["id"]
fn = lambda name, body: call("POST", f"{base}/functions/v1/{name}", body, auth)
if what == "file":
    path, name = sys.argv[4], sys.argv[5]
    blob = open(path, "rb").read()
    signed = fn("signed-url", {"key": f"uploads/{uid}/{int(time.time() * 1000)}/{name}", "contentType": "application/pdf"})
    call("PUT", signed["signed_url"], blob, {"Content-Type": "application/pdf"}, raw=True)
    key = signed["upload"]["key"]
    created = fn("create-transfer", {"kind": "file", "text_payload": None, "file_name": name, "file_url": None,
                                     "file_size": len(blob), "mime_type": "application/pdf", "r2_key": key,
                                     "target_device_ids": ["self"], "origin_device_id": "phone-id"})
    push = {"kind": "file", "content": name, "file_name": name, "text_payload": None,
            "title": "New File", "body": f"From Ann: {name}"}
else:
    text = sys.argv[4]
    created = fn("create-transfer", {"kind": "text", "text_payload": text, "file_name": None, "file_url": None,
                                     "file_size": None, "mime_type": None, "r2_key": None,
                                     "target_device_ids": ["self"], "origin_device_id": "phone-id"})
    push = {"kind": "text", "content": text, "file_name": None, "text_payload": text,
            "title": "New Text Message", "body": f"From Ann: {text}"}
tid = created["transfer_id"]
fn("notifications", dict(push, target_device_ids=["self"], transfer_id=tid, sender_name="Ann", origin_device_id="phone-id"))
fn("update-status", {"transfer_id": tid, "target_device_id": "self", "status": "completed"})
print(tid)
PY
}
