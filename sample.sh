#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on the bundled sample:
# repairs resources/samples/damaged.mp4 (a recording whose movie header is lost)
# with resources/samples/reference.mp4 and shows what came out.
set -euo pipefail
cd "$(dirname "$0")"
.ci/deps.sh
.ci/build.sh release
cli=build/release/qv-repair-cli
out=build/release/sample-output
rm -rf "$out"
mkdir -p "$out"
QV_REPAIR_HOME="$out/home" "$cli" repair resources/samples/damaged.mp4 \
  --reference resources/samples/reference.mp4 --output-dir "$out" --force
repaired=$(ls "$out"/*.mov)
"$cli" info "$repaired"
if command -v ffprobe >/dev/null; then
  ffprobe -v error -show_entries stream=codec_name,codec_type,nb_frames,duration -of compact "$repaired"
fi
