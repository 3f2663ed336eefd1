#!/usr/bin/env bash
# Configures and builds one flavour into build/<flavour>.
#   .ci/build.sh release|asan|tsan|fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
# Warnings fail every CI build; a build by hand keeps them as warnings.
args=(-DQV_WERROR=ON)
case "$flavour" in
  release) ;;
  asan) args+=(-DQV_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1) ;;
  tsan) args+=(-DQV_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1) ;;
  fuzz) args+=(-DQV_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac
cmake -S . -B "build/$flavour" "${args[@]}" >/dev/null
cmake --build "build/$flavour" -j2
