#!/usr/bin/env bash
# Builds the benchmark in Release and runs it a few times, each run against
# a fresh stand-in: parts upload and streamed download of one file by the
# backend client, the same bytes moved by curl to the same server.
#   bench/run.sh [size in MiB, default 1024] [runs, default 3] [scratch folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
size="${1:-1024}"
runs="${2:-3}"
scratch="${3:-${TMPDIR:-/tmp}/quorvel-bench}"
build="$root/build-bench"

command -v curl >/dev/null || { echo "curl is needed for the comparison" >&2; exit 1; }
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_WERROR=ON >/dev/null
cmake --build "$build" >/dev/null
mkdir -p "$scratch"
for ((i = 1; i <= runs; i++)); do
    echo "== run $i of $runs"
    "$build/bin/transfer_bench" --server "$build/bin/quorvel-localbackend" --size-mib "$size" --dir "$scratch"
done
rm -f "$scratch/bench-source.bin"
