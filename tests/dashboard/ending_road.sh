#!/usr/bin/env bash
# How the real program ends when its session does: SIGTERM (a desktop session
# logging out) and SIGINT (Ctrl+C), and its display going away (the X server
# of a log-out ending first), at every stage of its life: while it is still
# starting, once its window shows, at the sign-in form, signed in on the
# dashboard, and in the middle of a download. Each time it must end with
# code 0, as a quit ends it, never by the signal or a crash, and send no
# crash report; a download it was making leaves the whole file under its
# name or nothing, and no temporary file.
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
road_display=$DISPLAY

start_stand_in "$server"
# Crash reports go to the stand-in's inbox, which must stay empty.
export QUORVEL_CRASH_REPORT_DSN="http://road-key@${base#http://}/1"
device_id=$(this_device_id)
uid=$(control POST seed/user '{"email":"ann@x.test","password":"secret123","metadata":{"first_name":"Ann","last_name":"Lee"}}' | json 'd["id"]')
control POST seed/devices "[{\"id\":\"self\",\"created_at\":\"2026-03-03T10:00:00Z\",\"user_id\":\"$uid\",\"device_id\":\"$device_id\",\"name\":\"This computer\",\"platform\":\"linux\",\"is_online\":true},
  {\"id\":\"phone\",\"created_at\":\"2026-03-01T10:00:00Z\",\"user_id\":\"$uid\",\"device_id\":\"phone-id\",\"name\":\"Ann's phone\",\"platform\":\"android\",\"is_online\":true}]" >/dev/null
log=$XDG_STATE_HOME/quorvel/Explanation.txt

# ended <pid> <how> <stage>: the program ended with code 0 within 30 s.
ended() {
    local pid=$1 code=0
    for _ in $(seq 1 120); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
    kill -0 "$pid" 2>/dev/null && fail "$3: the program still runs 30 s after $2"
    wait "$pid" || code=$?
    [[ $code == 0 ]] || fail "$3: $2 ended the program with code $code"
    echo "ok: $3: $2 ends the program with code 0"
}
# end_with <signal> <stage>: the program (last of pids) ends with code 0.
end_with() {
    local pid=${pids[-1]}
    kill -"$1" "$pid"
    unset 'pids[-1]'
    ended "$pid" "SIG$1" "$2"
}
# lose_display <stage>: the program's own X server ends under it.
lose_display() {
    local pid=${pids[-1]}
    unset 'pids[-1]'
    kill -TERM "$x_pid"
    ended "$pid" "losing its display" "$1"
    export DISPLAY=$road_display
}
started() { [[ -f "$log" ]] && (( $(grep -c 'APPLICATION START' "$log") > $1 )); }
window_shown() { xdotool search --onlyvisible --name '^Quorvel$' >/dev/null 2>&1; }
# end_at <stage> <how>: starts the program, brings it to the stage, ends it
# by a signal (TERM, INT) or by taking its display away (display).
end_at() {
    local stage=$1 how=$2 before
    [[ $how == display ]] && start_x
    before=$(grep -c 'APPLICATION START' "$log" 2>/dev/null || true)
    before=${before:-0}
    if [[ $stage == signed-in ]]; then
        start_signed_in "$host" ann@x.test secret123
        shoot "dashboard-$how"
    else
        "$host" & pids+=($!)
        wait_for 30 "the program did not start ($stage)" started "$before"
        case $stage in
            window) wait_for 60 "the window did not show" window_shown ;;
            sign-in) wait_for 60 "the sign-in form did not show" is_blue 334 468 ;;
        esac
    fi
    if [[ $how == display ]]; then
        lose_display "$stage"
    else
        end_with "$how" "$stage"
    fi
}

# Each stage twice with each signal: a fault that shows once in two runs
# is caught with little doubt.
round=0
for stage in starting window sign-in; do
    for how in TERM INT TERM INT display display; do
        round=$((round + 1))
        end_at "$stage" "$how"
    done
done
for how in TERM INT display; do
    end_at signed-in "$how"
done

# In the middle of a download: the phone's file is asked for and the object
# store holds its answer back, so the program has claimed the name and made
# its temporary file when it is ended.
downloads=$HOME/Downloads/quorvel
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 4096)' > "$tmp/report.pdf"
phone file "$tmp/report.pdf" report.pdf >/dev/null || fail "the phone could not send the file"
leftovers() { find "$downloads" -mindepth 1 2>/dev/null | grep -v '/report\.pdf$' || true; }
# The name is claimed just before the body is asked for.
download_started() { [[ -e "$downloads/report.pdf" ]]; }
for how in TERM display; do
    [[ $how == display ]] && start_x
    start_signed_in "$host" ann@x.test secret123
    control POST faults '{"method":"GET","path":"/objects/quorvel/*","delay_ms":600000,"times":-1}' >/dev/null
    # The history page from the side bar, the transfer's row, its details.
    click_until 3 10 39 97 is_blue 199 197 || fail "the history page did not open"
    click_until 3 10 600 330 is_blue 1047 642 || fail "the details dialog did not open"
    click 887 542
    wait_for 30 "the download did not start (no claimed name in $downloads)" download_started
    sleep 1
    shoot "downloading-$how"
    echo "before the end: $(ls -A "$downloads" | tr '\n' ' ')"
    if [[ $how == display ]]; then
        lose_display "mid-download"
    else
        end_with "$how" "mid-download"
    fi
    control DELETE faults >/dev/null
    if [[ -e "$downloads/report.pdf" ]]; then
        cmp -s "$downloads/report.pdf" "$tmp/report.pdf" || fail "mid-download ($how): a part of the file was left under its name"
    fi
    [[ -z "$(leftovers)" ]] || fail "mid-download ($how): left behind: $(leftovers)"
    echo "ok: mid-download ($how): nothing under the file's name, no temporary file"
done

envelopes=$(control GET crash-envelopes | python3 -c 'import json,sys; d=json.load(sys.stdin); print(len(d if isinstance(d, list) else d.get("envelopes", [])))')
[[ $envelopes == 0 ]] || fail "the endings sent $envelopes crash report(s)"
echo "ok: no ending sent a crash report"
