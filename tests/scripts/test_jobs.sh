#!/usr/bin/env bash
# The number of build jobs of scripts/test, scripts/start and scripts/fuzz: QUILLET_JOBS when
# set, else the cores; anything but a whole number of at least 1 is refused.
set -uo pipefail
scripts=$1
failures=0
checks=0
check() {  # name, expected output, expected status, then the command
    local name=$1 want=$2 want_status=$3
    shift 3
    checks=$((checks + 1))
    local got status
    got=$("$@" 2>&1)
    status=$?
    if [ "$got" != "$want" ] || [ "$status" != "$want_status" ]; then
        echo "FAIL $name: got '$got' (status $status), want '$want' (status $want_status)"
        failures=$((failures + 1))
    fi
}
check "set" 3 0 env QUILLET_JOBS=3 "$scripts/jobs"
check "unset" "$(nproc)" 0 env -u QUILLET_JOBS "$scripts/jobs"
check "empty" "$(nproc)" 0 env QUILLET_JOBS= "$scripts/jobs"
for bad in 0 -2 abc 4x " 4"; do
    check "bad '$bad'" "QUILLET_JOBS must be a whole number of at least 1, not '$bad'" 2 \
        env QUILLET_JOBS="$bad" "$scripts/jobs"
done
# Each script takes its number from there and hands it to every build.
for script in test start fuzz; do
    checks=$((checks + 2))
    if ! grep -q '^jobs=$(scripts/jobs)$' "$scripts/$script"; then
        echo "FAIL $script does not take its jobs from scripts/jobs"
        failures=$((failures + 1))
    fi
    if grep -E '^\s*ninja ' "$scripts/$script" | grep -vq -- '-j "$jobs"'; then
        echo "FAIL $script runs ninja without -j \"\$jobs\""
        failures=$((failures + 1))
    fi
done
echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
