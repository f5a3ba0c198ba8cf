#!/usr/bin/env bash
# Quick share from a second start of the real program: a stand-in process,
# the program signed in by typing, then `quorvel <path>` started beside it.
#   quick_share_road.sh <quorvel> <quorvel-localbackend> [picture folder]
set -euo pipefail
host=$1
server=$2
pictures=${3:-$PWD/quick-share-road}
# A display of its own, so windows of tests running beside it cannot answer
# for ours.
if [[ -z "${QUORVEL_QUICK_SHARE_DISPLAY:-}" ]]; then
    export QUORVEL_QUICK_SHARE_DISPLAY=1
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi

source "$(dirname "$0")/../roads/road_lib.sh"
private_folders
mkdir -p "$tmp/share"
# No session bus at all: an autolaunched one would start a keyring daemon
# whose password prompt covers the window.
export DBUS_SESSION_BUS_ADDRESS=disabled:

start_stand_in "$server"
device_id=$(this_device_id)
uid=$(control POST seed/user '{"email":"ann@x.test","password":"secret123","metadata":{"first_name":"Ann","last_name":"Lee"}}' | json 'd["id"]')
# Distinct creation times: the list is newest first, and rows created in the
# same instant could come back in either order between two loads.
control POST seed/devices "[{\"id\":\"self\",\"created_at\":\"2026-03-03T10:00:00Z\",\"user_id\":\"$uid\",\"device_id\":\"$device_id\",\"name\":\"This computer\",\"platform\":\"linux\",\"is_online\":true},
  {\"id\":\"desk\",\"created_at\":\"2026-03-02T10:00:00Z\",\"user_id\":\"$uid\",\"device_id\":\"desk-id\",\"name\":\"Office desktop\",\"platform\":\"windows\",\"is_online\":true},
  {\"id\":\"phone\",\"created_at\":\"2026-03-01T10:00:00Z\",\"user_id\":\"$uid\",\"device_id\":\"phone-id\",\"name\":\"Ann's phone\",\"platform\":\"android\",\"is_online\":false}]" >/dev/null

start_signed_in "$host" ann@x.test secret123
shoot after-sign-in
printf '%%PDF-1.4\n%% a report\n' > "$tmp/share/report.pdf"
"$host" "$tmp/share/report.pdf" || fail "the second start ended with $?"
echo "ok: a second start with a path hands it over and exits 0"
# Rows of the device list are white cards on the page's grey.
wait_for 60 "the quick-share screen did not list the devices" is_white 806 388
shoot quick-share
"$host" "$tmp/share/report.pdf" || fail "the third start ended with $?"
printf 'notes\n' > "$tmp/share/notes.txt"
"$host" "$tmp/share/notes.txt" || fail "the fourth start ended with $?"
sleep 2
shoot quick-share-two
kill -0 "${pids[1]}" || fail "the first instance ended"
# The list reloads when the second path arrives: choose once it shows again,
# and click again if a reload took the first click away.
wait_for 60 "the device list did not come back after the second path" is_white 806 452
for _ in 1 2 3; do
    click 120 282
    for _ in $(seq 1 20); do is_blue 1391 388 && break; sleep 0.25; done
    is_blue 1391 388 && break
done
is_blue 1391 388 || fail "the office desktop could not be chosen"
shoot quick-share-chosen
wait_for 30 "the send button did not show" is_blue 800 852
shoot quick-share-before-send
click 640 752
shoot quick-share-sent
# Wait for the transfer row rather than a fixed time: uploads and the
# transfer call are slower on a loaded machine.
for _ in $(seq 1 150); do
    control GET table/transfers > "$tmp/transfers.json"
    python3 -c 'import json,sys; sys.exit(0 if json.load(open(sys.argv[1])) else 1)' "$tmp/transfers.json" && break
    sleep 0.2
done
sleep 3
shoot quick-share-back
control GET table/transfers > "$tmp/transfers.json"
control GET table/realtime_notifications > "$tmp/notifications.json"
# Both files in one transfer: the third start with the same path added
# nothing, the fourth with a new path added one.
python3 - "$tmp/transfers.json" "$tmp/notifications.json" "$uid" <<'PY' || fail "the stand-in's rows"
import json, sys
transfers = json.load(open(sys.argv[1]))
notes = json.load(open(sys.argv[2]))
uid = sys.argv[3]
assert len(transfers) == 1, f"{len(transfers)} transfers"
t = transfers[0]
assert t["file_name"] == "report.pdf | notes.txt", t["file_name"]
keys = t["r2_key"].split(",")
assert len(keys) == 2, keys
assert all(k.startswith(f"quorvel/uploads/{uid}/") for k in keys), keys
assert keys[0].endswith("/report.pdf") and keys[1].endswith("/notes.txt"), keys
assert len(notes) == 1, f"{len(notes)} notification rows"
assert notes[0]["device_id"] in ("desk", "phone"), notes[0]["device_id"]
assert notes[0]["data"]["transferId"] == t["id"]
print("ok: one transfer for both files, keys under the user's folder, one notification row for", notes[0]["device_id"])
PY
