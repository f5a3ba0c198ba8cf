#!/usr/bin/env bash
# Processor time of the idle real program on the send page (the page the
# dashboard opens on, with its empty drop zone): signed in against a fresh
# stand-in on a display of its own, then left alone for <seconds> (20) in
# each of three states: shown and the active window, shown while another
# window is active, and hidden (unmapped). Once per renderer: the default
# one (OpenGL, Mesa's software rasteriser on a machine without a GPU
# driver, as under Xvfb) and the software one (QT_QUICK_BACKEND=software).
# Prints the share of one core the program used in each state.
#   bench/idle_cpu.sh <quorvel> <quorvel-localbackend> [seconds = 20] [picture folder]
set -euo pipefail
host=$(realpath "$1")
server=$(realpath "$2")
seconds=${3:-20}
pictures=${4:-$(mktemp -d)}
source "$(dirname "$0")/../tests/roads/road_lib.sh"
own_display QUORVEL_IDLE_BENCH_DISPLAY "$0" "$@"
private_folders
export DBUS_SESSION_BUS_ADDRESS=disabled:

start_stand_in "$server"
device_id=$(this_device_id)
uid=$(control POST seed/user '{"email":"ann@x.test","password":"secret123","metadata":{"first_name":"Ann","last_name":"Lee"}}' | json 'd["id"]')
control POST seed/devices "[{\"id\":\"self\",\"user_id\":\"$uid\",\"device_id\":\"$device_id\",\"name\":\"This computer\",\"platform\":\"linux\",\"is_online\":true},
  {\"id\":\"desk\",\"user_id\":\"$uid\",\"device_id\":\"desk-id\",\"name\":\"Office desktop\",\"platform\":\"windows\",\"is_online\":true}]" >/dev/null

ticks=$(getconf CLK_TCK)
# User and system time of the whole process (every thread), in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$app_pid/stat"; }
# measure <state>: the share of one core over the next <seconds>.
measure() {
    sleep 2 # what the change of state itself costs is not idle time
    local t0 t1 start end
    t0=$(cpu_ticks); start=$(date +%s.%N)
    sleep "$seconds"
    t1=$(cpu_ticks); end=$(date +%s.%N)
    awk -v t="$((t1 - t0))" -v hz="$ticks" -v s="$start" -v e="$end" -v r="$renderer" -v what="$1" \
        'BEGIN { printf "%-10s %-18s %6.1f %% of a core\n", r, what, 100 * t / hz / (e - s) }'
}

for renderer in default software; do
    if [[ $renderer == software ]]; then export QT_QUICK_BACKEND=software; else unset QT_QUICK_BACKEND; fi
    start_signed_in "$host" ann@x.test secret123
    # The send page, as the dashboard opens it; the side bar's send item.
    click 39 202
    wait_for 60 "the send page did not show" is_blue 428 222
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    shoot "$renderer-send-page"
    measure "shown, active"

    xmessage -geometry 200x80+1300+20 "another window" & other_pid=$!; pids+=($other_pid)
    other=""
    for _ in $(seq 1 100); do
        other=$(xdotool search --onlyvisible --class xmessage 2>/dev/null | head -n1) && [[ -n "$other" ]] && break
        sleep 0.1
    done
    [[ -n "$other" ]] || fail "the other window did not show"
    xdotool windowfocus --sync "$other" 2>/dev/null || true
    shoot "$renderer-inactive"
    measure "shown, inactive"
    kill "$other_pid" 2>/dev/null || true

    xdotool windowunmap --sync "$window"
    measure "hidden"

    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
done
