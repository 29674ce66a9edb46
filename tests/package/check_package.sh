#!/usr/bin/env bash
# Builds the .deb from a build tree and checks it: the programs, the desktop entry and icon, the
# manual pages, Debian's Qt 6 runtime packages among its dependencies (the platform plugins too, which
# no linked library names but without which the window cannot open), a desktop entry that passes
# desktop-file-validate, and programs that start from the unpacked package.
# Usage: check_package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "package: $*" >&2
  exit 1
}

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(find "$work/out" -maxdepth 1 -name 'qlx8-setup_*.deb' | head -1)
[ -n "$deb" ] || fail "no qlx8-setup_*.deb in $work/out"

info=$(dpkg-deb --info "$deb")
contents=$(dpkg-deb --contents "$deb")
echo "$info"
echo "$contents"

depends=$(dpkg-deb --field "$deb" Depends)
names=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
for lib in libqt6widgets6 libqt6gui6 libqt6core6 libqt6charts6 libstdc++6 libc6 qt6-qpa-plugins; do
  grep -Fqx "$lib" <<<"$names" || fail "Depends lacks $lib: $depends"
done
[ "$(dpkg-deb --field "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "wrong architecture"

for path in ./usr/bin/qlx8-setup ./usr/bin/qlx8ctl ./usr/bin/qlx8-sim \
            ./usr/share/applications/qlx8-setup.desktop \
            ./usr/share/icons/hicolor/scalable/apps/qlx8-setup.svg \
            ./usr/share/man/man1/qlx8-setup.1 ./usr/share/man/man1/qlx8ctl.1 ./usr/share/man/man1/qlx8-sim.1; do
  grep -q " $path\$" <<<"$contents" || fail "missing $path"
done
# Nothing but the installed programs: no tests, benchmarks or static libraries.
if grep -Eq '\.a$|_test|bench|soak' <<<"$contents"; then
  fail "unexpected files: $(grep -E '\.a$|_test|bench|soak' <<<"$contents")"
fi

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/qlx8-setup.desktop"
"$work/root/usr/bin/qlx8ctl" --help | grep -q "qlx8ctl"
"$work/root/usr/bin/qlx8-sim" --help | grep -q "usage: qlx8-sim"
QT_QPA_PLATFORM=offscreen "$work/root/usr/bin/qlx8-setup" --version | grep -q "$(sed -n 's/^project(qlx8_setup VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")"
echo "package: $(basename "$deb") checked"
