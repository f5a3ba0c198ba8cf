#!/usr/bin/env bash
# Quick share from a second start of the real program: a stand-in process,
# the program signed in by typing, then `quorvel <path>` started beside it.
#   quick_share_road.sh <quorvel> <quorvel-localbackend> [picture folder]
set -euo pipefail
host=$1
server=$2
pictures=${3:-$PWD/quick-share-road}
source "$(dirname "$0")/../roads/road_lib.sh"
own_display QUORVEL_QUICK_SHARE_DISPLAY "$0" "$@"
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
click_until 3 5 120 282 is_blue 1391 388 || fail "the office desktop could not be chosen"
shoot quick-share-chosen
wait_for 30 "the send button did not show" is_blue 800 852
shoot quick-share-before-send
# The first file's address comes late, so a path handed over now arrives
# while the send runs.
control POST faults '{"path":"/functions/v1/signed-url","delay_ms":4000}' >/dev/null
log=$XDG_STATE_HOME/quorvel/Explanation.txt
pick_ups() { grep -c 'getSourceApp' "$log" 2>/dev/null || true; }
picked_up_since() { (( $(pick_ups) > $1 )); }
before=$(pick_ups)
click 640 752
shoot quick-share-sending
printf 'late\n' > "$tmp/share/late.txt"
"$host" "$tmp/share/late.txt" || fail "the fifth start ended with $?"
wait_for 30 "the running program did not take up the late path" picked_up_since "$before"
transfers() { control GET table/transfers | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))'; }
transfers_at_least() { (( $(transfers) >= $1 )); }
wait_for 60 "the first transfer was not made" transfers_at_least 1
shoot quick-share-late
# Another pick-up: the host repeats every path it still holds, the sent ones
# too unless the program had it forget them.
before=$(pick_ups)
"$host" "$tmp/share/late.txt" || fail "the sixth start ended with $?"
wait_for 30 "the running program did not take up the repeated path" picked_up_since "$before"
shoot quick-share-late-again
# The screen stayed for the late path with the device still chosen. The
# first send may still be finishing its pushes, when a press does nothing:
# press again until the second transfer shows.
click_until 3 20 640 752 transfers_at_least 2 || fail "the second transfer was not made"
# Success leaves for the dashboard: the send item of the side bar shows.
wait_for 30 "the dashboard did not come back" is_blue 199 302
shoot quick-share-back
control GET table/transfers > "$tmp/transfers.json"
control GET table/realtime_notifications > "$tmp/notifications.json"
# Both first files in one transfer (the third start with the same path added
# nothing, the fourth with a new path added one); the path handed over
# during that send went alone in the next.
python3 - "$tmp/transfers.json" "$tmp/notifications.json" "$uid" <<'PY' || fail "the stand-in's rows"
import json, sys
transfers = json.load(open(sys.argv[1]))
notes = json.load(open(sys.argv[2]))
uid = sys.argv[3]
assert len(transfers) == 2, f"{len(transfers)} transfers"
by_name = {t["file_name"]: t for t in transfers}
assert sorted(by_name) == ["late.txt", "report.pdf | notes.txt"], sorted(by_name)
t = by_name["report.pdf | notes.txt"]
keys = t["r2_key"].split(",")
assert len(keys) == 2, keys
assert all(k.startswith(f"quorvel/uploads/{uid}/") for k in keys), keys
assert keys[0].endswith("/report.pdf") and keys[1].endswith("/notes.txt"), keys
late = by_name["late.txt"]
assert len(late["r2_key"].split(",")) == 1 and late["r2_key"].endswith("/late.txt"), late["r2_key"]
assert len(notes) == 2, f"{len(notes)} notification rows"
assert {n["data"]["transferId"] for n in notes} == {t["id"], late["id"]}
assert all(n["device_id"] == "desk" for n in notes), [n["device_id"] for n in notes]
print("ok: one transfer for both files, keys under the user's folder; the late path alone in the next transfer")
PY
