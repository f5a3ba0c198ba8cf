#!/bin/sh
# Runs a command against a throw-away, unlocked secret service: a private
# session bus with its own gnome-keyring in a temporary home. Nothing of the
# user's keyring is touched and nothing outlives the command.
# Usage: run_with_keyring.sh COMMAND [ARGS...]
set -eu
if [ -z "${QUORVEL_KEYRING_INNER:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "dbus-run-session is missing (package dbus)" >&2; exit 1; }
    command -v gnome-keyring-daemon >/dev/null || { echo "gnome-keyring-daemon is missing (package gnome-keyring)" >&2; exit 1; }
    QUORVEL_KEYRING_INNER=1 exec dbus-run-session -- "$0" "$@"
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch"
export XDG_RUNTIME_DIR="$scratch/run"
export XDG_DATA_HOME="$scratch/data"
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME"
eval "$(printf 'throw-away' | gnome-keyring-daemon --unlock --components=secrets --daemonize)"
export GNOME_KEYRING_CONTROL
status=0
"$@" || status=$?
[ -n "${GNOME_KEYRING_PID:-}" ] && kill "$GNOME_KEYRING_PID" 2>/dev/null || true
exit $status
