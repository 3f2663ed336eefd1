#!/usr/bin/env bash
# Repairs the same damaged files with two builds of qv-repair-cli and compares
# the results byte for byte, to show that a change leaves the repaired files
# as they were.
#
#   tools/compare_outputs.sh OLD NEW
#
# OLD and NEW are each a build folder holding qv-repair-cli (build/release,
# say) or a commit (main, HEAD~3, a hash), which is checked out into a
# temporary folder and built there (the terminal program only, -j2).
#
# The damaged files are made from every fixture in tests/fixtures and the
# bundled samples: each QuickTime/MP4 file with its movie header lost (its
# moov renamed to free) and then also with 4 KiB of its media data
# overwritten, repaired with the original as reference; each AVI file as it
# is, cut where its index begins, and with 4 KiB overwritten. Exit status 0
# when every repair ended with the same exit status and the same bytes in
# both builds; 1 otherwise, listing the differences.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 2 ] || { sed -n '2,18p' "$0" >&2; exit 2; }

work=$(mktemp -d)
trap 'for w in "$work"/src-*; do [ -d "$w" ] && git worktree remove --force "$w" >/dev/null 2>&1; done; rm -rf "$work"' EXIT

# The qv-repair-cli of a build folder, or of a commit built here.
program_of() {
  local what=$1 n=$2
  if [ -x "$what/qv-repair-cli" ]; then
    echo "$(cd "$what" && pwd)/qv-repair-cli"
    return
  fi
  local commit
  commit=$(git rev-parse --verify --quiet "$what^{commit}") || { echo "neither a build folder nor a commit: $what" >&2; exit 2; }
  git worktree add --detach "$work/src-$n" "$commit" >/dev/null 2>&1
  cmake -S "$work/src-$n" -B "$work/build-$n" -DQV_GUI=OFF -DQV_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$work/build-$n" --target qv-repair-cli -j2 >/dev/null
  echo "$work/build-$n/qv-repair-cli"
}

old=$(program_of "$1" 1)
new=$(program_of "$2" 2)

# The damaged copies and, for the QuickTime files, their references.
mkdir -p "$work/in"
python3 - "$work/in" tests/fixtures/* resources/samples/* <<'EOF'
import os, random, shutil, struct, sys
out = sys.argv[1]

def atoms(d):
    pos = 0
    while pos + 8 <= len(d):
        size, kind = struct.unpack('>I4s', d[pos:pos + 8])
        if size == 1 and pos + 16 <= len(d):
            size = struct.unpack('>Q', d[pos + 8:pos + 16])[0]
        elif size == 0:
            size = len(d) - pos
        if size < 8:
            return
        yield pos, size, kind
        pos += size

def overwrite(d, seed):
    d = bytearray(d)
    at = len(d) // 2
    rnd = random.Random(seed)
    d[at:at + 4096] = bytes(rnd.randrange(256) for _ in range(min(4096, len(d) - at)))
    return bytes(d)

for path in sys.argv[2:]:
    name, ext = os.path.splitext(os.path.basename(path))
    d = open(path, 'rb').read()
    if ext in ('.mp4', '.mov'):
        moov = [p for p, s, k in atoms(d) if k == b'moov']
        if not moov:
            continue  # already without a movie header: the samples' damaged.mp4, the no_moov fixture
        lost = d[:moov[0] + 4] + b'free' + d[moov[0] + 8:]
        shutil.copy(path, os.path.join(out, name + '.ref' + ext))
        open(os.path.join(out, name + '-lost' + ext), 'wb').write(lost)
        open(os.path.join(out, name + '-lost-damaged' + ext), 'wb').write(overwrite(lost, name))
    elif ext == '.avi':
        open(os.path.join(out, name + '-whole.avi'), 'wb').write(d)
        idx = d.rfind(b'idx1')
        if idx > 0:
            open(os.path.join(out, name + '-cut.avi'), 'wb').write(d[:idx])
        open(os.path.join(out, name + '-damaged.avi'), 'wb').write(overwrite(d, name))
EOF
# Files whose own movie header is lost: repaired with their usual reference.
cp tests/fixtures/h264_aac_no_moov.mp4 "$work/in/h264_aac_no_moov-lost.mp4"
cp tests/fixtures/h264_aac.mp4 "$work/in/h264_aac_no_moov.ref.mp4"
cp resources/samples/damaged.mp4 "$work/in/damaged-lost.mp4"
cp resources/samples/reference.mp4 "$work/in/damaged.ref.mp4"

# Repairs one file with one program; prints the exit status, leaves the
# result in $3 (removed first).
repair() {
  local program=$1 input=$2 output=$3 home=$4
  local base=${input##*/} ext=${input##*.} args=()
  if [ "$ext" != avi ]; then
    args=(--reference "$work/in/${base%%-*}.ref.$ext")
  fi
  rm -f "$output"
  QV_REPAIR_HOME=$home LANG=C.UTF-8 timeout 300 "$program" repair "$input" "${args[@]}" --output "$output" \
    >/dev/null 2>&1 && echo 0 || echo $?
}

differences=0 count=0
for input in "$work"/in/*-*; do
  name=${input##*/}
  a=$(repair "$old" "$input" "$work/old-$name" "$work/home-old")
  b=$(repair "$new" "$input" "$work/new-$name" "$work/home-new")
  count=$((count + 1))
  if [ "$a" != "$b" ]; then
    echo "DIFFERENT exit status: $name ($a, $b)"
    differences=$((differences + 1))
  elif [ -e "$work/old-$name" ] || [ -e "$work/new-$name" ]; then
    if ! cmp -s "$work/old-$name" "$work/new-$name"; then
      echo "DIFFERENT bytes: $name"
      differences=$((differences + 1))
    fi
  fi
done
echo "$count repairs compared, $differences different"
[ "$differences" -eq 0 ]
