#!/usr/bin/env bash
# scripts/check-layers against a small app tree with one include planted per
# case: every lower folder is scanned, and an include reaches ui/ whichever
# way it is written (quoted or angled, bare, from app/, or up a folder).
#   check_layers_test.sh <path of scripts/check-layers>
set -uo pipefail
checker="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# file of the planted include | the include | expected: flagged or clean
cases=(
    "services/a.cpp|#include \"ui/dialog_host.h\"|flagged"
    "services/a.cpp|#include \"dialog_host.h\"|flagged"
    "services/a.cpp|#include \"../ui/dialog_host.h\"|flagged"
    "services/a.cpp|#include <ui/dialog_host.h>|flagged"
    "services/a.cpp|#include <dialog_host.h>|flagged"
    "services/a.h|#  include <ui/navigator.h>|flagged"
    "providers/a.cpp|#include \"dialog_host.h\"|flagged"
    "providers/a.h|#include <ui/navigator.h>|flagged"
    "i18n/a.cpp|#include \"ui/navigator.h\"|flagged"
    "i18n/a.cpp|#include <navigator.h>|flagged"
    "notifications/a.cpp|#include <ui/dialog_host.h>|flagged"
    "platform/a.cpp|#include <ui/dialog_host.h>|flagged"
    "utils/a.cpp|#include <ui/dialog_host.h>|flagged"
    "core/a.cpp|#include <ui/dialog_host.h>|flagged"
    "services/a.cpp|#include <memory>|clean"
    "services/a.cpp|#include <QString>|clean"
    "services/a.cpp|#include \"shell_seams.h\"|clean"
    "providers/a.cpp|#include <shell_seams.h>|clean"
    "i18n/a.cpp|#include \"providers/store.h\"|clean"
    "ui/a.cpp|#include <ui/dialog_host.h>|clean"
    "services/a.cpp|// #include <ui/dialog_host.h>|clean"
)

failures=0
for entry in "${cases[@]}"; do
    IFS='|' read -r file include expected <<<"$entry"
    app="$work/app"
    rm -rf "$app"
    mkdir -p "$app/ui" "$app/providers" "$app/${file%/*}"
    touch "$app/ui/dialog_host.h" "$app/ui/navigator.h" "$app/shell_seams.h" "$app/providers/store.h"
    printf '%s\n' "$include" >"$app/$file"
    if "$checker" "$app" >/dev/null 2>&1; then got=clean; else got=flagged; fi
    if [[ "$got" != "$expected" ]]; then
        echo "FAIL: $file with '$include': $got, expected $expected" >&2
        failures=$((failures + 1))
    fi
done
((failures == 0)) && echo "check-layers: ${#cases[@]} cases as expected"
exit $((failures > 0))
