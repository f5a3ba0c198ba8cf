#!/usr/bin/env bash
# The wine environment of the Windows host's tests, kept inside the build
# tree:  wine-env.sh start|stop <dir>   or   wine-env.sh run <dir> <program.exe> [args...]
#   <dir>/wineprefix   the wine prefix (created once, then reused)
#   <dir>/display      the Xvfb display number, <dir>/xvfb.pid its process
set -euo pipefail

action=$1
dir=$2
shift 2

export WINEPREFIX="$dir/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Non-ASCII arguments must reach wine as UTF-8.
export LANG=C.UTF-8 LC_ALL=C.UTF-8

case "$action" in
start)
    mkdir -p "$WINEPREFIX"
    # The server first: with it alive every wine start takes a fraction of a
    # second instead of several, and it holds none of CTest's pipes.
    # (It detaches itself once it listens.)
    wineserver -p </dev/null >/dev/null 2>&1
    # Our own display: the host's top-level window needs one, and a
    # display of our own cannot clash with other tests' xvfb-run.
    if [[ -f "$dir/xvfb.pid" ]] && kill -0 "$(cat "$dir/xvfb.pid")" 2>/dev/null; then
        kill "$(cat "$dir/xvfb.pid")" || true
    fi
    rm -f "$dir/display" "$dir/xvfb.pid"
    exec 3>"$dir/display"
    setsid Xvfb -displayfd 3 -nolisten tcp -screen 0 1920x1080x24 </dev/null >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/xvfb.pid"
    exec 3>&-
    for _ in $(seq 100); do
        [[ -s "$dir/display" ]] && break
        sleep 0.1
    done
    [[ -s "$dir/display" ]] || { echo "Xvfb did not start"; cat "$dir/xvfb.log"; exit 1; }
    # Wine's desktop process starts with the first wine program and keeps
    # the display it saw, so the prefix is made with the display set.
    export DISPLAY=":$(head -n1 "$dir/display")"
    if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
        echo "creating wine prefix in $WINEPREFIX"
        wine wineboot -i </dev/null >"$dir/wineboot.log" 2>&1 || { cat "$dir/wineboot.log"; exit 1; }
        # The system folder gets a copy of each of wine's own libraries and
        # programs, 600 MB of the build tree; links to them serve the same.
        for lib in /usr/lib/wine/x86_64-windows /usr/lib/x86_64-linux-gnu/wine/x86_64-windows; do
            [[ -d "$lib" ]] || continue
            for file in "$WINEPREFIX/drive_c/windows/system32/"*; do
                own="$lib/${file##*/}"
                if [[ -f "$file" && ! -L "$file" && -f "$own" ]] && cmp -s "$file" "$own"; then
                    ln -sf "$own" "$file"
                fi
            done
            break
        done
    fi
    echo "wine prefix $WINEPREFIX, display $DISPLAY"
    ;;
run)
    [[ -s "$dir/display" ]] || { echo "no display: run the win32_wine_start test first"; exit 1; }
    export DISPLAY=":$(head -n1 "$dir/display")"
    # Wine's helper processes may outlive the program; they get the log
    # file, not CTest's pipe, so CTest does not wait for them.
    out="$dir/last-run.$$.log"
    status=0
    wine "$@" </dev/null >"$out" 2>&1 || status=$?
    grep -v -e "wine32 is missing" -e "multiarch" -e "apt-get install wine32" -e "syswow64" "$out" || true
    rm -f "$out"
    exit "$status"
    ;;
stop)
    wineserver -k 2>/dev/null || true
    if [[ -f "$dir/xvfb.pid" ]]; then
        kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
    fi
    rm -f "$dir/display" "$dir/xvfb.pid"
    ;;
*)
    echo "usage: $0 start|stop <dir> | run <dir> <program> [args...]" >&2
    exit 2
    ;;
esac
