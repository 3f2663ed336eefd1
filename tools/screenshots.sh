#!/usr/bin/env bash
# Saves a picture of every stage of the desktop window, taken from the real
# window on an X server (Xvfb, the xcb platform): every language at scale 1,
# English and German at scale 2 (a 1600 x 1000 screen at 200 %), English at
# 1.5. Files are named <stage>-<language>-x<scale>.png.
#   tools/screenshots.sh [OUTPUT_FOLDER]      (default: build/screenshots)
# Builds the release flavour when the window tests are missing; installs
# xvfb when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)

if ! command -v Xvfb >/dev/null || ! command -v xwininfo >/dev/null; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends xvfb xauth x11-utils >/dev/null
fi
tests=build/release/qv-gui-tests
[ -x "$tests" ] || .ci/build.sh release

# A free display number, and the server gone when the script ends.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
# Ready when it answers, not when its socket appears.
for _ in $(seq 100); do DISPLAY=":$display" xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

shoot() {  # language scale
  DISPLAY=":$display" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$2 QV_SCREENSHOT_LANGUAGE=$1 \
    QV_SCREENSHOT_DIR="$out" QV_SCREENSHOT_SUFFIX="-$1-x$2" \
    "$tests" --gtest_also_run_disabled_tests --gtest_filter='ScreenshotTour.DISABLED_EveryStage' >/dev/null
}
for language in English French German Italian Portuguese Spanish; do shoot "$language" 1; done
shoot English 2
shoot German 2
shoot English 1.5
ls "$out"/*.png
