#!/usr/bin/env bash
# Checks the bash completion of quillet-count against the program itself: every long option that
# --help lists is offered, each option that takes one of a fixed set of values is completed with
# exactly those values, and an option that takes free text is not completed with file names.
# Arguments: the completion script and the quillet-count program.
set -euo pipefail
completion=$(realpath "$1")
program=$(realpath "$2")
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# What the completion offers for the words given, the last being the one completed.
complete_words() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _quillet_count
        printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" quillet-count "$@"
}

offered=$(complete_words --)
while read -r option; do
    grep -qx -- "$option" <<<"$offered" || fail "$option is not offered"
done < <("$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)

# The values of the options with a fixed set, as the program's own messages name them.
values() {
    [ "$(complete_words "$1" '' | sort | tr '\n' ' ')" = "$2" ] ||
        fail "$1 completes to '$(complete_words "$1" '' | tr '\n' ' ')', not '$2'"
}
values --format 'csv dbf html json qls table txt xlsx '
values --rules 'classic web '
values --asian 'as-written characters dictionary gmx '
values --filter '1 2 3 4 5 '
rules=$("$program" --rules bogus x 2>&1 || true)
grep -q "classic or web" <<<"$rules" || fail "--rules names other values: $rules"
asian=$("$program" --asian bogus x 2>&1 || true)
grep -q "as-written|characters|dictionary|gmx" <<<"$asian" || fail "--asian names other values: $asian"

# Free text gets no file names, where there is one to offer.
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
touch page.htm
[ "$(complete_words page)" = page.htm ] || fail "a file name is not completed"
for option in --currency --word-price --user-delimiters --timeout; do
    [ -z "$(complete_words "$option" '')" ] || fail "$option is completed with file names"
done
echo "completion: ok"
