#!/usr/bin/env bash
# The warning flags of cmake/QuorvelWarnings.cmake on a one-file project that
# raises a warning: a configure without options (a packager's build) builds
# it, and QUORVEL_WERROR=ON (what the scripts and CI pass) stops on it.
#   werror_option_test.sh <source root> <C++ compiler>
set -uo pipefail
root="$1"
compiler="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cat >"$work/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(werror_check LANGUAGES CXX)
include("$root/cmake/QuorvelWarnings.cmake")
add_library(warned STATIC warned.cpp)
quorvel_strict(warned)
CMAKE
printf 'int warned(int n)\n{\n    int unused = n;\n    return 0;\n}\n' >"$work/warned.cpp"

status=0
build() { # <build dir> <cmake arguments...>: the build's exit status
    local dir="$1"
    shift
    cmake -S "$work" -B "$work/$dir" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" "$@" >/dev/null || return 2
    cmake --build "$work/$dir" >"$work/$dir.log" 2>&1
}
build default
if (($? != 0)); then
    echo "FAIL: without options the warning stopped the build" >&2
    cat "$work/default.log" >&2
    status=1
fi
grep -q -- '-Wunused-variable' "$work/default.log" || { echo "FAIL: the warning was not shown" >&2; status=1; }
build strict -DQUORVEL_WERROR=ON
if (($? != 1)); then
    echo "FAIL: with QUORVEL_WERROR=ON the warning did not stop the build" >&2
    status=1
fi
((status == 0)) && echo "warnings: shown without QUORVEL_WERROR, errors with it"
exit $status
