#!/usr/bin/env bash
# The three file pickers of the real program, each driven as a user with no
# desktop around it would: the send page's "choose files" (then sent to
# another device of the account), the bug report's screenshot "+", and the
# support form's attachments. Each time a path is typed into the dialog's
# name field and accepted, and the file must show in the program's list.
#   file_pickers_road.sh <quorvel> <quorvel-localbackend> [picture folder]
set -euo pipefail
host=$1
server=$2
pictures=${3:-$PWD/file-pickers-road}
source "$(dirname "$0")/road_lib.sh"
own_display QUORVEL_PICKERS_DISPLAY "$0" "$@"
private_folders
# No session bus at all: an autolaunched one would start a keyring daemon
# whose password prompt covers the window. Without a desktop there is no
# platform theme either, which is the case the pickers once crashed in.
export DBUS_SESSION_BUS_ADDRESS=disabled:
unset QT_QPA_PLATFORMTHEME

start_stand_in "$server"
device_id=$(this_device_id)
uid=$(control POST seed/user '{"email":"ann@x.test","password":"secret123","metadata":{"first_name":"Ann","last_name":"Lee"}}' | json 'd["id"]')
control POST seed/devices "[{\"id\":\"self\",\"created_at\":\"2026-03-03T10:00:00Z\",\"user_id\":\"$uid\",\"device_id\":\"$device_id\",\"name\":\"This computer\",\"platform\":\"linux\",\"is_online\":true},
  {\"id\":\"desk\",\"created_at\":\"2026-03-02T10:00:00Z\",\"user_id\":\"$uid\",\"device_id\":\"desk-id\",\"name\":\"Office desktop\",\"platform\":\"windows\",\"is_online\":true}]" >/dev/null

# Files outside the home folder the dialogs start in: reaching them takes the
# typed path.
mkdir -p "$tmp/files"
printf '%%PDF-1.4\n%% quarterly figures\n' > "$tmp/files/figures.pdf"
convert -size 40x30 xc:'#3366cc' "$tmp/files/glitch.png"
printf 'log line\n' > "$tmp/files/trace.txt"

start_signed_in "$host" ann@x.test secret123
shoot signed-in

# The file dialog is a window of its own; its name field has the focus when
# it opens. Types the path into it and accepts, then waits for the window to
# go.
dialog_window() { xdotool search --onlyvisible --pid "$app_pid" --name '.' 2>/dev/null | grep -vx "$window" | head -n1; }
has_dialog() { [[ -n "$(dialog_window)" ]]; }
no_dialog() { [[ -z "$(dialog_window)" ]]; }
choose_path() {
    local what=$1 path=$2 dialog
    wait_for 60 "the $what dialog did not open" has_dialog
    dialog=$(dialog_window)
    # The name field takes the keys only once the dialog has the focus; on a
    # loaded machine that comes late, so the field is checked on screen.
    xdotool windowfocus --sync "$dialog" 2>/dev/null || true
    wait_for 30 "the $what dialog's name field did not take the focus" focused_is "$dialog"
    xdotool type --delay 20 "$path"
    shoot "$what-dialog-typed"
    xdotool key Return
    wait_for 30 "the $what dialog did not close after the path was accepted" no_dialog
    kill -0 "$app_pid" || fail "the program ended while the $what dialog was answered"
}
is_dark() { local c; c=$(pixel "$1" "$2"); [[ -n "$c" ]] && (( 16#${c:1:2} < 0x90 && 16#${c:3:2} < 0x90 && 16#${c:5:2} < 0x90 )); }
not_blue() { ! is_blue "$@"; }
focused_is() { [[ "$(xdotool getwindowfocus 2>/dev/null)" == "$1" ]]; }

# The send page.
click 39 202
wait_for 60 "the send page did not show" is_blue 428 222
click 679 292
choose_path send "$tmp/files/figures.pdf"
shoot send-page-listed
# Listed: the file's row with its pictogram in the PDF colour (red), and
# Next enabled.
is_red() { local c; c=$(pixel "$1" "$2"); [[ -n "$c" ]] && (( 16#${c:1:2} > 16#${c:5:2} + 30 && 16#${c:1:2} > 16#${c:3:2} + 30 )); }
wait_for 30 "the chosen file was not listed on the send page" is_red 451 340
wait_for 30 "Next stayed disabled after choosing a file" is_blue 1169 623
click 1009 523
wait_for 60 "the recipients step did not show" is_blue 1160 221
# The device list loads on its own; click the card until Send is enabled.
click_until 3 5 887 246 is_blue 1169 441 || fail "the office desktop could not be chosen"
click 1009 341
wait_for 30 "the send confirmation did not show" is_blue 901 532
click 741 432
# The transfer arrives at the stand-in with the chosen file.
arrived() {
    control GET table/transfers > "$tmp/transfers.json" || return 1
    python3 - "$tmp/transfers.json" "$uid" <<'PY'
import json, sys
rows = json.load(open(sys.argv[1]))
sys.exit(0 if any(r.get("file_name") == "figures.pdf" and f"/{sys.argv[2]}/" in r.get("r2_key", "")
                  and r["r2_key"].endswith("/figures.pdf") for r in rows) else 1)
PY
}
wait_for 90 "no transfer of figures.pdf arrived at the stand-in" arrived
shoot send-page-sent
# The upload dialog closes by itself once the send is done; until then its
# shade takes every click.
is_light() { local c; c=$(pixel "$1" "$2"); [[ -n "$c" ]] && (( 16#${c:1:2} > 0xf0 && 16#${c:3:2} > 0xf0 && 16#${c:5:2} > 0xf0 )); }
wait_for 30 "the upload dialog did not close after the send" is_light 250 500
echo "ok: the send page's picker took a typed path, listed the file and sent it"

# The bug report's screenshot "+".
# A click that lands while the upload dialog's exit still holds the shade is
# lost, so it is given again until the dialog shows.
click_until 4 5 39 697 is_blue 700 711 || true
wait_for 30 "the bug report did not open" is_blue 700 711
click 449 547
choose_path bug-report "$tmp/files/glitch.png"
# Listed: the picture's thumbnail where the "+" was.
wait_for 30 "the chosen screenshot was not listed in the bug report" is_blue 590 670
shoot bug-report-listed
echo "ok: the bug report's picker took a typed path and listed the screenshot"
click 835 184
wait_for 30 "the bug report did not close" not_blue 700 711

# The support form's attachments.
click 39 254
wait_for 60 "the support page did not show" is_blue 380 300
click 166 191
# The form stands in the middle of the window, over the header and side bar.
wait_for 30 "the new-ticket form did not open" is_blue 651 805
click 640 430
choose_path support "$tmp/files/trace.txt"
# Listed once uploaded: the attachment's row with its remove cross, where
# the form was white.
wait_for 60 "the chosen attachment was not listed in the support form" is_dark 1051 600
shoot support-listed
echo "ok: the support form's picker took a typed path and listed the attachment"
kill -0 "$app_pid" || fail "the program ended"
