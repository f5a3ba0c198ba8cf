#!/usr/bin/env bash
# Receiving in the real program, as a user meets it: a stand-in process, the
# program signed in by typing, a fake notification server on a private
# session bus, and another device of the account (the phone) sending a file
# and a text through the server's functions. Checked: the toasts the server
# gets, a click on the file's toast giving the window the keyboard focus and
# showing the history page with the details dialog, the file downloaded from
# there into ~/Downloads/quorvel with the bytes sent, Escape closing the
# dialog, the history listing both transfers after a reload, and a click on
# the text's toast opening the text's details. Pictures of each step go to
# the picture folder. A CTest road (receiving_app_road); by hand:
#   tests/receiving/receiving_app_road.sh <quorvel> <quorvel-localbackend> <fake_notification_daemon> <private-bus.conf> [picture folder]
set -euo pipefail
host=$1
server=$2
daemon=$3
busconf=$4
pictures=${5:-$PWD/receiving-app-road}
# A display and a session bus of its own: windows and toasts of tests running
# beside it cannot answer for ours, and no real notification server (nor a
# keyring prompt) can start on a bus without service directories.
source "$(dirname "$0")/../roads/road_lib.sh"
own_display QUORVEL_RECEIVING_DISPLAY dbus-run-session --config-file="$busconf" -- "$0" "$@"
private_folders
mkdir -p "$tmp/phone"
# Dates on the pages in one zone whatever the machine's.
export TZ=UTC

not() { ! "$@"; }
is_dimmed() { local c; c=$(pixel "$1" "$2"); [[ -n "$c" && "$c" != "#F8FAFC" ]]; }

"$daemon" > "$tmp/toasts.jsonl" 2> "$tmp/daemon.err" & pids+=($!)
for _ in $(seq 1 100); do grep -q serving "$tmp/daemon.err" 2>/dev/null && break; sleep 0.1; done
grep -q serving "$tmp/daemon.err" || fail "the fake notification server did not start: $(cat "$tmp/daemon.err")"
toasts_at_least() { (( $(wc -l < "$tmp/toasts.jsonl") >= $1 )); }
click_toast() {
    dbus-send --session --print-reply --dest=org.freedesktop.Notifications --type=method_call \
        /test org.quorvel.test.Toasts.Click "uint32:$1" "string:$2" >/dev/null
}

start_stand_in "$server"
device_id=$(this_device_id)
uid=$(control POST seed/user '{"email":"ann@x.test","password":"secret123","metadata":{"first_name":"Ann","last_name":"Lee"}}' | json 'd["id"]')
control POST seed/devices "[{\"id\":\"self\",\"created_at\":\"2026-03-03T10:00:00Z\",\"user_id\":\"$uid\",\"device_id\":\"$device_id\",\"name\":\"This computer\",\"platform\":\"linux\",\"is_online\":true},
  {\"id\":\"phone\",\"created_at\":\"2026-03-01T10:00:00Z\",\"user_id\":\"$uid\",\"device_id\":\"phone-id\",\"name\":\"Ann's phone\",\"platform\":\"android\",\"is_online\":true}]" >/dev/null

start_signed_in "$host" ann@x.test secret123
shoot 1-signed-in
# The feed listens once the program is signed in; a send before that is
# caught up by its first poll, so there is nothing to wait for here.

python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 40 + b"%%EOF\n")' > "$tmp/phone/report.pdf"
file_transfer=$(phone file "$tmp/phone/report.pdf" report.pdf) || fail "the phone could not send the file"
wait_for 30 "no toast for the file" toasts_at_least 1
shoot 2-file-toast
python3 - "$tmp/toasts.jsonl" <<'PY' || fail "the file's toast"
import json, sys
t = json.loads(open(sys.argv[1]).readline())
assert t["summary"] == "New File", t
assert t["body"] == "From Ann: report.pdf", t
assert t["actions"][0] == "default" and "quick_open" in t["actions"][2::2], t["actions"]
assert "copy_text" not in t["actions"], t["actions"]
# The server shows the program's own icon, read from a file, and groups the
# toast under the program's desktop entry.
assert t["icon"].endswith("/data/assets/logo108.png") and open(t["icon"], "rb").read(8) == b"\x89PNG\r\n\x1a\n", t["icon"]
assert t["hints"].get("desktop-entry") == "quorvel", t["hints"]
print("ok: the file's toast:", t["summary"], "|", t["body"], "|", t["actions"], "|", t["icon"])
PY
file_toast=$(head -n1 "$tmp/toasts.jsonl" | json 'd["id"]')
# Without a window manager nothing can be minimised; the keyboard focus is
# moved to the root window instead, and the click must take it back.
root=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
xdotool windowfocus "$((root))"
[[ "$(xdotool getwindowfocus)" != "$window" ]] || fail "the focus could not be taken from the window"
# The X server ignores a focus request stamped before the last focus change,
# and the program stamps it with the last event time it saw: the pointer
# passing over the window, as it would on the way to the toast, brings that
# time past the change.
xdotool mousemove 1500 950 mousemove 1200 800
click_toast "$file_toast" default
has_focus() { [[ "$(xdotool getwindowfocus)" == "$window" ]]; }
wait_for 30 "a click on the toast did not bring the window forward" has_focus
echo "ok: a click on the toast gave the window the focus"
# The details dialog's download button (blue) where the send page had white.
wait_for 30 "the details dialog did not show after a click on the toast" is_blue 1047 642
shoot 3-details-from-toast
click 887 542
downloaded=$HOME/Downloads/quorvel/report.pdf
wait_for 30 "the file did not arrive in ~/Downloads/quorvel" cmp -s "$downloaded" "$tmp/phone/report.pdf"
echo "ok: the download holds the bytes sent ($(stat -c %s "$downloaded") bytes)"
sleep 1
shoot 4-downloaded
ls -la "$HOME/Downloads/quorvel"
xdotool key Escape
wait_for 10 "Escape did not close the details dialog" not is_dimmed 1300 790
shoot 5-history
text_transfer=$(phone text 'meet at <b>noon</b>') || fail "the phone could not send the text"
wait_for 30 "no toast for the text" toasts_at_least 2
shoot 6-text-toast
python3 - "$tmp/toasts.jsonl" <<'PY' || fail "the text's toast"
import json, sys
t = json.loads(open(sys.argv[1]).readlines()[1])
assert t["summary"] == "New Text Message", t
# Shown as it was sent: the server offers no markup, so nothing is escaped.
assert t["body"] == "From Ann: meet at <b>noon</b>", t
assert t["actions"][0] == "default" and t["actions"][2::2] == ["quick_open", "copy_text"], t["actions"]
print("ok: the text's toast:", t["summary"], "|", t["body"], "|", t["actions"])
PY
# The list is not told of arrivals: the user reloads it, and the second row
# (its green status badge) shows. Clicked again if the first click landed
# before the button took it.
click_until 3 10 1158 226 is_green 1380 520 || fail "the history did not list the text after a reload"
shoot 7-history-both
text_toast=$(sed -n 2p "$tmp/toasts.jsonl" | json 'd["id"]')
click_toast "$text_toast" quick_open
# The dialog dims the page behind it.
wait_for 30 "the text's details did not show after a click on its toast" is_dimmed 1300 790
sleep 1
shoot 8-text-details
echo "ok: the walk ended with file $file_transfer and text $text_transfer received"
