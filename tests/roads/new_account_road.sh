#!/usr/bin/env bash
# A new user's first run of the real program: registration, the six-digit
# code from the stand-in's mail, this computer's setup, then the dashboard
# with its "Complete your profile" dialog. Exactly one dialog may open: it is
# filled and saved, and afterwards the dashboard must be free (a copy left
# under the saved one keeps the page shaded and its save button in place).
#   new_account_road.sh <quorvel> <quorvel-localbackend> [picture folder]
set -euo pipefail
host=$1
server=$2
pictures=${3:-$PWD/new-account-road}
source "$(dirname "$0")/road_lib.sh"
own_display QUORVEL_NEW_ACCOUNT_DISPLAY "$0" "$@"
private_folders
# No session bus at all: an autolaunched one would start a keyring daemon
# whose password prompt covers the window.
export DBUS_SESSION_BUS_ADDRESS=disabled:
start_stand_in "$server"

email=nora@x.test
password=secret123

start_program "$host"
alive() { kill -0 "$app_pid" 2>/dev/null || fail "the program ended"; }
not_white() { ! is_white "$@"; }
# The page's own grey, with nothing over it.
is_page() { [[ "$(pixel "$1" "$2")" == "#F8FAFC" ]]; }
# type_into <x> <y> <text>: a click into the field, then the text, after the
# window has the focus (keys sent while it takes it go nowhere).
type_into() {
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    click "$1" "$2"
    xdotool key ctrl+a
    xdotool type --delay 20 "$3"
}

# Sign-in form, then "Create one" until the registration form shows (its
# button is blue where the sign-in page has its grey illustration panel).
wait_for 60 "the sign-in form did not show" is_blue 334 468
click_until 3 5 406 576 is_blue 1118 491 || fail "the registration form did not open"
shoot register-empty

# Registration; the code arrives by mail at the stand-in.
mail_code() { control GET "mail?to=$email&kind=otp:registration" 2>/dev/null | json 'd["code"]'; }
has_mail() { [[ -n "$(mail_code)" ]]; }
for attempt in 1 2 3; do
    type_into 957 183 "$email"
    type_into 842 265 "$password"
    type_into 1073 265 "$password"
    # The terms box keeps its state: ticked only once.
    (( attempt == 1 )) && click 753 327
    shoot "register-filled-$attempt"
    click 958 391
    for _ in $(seq 1 60); do has_mail && break; sleep 0.25; done
    has_mail && break
done
has_mail || fail "no registration code was mailed (the form was not accepted)"
# The code page: its Verify button, and the first box takes the digits.
wait_for 60 "the code page did not show" is_blue 645 523
code=$(mail_code)
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool type --delay 60 "$code"
shoot code-typed

# Device setup: the preview of this computer in its suggested colour.
wait_for 60 "device setup did not show after the code" is_blue 799 219
shoot device-setup
alive
# A short name is required: without one Continue only shows a warning.
type_into 646 617 QRD
# Continue is under the fold of the default window: scroll to it.
xdotool mousemove --window "$window" 640 500
for _ in $(seq 1 15); do xdotool click 5; done
wait_for 30 "Continue did not show at the end of device setup" is_blue 1030 829
shoot device-setup-continue
# The dashboard, with the profile dialog and its shade over the page.
dialog_shown() { is_blue 610 689 && ! is_page 1300 850; }
for attempt in 1 2 3; do
    click 870 729
    for _ in $(seq 1 60); do dialog_shown && break; sleep 0.25; done
    dialog_shown && break
    echo "note: Continue pressed again (attempt $attempt showed no dashboard)"
done
registered() { control GET table/devices | grep -q '"short_name":"QRD"'; }
registered || fail "Continue registered no device"
wait_for 60 "the profile dialog did not show on the dashboard" dialog_shown
sleep 1
shoot profile-dialog
# One dialog, one shade: each stacked copy brings its own and darkens the
# page again (one halves the page's grey, three leave it near black).
shade=$(pixel 1300 850)
(( 16#${shade:1:2} > 0x50 )) || fail "the page under the profile dialog is shaded more than once ($shade)"

# Fill and save: names, a country from the search, how the user heard of us.
type_into 531 359 Nora
type_into 785 359 Vale
click 639 441
# The list covers the save button below the field.
wait_for 20 "the country list did not open" is_white 1014 691
xdotool type --delay 30 Norw
sleep 1
click 470 551
# The choices open as a list over the top of the window, where the shaded
# header was.
click_until 3 5 639 527 is_white 800 160 || fail "the list of how the user heard of us did not open"
click 464 467
wait_for 20 "the list of how the user heard of us did not close" not_white 800 160
shoot profile-filled
click 639 589
stored() { control GET table/users | grep -q '"first_name":"Nora"'; }
wait_for 60 "the profile was not saved" stored
# The saved dialog closes; nothing may stay over the page: no shade, and no
# save button where the dialog had it.
free() { is_page 1300 850 && is_page 610 689; }
wait_for 20 "a profile dialog is still over the dashboard after the save" free
sleep 2
shoot profile-saved
free || fail "a profile dialog came back over the dashboard after the save"
# And the dashboard answers: the devices page opens from the side bar and
# lists this computer.
click 39 149
wait_for 60 "the devices page did not open after the save" is_white 921 449
shoot dashboard-devices
alive
echo "ok: registration, code, device setup and one profile dialog, saved; the dashboard is free"
