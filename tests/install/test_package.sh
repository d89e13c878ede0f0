#!/usr/bin/env bash
# Makes the Debian package from the build and checks it as a user installing it would see it:
# its name, the dependencies that the programs open when needed (libcurl, libxlsxwriter) named
# beside Qt 6 and ICU, its files, lintian without errors, and the programs of the unpacked
# package working: quillet-count counts a sample, quillet starts on a file named on its
# command line.
# Usage: test_package.sh BUILD_FOLDER SOURCE_FOLDER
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

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$tmp/quillet_${version}_$(dpkg --print-architecture).deb
(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" >"$tmp/cpack.log" 2>&1) \
    || { cat "$tmp/cpack.log" >&2; exit 1; }
[ -f "$deb" ] || { fail "no $(basename "$deb"): $(ls "$tmp")"; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
for needed in 'libcurl[^ ,]*' 'libxlsxwriter[^ ,]*' 'libqt6widgets6' 'libqt6printsupport6' \
    'libqt6gui6' 'libqt6core6' 'libicu[0-9]+' 'libc6'; do
    grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -Eq "(^|, )fonts-noto-cjk \| fonts-wqy-microhei(,|$)" <<<"$recommends" \
    || fail "Recommends lacks a CJK font: $recommends"
[ "$(dpkg-deb -f "$deb" Package)" = quillet ] || fail "package name"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' | grep -v '/$' | sort >"$tmp/files"
cat >"$tmp/expected" <<'LIST'
usr/bin/quillet
usr/bin/quillet-count
usr/share/applications/org.quillet.Quillet.desktop
usr/share/bash-completion/completions/quillet-count
usr/share/doc/quillet/changelog.gz
usr/share/doc/quillet/copyright
usr/share/icons/hicolor/128x128/apps/quillet.png
usr/share/icons/hicolor/16x16/apps/quillet.png
usr/share/icons/hicolor/22x22/apps/quillet.png
usr/share/icons/hicolor/24x24/apps/quillet.png
usr/share/icons/hicolor/256x256/apps/quillet.png
usr/share/icons/hicolor/32x32/apps/quillet.png
usr/share/icons/hicolor/48x48/apps/quillet.png
usr/share/icons/hicolor/64x64/apps/quillet.png
usr/share/icons/hicolor/scalable/apps/quillet.svg
usr/share/man/man1/quillet-count.1.gz
usr/share/man/man1/quillet.1.gz
usr/share/metainfo/org.quillet.Quillet.metainfo.xml
usr/share/quillet/config.ql1
LIST
# Every help page goes in too.
(cd "$source/data" && find help -type f | sed 's|^|usr/share/quillet/|') >>"$tmp/expected"
sort -o "$tmp/expected" "$tmp/expected"
diff -u "$tmp/expected" "$tmp/files" >"$tmp/files.diff" || fail "files: $(cat "$tmp/files.diff")"

if command -v lintian >/dev/null; then
    lintian "$deb" >"$tmp/lintian.log" 2>&1 || true
    if grep -q '^E: ' "$tmp/lintian.log"; then fail "lintian: $(grep '^E: ' "$tmp/lintian.log")"; fi
fi

dpkg -x "$deb" "$tmp/root"
mkdir -p "$tmp/docs" "$tmp/home"
cp "$source/data/samples/a.htm" "$tmp/docs/page.htm"
cd "$tmp/docs"
export HOME=$tmp/home
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_DATA_DIRS QUILLET_HOME QUILLET_INI DISPLAY WAYLAND_DISPLAY
bin=$tmp/root/usr/bin
[ "$("$bin/quillet-count" --version)" = "quillet-count 2.2" ] || fail "quillet-count --version"
"$bin/quillet-count" --format csv --all page.htm >"$tmp/count.csv" || fail "quillet-count could not count"
grep -q '^page.htm,4,3,1,1,2,11,' "$tmp/count.csv" || fail "the count: $(cat "$tmp/count.csv")"
status=0
QT_QPA_PLATFORM=offscreen timeout 5 "$bin/quillet" page.htm >"$tmp/gui.log" 2>&1 || status=$?
[ "$status" -eq 124 ] || fail "quillet ended by itself with status $status: $(cat "$tmp/gui.log")"
cmp -s "$tmp/home/.local/share/quillet/config.ql1" "$tmp/root/usr/share/quillet/config.ql1" \
    || fail "the unpacked quillet made no working folder"

if [ "$failures" -gt 0 ]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "package checks passed: $(basename "$deb")"
