#!/usr/bin/env bash
# Checks that the manual page of quillet-count describes every long option that its --help
# lists. Arguments: the manual page's source and the quillet-count program.
set -euo pipefail
page=$1
program=$2
missing=
while read -r option; do
    # The page writes each hyphen of an option as "\-".
    grep -qF -- "${option//-/\\-}" "$page" || missing="$missing $option"
done < <("$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
[ -z "$missing" ] || { echo "FAIL: the manual page lacks$missing" >&2; exit 1; }
echo "manual: ok"
