#!/usr/bin/env bash
# Pictures of the real program's three drop-down lists open in the dark
# theme (THEME=light for the light one), once per renderer (the default
# one, and QT_QUICK_BACKEND=software): the profile dialog's "How did you hear about us?" (a new user without a
# name), Settings → Country and the new-ticket form's Category (a user with a
# profile). Not a test: the pictures are for review
# (docs/screenshots/dropdown-<name>-<theme>-<renderer><suffix>.png).
#   dropdown_screenshots.sh <quorvel> <quorvel-localbackend> <picture folder> [suffix, e.g. -after]
set -euo pipefail
host=$(realpath "$1")
server=$(realpath "$2")
pictures=$(realpath -m "$3")
suffix=${4:-}
source "$(dirname "$0")/road_lib.sh"
own_display QUORVEL_DROPDOWN_DISPLAY "$0" "$@"
private_folders
export DBUS_SESSION_BUS_ADDRESS=disabled:
start_stand_in "$server"

# The theme from the first start.
theme=${THEME:-dark}
mkdir -p "$XDG_DATA_HOME/com.quorvel/quorvel"
printf '[General]\ntheme_mode=%s\n' "$theme" > "$XDG_DATA_HOME/com.quorvel/quorvel/preferences.ini"

device_id=$(this_device_id)
seed_user() {
    local uid
    uid=$(control POST seed/user "$2" | json 'd["id"]')
    control POST seed/devices "[{\"id\":\"self-$1\",\"user_id\":\"$uid\",\"device_id\":\"$device_id\",\"name\":\"This computer\",\"platform\":\"linux\",\"is_online\":true}]" >/dev/null
}
seed_user nora '{"email":"nora@x.test","password":"secret123"}'
seed_user ann '{"email":"ann@x.test","password":"secret123","metadata":{"first_name":"Ann","last_name":"Lee"}}'

# Only the window, as the user sees it.
shoot_window() { import -window "$window" "$pictures/$1.png"; }
# sign_in <email>: a fresh start of the program, the form typed into, and
# the time the dashboard takes to settle (its first page is the send page).
sign_in() {
    start_program "$host"
    sleep 5 # the splash, then the sign-in form
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    click 319 191; xdotool key ctrl+a; xdotool type --delay 20 "$1"
    click 319 285; xdotool key ctrl+a; xdotool type --delay 20 secret123
    xdotool key Return
    sleep 8
}
stop_program() { kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; }
# The new-ticket form stood over the page alone, lower than it stands over
# the window now: where its Category list is, by the program's version.
category_at=${CATEGORY_AT:-"640 276"}

for renderer in default software; do
    if [[ $renderer == software ]]; then export QT_QUICK_BACKEND=software; else unset QT_QUICK_BACKEND; fi

    sign_in nora@x.test
    click 639 527 # the profile dialog's "How did you hear about us?"
    sleep 1.5
    shoot_window "dropdown-how-heard-$theme-$renderer$suffix"
    stop_program

    sign_in ann@x.test
    click 39 306 # the side bar's settings item
    sleep 3
    click 447 617 # Country
    sleep 1.5
    shoot_window "dropdown-country-$theme-$renderer$suffix"
    xdotool key Escape
    click 39 254 # the side bar's support item
    sleep 3
    click 165 191 # New ticket
    sleep 2
    # shellcheck disable=SC2086
    click $category_at
    sleep 1.5
    shoot_window "dropdown-category-$theme-$renderer$suffix"
    stop_program
done
echo "pictures in $pictures"
