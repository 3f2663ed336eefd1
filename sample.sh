#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on the bundled sample.
set -euo pipefail
cd "$(dirname "$0")"
.ci/deps.sh
.ci/build.sh release
cli=build/release/qv-repair-cli
"$cli" info resources/samples/reference.mp4
