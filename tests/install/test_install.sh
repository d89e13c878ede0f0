#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user and a desktop get: every
# file in its place, the desktop entry, AppStream file and manual pages valid without warnings,
# no path of the build or source folder in any installed file, and the installed programs
# working from a prefix moved elsewhere: quillet-count counts, and quillet starts on a file
# named on its command line, making its working folder from the installed data.
# Usage: test_install.sh BUILD_FOLDER SOURCE_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

cmake --install "$build" --prefix "$tmp/prefix" --strip >/dev/null

for f in bin/quillet bin/quillet-count share/quillet/config.ql1 share/quillet/help/index.html \
    share/applications/org.quillet.Quillet.desktop share/metainfo/org.quillet.Quillet.metainfo.xml \
    share/man/man1/quillet.1.gz share/man/man1/quillet-count.1.gz \
    share/bash-completion/completions/quillet-count share/icons/hicolor/scalable/apps/quillet.svg; do
    [ -f "$tmp/prefix/$f" ] || fail "$f is not installed"
done
for size in 16 22 24 32 48 64 128 256; do
    png=$tmp/prefix/share/icons/hicolor/${size}x${size}/apps/quillet.png
    file "$png" | grep -q "PNG image data, $size x $size," || fail "icon $png: $(file -b "$png")"
done
cmp -s "$build/config.ql1" "$tmp/prefix/share/quillet/config.ql1" || fail "installed template differs"

# The validators: anything beyond a hint is a failure.
out=$(desktop-file-validate "$tmp/prefix/share/applications/org.quillet.Quillet.desktop" 2>&1 || true)
if grep -v ': hint: ' <<<"$out" | grep -q .; then fail "desktop-file-validate: $out"; fi
grep -qx 'Exec=quillet %f' "$tmp/prefix/share/applications/org.quillet.Quillet.desktop" \
    || fail "the desktop entry does not start quillet with the file"
appstreamcli validate --no-net "$tmp/prefix/share/metainfo/org.quillet.Quillet.metainfo.xml" \
    >"$tmp/appstream.log" 2>&1 || fail "appstreamcli validate: $(cat "$tmp/appstream.log")"
for page in quillet quillet-count; do
    man=$tmp/prefix/share/man/man1/$page.1.gz
    out=$(zcat "$man" | groff -ww -man -z 2>&1)
    [ -z "$out" ] || fail "groff -ww $page.1: $out"
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$man" 2>&1 >/dev/null)
    [ -z "$out" ] || fail "man --warnings $page.1: $out"
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$man" 2>/dev/null | grep -q "^NAME" || fail "$page.1 shows no NAME"
done

# The completion offers the options and the output formats.
words=$(bash -c 'source "$1"; COMP_WORDS=(quillet-count --form); COMP_CWORD=1; _quillet_count
    echo "${COMPREPLY[*]}"; COMP_WORDS=(quillet-count --format x); COMP_CWORD=2; _quillet_count
    echo "${COMPREPLY[*]}"' _ "$tmp/prefix/share/bash-completion/completions/quillet-count")
[ "$words" = $'--format\nxlsx' ] || fail "completion gave: $words"

# Nothing installed may lead back to the build: no path of the build or source folder. A build
# with the sanitizers, which is never installed for use, keeps the source locations of its
# checks in the programs, so there only the other files are looked at.
look=("$tmp/prefix")
if grep -q '^QUILLET_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt"; then
    look=("$tmp/prefix/share")
fi
if grep -rlF -e "$build" -e "$source" "${look[@]}" >"$tmp/paths.log"; then
    fail "installed files name the build or source folder: $(cat "$tmp/paths.log")"
fi

# The programs from a prefix moved elsewhere, started in a folder of their own.
mv "$tmp/prefix" "$tmp/moved"
mkdir -p "$tmp/docs" "$tmp/home"
cp "$source/data/samples/a.htm" "$tmp/docs/my page.htm"
cd "$tmp/docs"
export HOME=$tmp/home
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_DATA_DIRS QUILLET_HOME QUILLET_INI DISPLAY WAYLAND_DISPLAY
[ "$("$tmp/moved/bin/quillet-count" --version)" = "quillet-count 2.2" ] || fail "quillet-count --version"
"$tmp/moved/bin/quillet-count" --format csv --all "my page.htm" >"$tmp/count.csv" \
    || fail "quillet-count could not count"
grep -q '^my page.htm,4,3,1,1,2,11,' "$tmp/count.csv" || fail "the count: $(cat "$tmp/count.csv")"
[ "$("$tmp/moved/bin/quillet" --version)" = "quillet 2.2" ] || fail "quillet --version without a display"
# Without a display quillet says so, and how to count instead, rather than abort.
status=0
env -u QT_QPA_PLATFORM "$tmp/moved/bin/quillet" "my page.htm" >"$tmp/nodisplay.log" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "quillet without a display ended with status $status"
grep -q "no display" "$tmp/nodisplay.log" || fail "quillet without a display: $(cat "$tmp/nodisplay.log")"

# quillet on the offscreen platform stays up with the file; it is ended after a while.
status=0
QT_QPA_PLATFORM=offscreen timeout 5 "$tmp/moved/bin/quillet" "my page.htm" >"$tmp/gui.log" 2>&1 \
    || status=$?
[ "$status" -eq 124 ] || fail "quillet ended by itself with status $status: $(cat "$tmp/gui.log")"
work=$tmp/home/.local/share/quillet
cmp -s "$work/config.ql1" "$tmp/moved/share/quillet/config.ql1" || fail "no template in $work"
cmp -s "$work/help/index.html" "$tmp/moved/share/quillet/help/index.html" || fail "no help in $work"
[ ! -e "$tmp/docs/config.ql1" ] || fail "the document's folder got a template"

# Under a real X server the window's title names the document that was opened.
if command -v xvfb-run >/dev/null && command -v xdotool >/dev/null; then
    cat >"$tmp/x.sh" <<'X'
#!/usr/bin/env bash
"$1" "my page.htm" >/dev/null 2>&1 &
pid=$!
# The title names the file once it is loaded, which a sanitized build takes a while to do.
for _ in $(seq 100); do
    title=$(xdotool search --name 'Morvane Quillet' getwindowname %@ 2>/dev/null | head -n 1)
    [ "$title" = "Morvane Quillet 2.2d -- my page.htm" ] && break
    sleep 0.2
done
kill "$pid"
echo "$title"
X
    title=$(xvfb-run -a bash "$tmp/x.sh" "$tmp/moved/bin/quillet")
    [ "$title" = "Morvane Quillet 2.2d -- my page.htm" ] || fail "window title: '$title'"
fi

# The README's way to remove an install takes every file the install wrote.
cmake --install "$build" --prefix "$tmp/removed" >/dev/null
remove=$(sed -n 's/^\(xargs .*install_manifest\.txt\)$/\1/p' "$source/README.md")
[ -n "$remove" ] || fail "the README does not say how to remove an install"
(eval "${remove/build\/release/$build}")
left=$(find "$tmp/removed" -type f)
[ -z "$left" ] || fail "files left after the removal: $left"

if [ "$failures" -gt 0 ]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "install checks passed"
