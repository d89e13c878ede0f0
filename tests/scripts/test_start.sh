#!/usr/bin/env bash
# scripts/start runs the program in its working folder, so the files it is given must still name
# the files the user meant from the folder the script was called in. The script is run from a copy
# of the tree whose build, package and program steps are stand-ins that only write down what
# they were asked.
set -uo pipefail
scripts=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/scripts" "$tree/bin" "$tree/build/release/src/gui" "$tree/data/help" \
    "$tree/home" "$tree/caller/sub dir"
cp "$scripts/start" "$scripts/jobs" "$tree/scripts/"
printf '#!/bin/sh\nexit 0\n' > "$tree/scripts/deps"
printf '#!/bin/sh\nexit 0\n' > "$tree/bin/cmake"
printf '#!/bin/sh\nexit 0\n' > "$tree/bin/ninja"
cat > "$tree/build/release/src/gui/quillet" <<'PROGRAM'
#!/bin/sh
pwd > "$QUILLET_START_LOG"
for argument in "$@"; do printf '%s\n' "$argument" >> "$QUILLET_START_LOG"; done
PROGRAM
chmod +x "$tree/scripts/"* "$tree/bin/"* "$tree/build/release/src/gui/quillet"
: > "$tree/build/release/config.ql1"
: > "$tree/data/help/index.html"
log=$tree/log
failures=0
checks=0
check() {  # name, then the lines the program must have been given: its folder and arguments
    local name=$1
    shift
    checks=$((checks + 1))
    local want
    want=$(printf '%s\n' "$@")
    if [ "$(cat "$log" 2>/dev/null)" != "$want" ]; then
        echo "FAIL $name: got '$(cat "$log" 2>/dev/null)', want '$want'"
        failures=$((failures + 1))
    fi
    rm -f "$log"
}
run() {  # the folder to call the script from, then its arguments
    local from=$1
    shift
    (cd "$from" && env -u QUILLET_HOME -u XDG_DATA_HOME HOME="$tree/home" DISPLAY=:0 \
        PATH="$tree/bin:$PATH" QUILLET_JOBS=1 QUILLET_START_LOG="$log" \
        "$tree/scripts/start" "$@" >/dev/null 2>&1)
}
work=$tree/home/.local/share/quillet
run "$tree/caller" page.htm
check "a file of the calling folder" "$work" "$tree/caller/page.htm"
run "$tree/caller" "sub dir/a page.htm"
check "a file below it, with spaces" "$work" "$tree/caller/sub dir/a page.htm"
run "$tree/caller/sub dir" ../page.htm
check "a file above it" "$work" "$tree/caller/sub dir/../page.htm"
run "$tree/caller" /etc/hostname
check "an absolute file" "$work" /etc/hostname
run "$tree/caller" --version
check "an option" "$work" --version
run "$tree/caller" -- -odd.htm
check "a file after --" "$work" -- "$tree/caller/-odd.htm"
run "$tree/caller"
check "nothing" "$work"
if [ ! -f "$work/config.ql1" ]; then
    echo "FAIL the working folder has no summary template"
    failures=$((failures + 1))
fi
checks=$((checks + 1))
echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
