#!/usr/bin/env bash
# How the real program ends when it is told to: SIGTERM (a desktop session
# logging out) and SIGINT (Ctrl+C), at every stage of its life: while it is
# still starting, once its window shows, at the sign-in form and signed in
# on the dashboard. Each time it must end with code 0, never by the signal.
# A CTest road (ending_road); by hand:
#   tests/dashboard/ending_road.sh <quorvel> <quorvel-localbackend> [picture folder]
set -euo pipefail
host=$1
server=$2
pictures=${3:-$PWD/ending-road}
source "$(dirname "$0")/../roads/road_lib.sh"
own_display QUORVEL_ENDING_DISPLAY "$0" "$@"
private_folders
# No session bus at all: an autolaunched one would start a keyring daemon
# whose password prompt covers the window.
export DBUS_SESSION_BUS_ADDRESS=disabled:

start_stand_in "$server"
device_id=$(this_device_id)
uid=$(control POST seed/user '{"email":"ann@x.test","password":"secret123","metadata":{"first_name":"Ann","last_name":"Lee"}}' | json 'd["id"]')
control POST seed/devices "[{\"id\":\"self\",\"created_at\":\"2026-03-03T10:00:00Z\",\"user_id\":\"$uid\",\"device_id\":\"$device_id\",\"name\":\"This computer\",\"platform\":\"linux\",\"is_online\":true}]" >/dev/null
log=$XDG_STATE_HOME/quorvel/Explanation.txt

# end_with <signal> <stage>: the program (last of pids) ends with code 0.
end_with() {
    local pid=${pids[-1]} code=0
    kill -"$1" "$pid"
    wait "$pid" || code=$?
    unset 'pids[-1]'
    [[ $code == 0 ]] || fail "$2: SIG$1 ended the program with code $code"
    echo "ok: $2: SIG$1 ends the program with code 0"
}
started() { [[ -f "$log" ]] && (( $(grep -c 'APPLICATION START' "$log") > $1 )); }
window_shown() { xdotool search --onlyvisible --name '^Quorvel$' >/dev/null 2>&1; }

# Each stage twice with each signal: a fault that shows once in two runs
# is caught with little doubt.
round=0
for stage in starting window sign-in; do
    for signal in TERM INT TERM INT; do
        round=$((round + 1))
        before=$(grep -c 'APPLICATION START' "$log" 2>/dev/null || true)
        before=${before:-0}
        "$host" & pids+=($!)
        wait_for 30 "the program did not start ($stage)" started "$before"
        case $stage in
            window) wait_for 60 "the window did not show" window_shown ;;
            sign-in) wait_for 60 "the sign-in form did not show" is_blue 334 468 ;;
        esac
        end_with "$signal" "$stage, round $round"
    done
done
for signal in TERM INT; do
    start_signed_in "$host" ann@x.test secret123
    shoot "dashboard-$signal"
    end_with "$signal" "signed in on the dashboard"
done
