#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite:
# the release build and its install check, then the AddressSanitizer +
# UndefinedBehaviorSanitizer and ThreadSanitizer builds, then each fuzz
# harness for a short fixed time.
#   QV_TEST_QUICK=1 ./test.sh   runs the release build's tests only.
set -euo pipefail
cd "$(dirname "$0")"
.ci/deps.sh
.ci/build.sh release
(cd build/release && ctest --output-on-failure -j2)
# The installed layout, the desktop files and the Debian package (release only).
tools/install-check.sh build/release
[ "${QV_TEST_QUICK:-0}" = 1 ] && exit 0

.ci/build.sh asan
(cd build/asan && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j2)
.ci/build.sh tsan
# ThreadSanitizer only where more than one thread runs (the tests labelled
# "threads"); the AddressSanitizer build above runs everything. A second
# stopping signal ends the terminal program at once by design, without joining
# a thread that has just finished: that is no leak worth a report.
(cd build/tsan && TSAN_OPTIONS="halt_on_error=1 report_thread_leaks=0" ctest --output-on-failure -j2 -L threads)

.ci/build.sh fuzz
seconds=${QV_FUZZ_SECONDS:-20}
for f in build/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus="tests/fuzz/corpus/$name"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "fuzzing $name for ${seconds}s"
  "$f" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 "$work" 2>"$work.log" \
    || { tail -n 60 "$work.log"; exit 1; }
  rm -rf "$work" "$work.log"
done
echo "fuzz harnesses: no failures"
