#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks it as a desktop would,
# then builds the Debian package and installs it on this machine:
#  - the .desktop entry and the AppStream metadata validate;
#  - the installed qv-repair-cli repairs the bundled sample (ffmpeg decodes
#    the result), keeping its settings in the per-user folders;
#  - the installed qv-repair starts on a virtual X server and finds its texts
#    (a second start's "already running" box carries the language file's
#    caption);
#  - cpack -G DEB builds a package that dpkg -i installs and lintian passes
#    without errors (the package is removed again afterwards).
#   tools/install-check.sh [BUILD_FOLDER]      (default: build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
source=$(pwd)
build=$(cd "${1:-build/release}" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "install check: $*" >&2; exit 1; }

prefix=$work/usr
# Up to date first (the version header follows the checkout), so the install
# and the package hold the same build.
cmake --build "$build" -j2 >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build"; }
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/qv-repair bin/qv-repair-cli lib/qv-repair/libqv-links.so share/qv-repair/Lang/English.ini \
         share/qv-repair/qv-guide.html share/man/man1/qv-repair-cli.1.gz share/man/man1/qv-repair.1.gz \
         share/applications/qv-repair.desktop share/metainfo/example.qv_repair.QvRepair.metainfo.xml \
         share/icons/hicolor/scalable/apps/qv-repair.svg share/icons/hicolor/16x16/apps/qv-repair.png \
         share/icons/hicolor/48x48/apps/qv-repair.png share/icons/hicolor/256x256/apps/qv-repair.png; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
desktop-file-validate "$prefix/share/applications/qv-repair.desktop"
appstreamcli validate --no-net --explain "$prefix/share/metainfo/example.qv_repair.QvRepair.metainfo.xml" >"$work/appstream.log" \
  || { cat "$work/appstream.log"; fail "appstreamcli validate"; }

# A user of the installed programs: own home, nothing set.
export HOME=$work/home XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QV_REPAIR_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME

cp resources/samples/damaged.avi "$work/damaged.avi"
LANG=fr_FR.UTF-8 LC_ALL= "$prefix/bin/qv-repair-cli" repair "$work/damaged.avi" --output "$work/repaired.avi" >/dev/null 2>"$work/cli.log" \
  || { cat "$work/cli.log"; fail "the installed qv-repair-cli did not repair the sample"; }
ffmpeg -v error -xerror -i "$work/repaired.avi" -f null - || fail "the repaired sample does not decode"
cmp -s resources/samples/damaged.avi "$work/damaged.avi" || fail "the sample was changed"
[ -d "$HOME/.cache/qv-repair" ] || fail "no per-user work folder"
grep -q '^IDS_LANGUAGE *= *French' "$HOME/.config/qv-repair/settings.ini" || fail "no per-user settings.ini"
[ ! -e "$prefix/bin/settings.ini" ] && [ ! -e "$prefix/bin/\$tp" ] || fail "files written beside the installed program"

# The installed window on a virtual X server.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
# Ready when it answers, not when its socket appears.
for _ in $(seq 100); do DISPLAY=":$display" xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
# Waits (at most 30 s) for a top-level window of that name.
await_window() {
  for _ in $(seq 300); do
    xwininfo -root -tree 2>/dev/null | grep -q "^ *0x[0-9a-f]* \"$1[\" ]" && return 0
    sleep 0.1
  done
  xwininfo -root -tree >&2 || true
  return 1
}
LANG=fr_FR.UTF-8 LC_ALL= "$prefix/bin/qv-repair" >"$work/window.log" 2>&1 &
pids+=($!)
await_window "qv-repair" || { cat "$work/window.log"; fail "the installed qv-repair shows no window"; }
# A second start hands its file to the running window, which says, in the
# user's language, that it cannot open it.
LANG=fr_FR.UTF-8 LC_ALL= "$prefix/bin/qv-repair" "$work/missing.mov" >>"$work/window.log" 2>&1 &
pids+=($!)
caption=$(sed -n 's/^IDS_INFORMATION *= *//p' resources/Lang/French.ini | tr -d '\r')
await_window "$caption" || { cat "$work/window.log"; fail "the running window did not take the file of a second start"; }
not_repaired=$(sed -n 's/^IDS_CLI_NOT_REPAIRED *= *//p' resources/Lang/French.ini | tr -d '\r')
said=$(LANG=fr_FR.UTF-8 LC_ALL= "$prefix/bin/qv-repair-cli" repair "$work/missing.mov" 2>&1 || true)
grep -qF "$not_repaired" <<<"$said" || { echo "$said"; fail "the installed qv-repair-cli found no texts"; }
for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
pids=()

# The Debian package.
(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/package/qv-repair_*.deb)
dpkg-deb --field "$deb" Depends | grep -q 'libqt6widgets6' || fail "no shared-library dependencies in the package"
lintian --fail-on error --suppress-tags-from-file /dev/null "$deb" >"$work/lintian.log" 2>&1 \
  || { cat "$work/lintian.log"; fail "lintian reports errors"; }
grep -E '^[EW]:' "$work/lintian.log" || true
if dpkg-query -W -f='${Status}' qv-repair 2>/dev/null | grep -q "install ok installed"; then
  fail "a qv-repair package is installed already; not replacing it"
fi
dpkg -i "$deb" >/dev/null
trap 'dpkg -r qv-repair >/dev/null 2>&1 || true; cleanup' EXIT
[ -x /usr/bin/qv-repair-cli ] && [ -f /usr/share/qv-repair/Lang/English.ini ] || fail "the package did not install"
/usr/bin/qv-repair-cli info "$source/resources/samples/reference.mp4" >/dev/null || fail "the packaged qv-repair-cli does not run"
dpkg -r qv-repair >/dev/null
echo "install check: passed ($(basename "$deb"))"
