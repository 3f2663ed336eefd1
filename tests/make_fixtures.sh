#!/usr/bin/env bash
# Regenerates the test fixtures (tests/fixtures/) and the bundled samples
# (resources/samples/) with Debian's ffmpeg. The generated files are committed;
# tests use the committed copies, this script only documents and reproduces them.
#
# Everything comes from lavfi test sources (testsrc2 picture, sine tone) with
# bit-exact flags and single-threaded encoders, so a rerun with the same ffmpeg
# gives the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
fx=tests/fixtures
samples=resources/samples
mkdir -p "$fx" "$samples"

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y -fflags +bitexact "$@"; }

# Inputs: picture and tone of DUR seconds.
video_in() { echo "-f lavfi -i testsrc2=size=320x240:rate=25:duration=$1"; }
tone_in() { echo "-f lavfi -i sine=frequency=440:beep_factor=4:sample_rate=$2:duration=$1"; }

OUT_FLAGS=(-map_metadata -1 -flags:v +bitexact -flags:a +bitexact -threads 1)
# Camera-like H.264: key frame every second, no B-frames unless asked.
X264=(-c:v libx264 -preset veryfast -crf 30 -pix_fmt yuv420p -g 25 -bf 0 -x264-params threads=1)
AAC=(-c:a aac -b:a 64k -ac 2)
X265=(-c:v libx265 -preset ultrafast -crf 32 -pix_fmt yuv420p -g 25
      -x265-params log-level=error:pools=none:frame-threads=1:bframes=0)

# Patches a copy of a file in place with a small Python helper (atom walking).
patch() { python3 - "$@" <<'EOF'
import struct, sys
op, src, dst = sys.argv[1:4]
data = bytearray(open(src, 'rb').read())

def atoms(buf):
    pos = 0
    while pos + 8 <= len(buf):
        size, kind = struct.unpack('>I4s', buf[pos:pos + 8])
        hdr = 8
        if size == 1:
            size = struct.unpack('>Q', buf[pos + 8:pos + 16])[0]; hdr = 16
        elif size == 0:
            size = len(buf) - pos
        yield pos, size, kind.decode('latin1'), hdr
        pos += size

def find(kind):
    for pos, size, k, hdr in atoms(data):
        if k == kind:
            return pos, size
    sys.exit(f'{src}: no {kind} atom')

if op == 'cut-moov':            # file ends where the movie header began
    pos, _ = find('moov'); data = data[:pos]
elif op == 'mdat-size0':        # mdat size field written as 0 ("to end of file")
    pos, _ = find('mdat'); data[pos:pos + 4] = b'\0\0\0\0'
elif op == 'mdat-64bit':        # the free atom before mdat becomes a 16-byte 64-bit header
    pos, size = find('mdat')
    if data[pos - 8:pos] != b'\0\0\0\x08free':
        sys.exit(f'{src}: no 8-byte free atom before mdat')
    data[pos - 8:pos + 8] = struct.pack('>I4sQ', 1, b'mdat', size + 8)
elif op == 'cut-idx1':          # AVI file ends where its idx1 chunk began
    pos = data.rfind(b'idx1')
    if pos < 0: sys.exit(f'{src}: no idx1')
    data = data[:pos]
else:
    sys.exit('unknown op ' + op)
open(dst, 'wb').write(data)
EOF
}

# --- QuickTime / MP4 ---------------------------------------------------------
# H.264 + AAC, movie header at the end (ftyp, free, mdat, moov).
ff $(video_in 3) $(tone_in 3 48000) "${X264[@]}" "${AAC[@]}" "${OUT_FLAGS[@]}" $fx/h264_aac.mp4
# The same, movie header first.
ff $(video_in 3) $(tone_in 3 48000) "${X264[@]}" "${AAC[@]}" "${OUT_FLAGS[@]}" -movflags +faststart \
   $fx/h264_aac_faststart.mp4
# H.264 with B-frames (composition offsets, ctts) + AAC.
ff $(video_in 3) $(tone_in 3 48000) "${X264[@]}" -bf 2 -x264-params threads=1:b-adapt=0:bframes=2 \
   "${AAC[@]}" "${OUT_FLAGS[@]}" $fx/h264_bframes_aac.mp4
# H.264 with SPS/PPS before every key frame and access unit delimiters, short GOP.
ff $(video_in 3) $(tone_in 3 48000) "${X264[@]}" -g 10 -x264-params threads=1:repeat-headers=1:aud=1 \
   "${AAC[@]}" "${OUT_FLAGS[@]}" $fx/h264_aud_repeat_aac.mp4
# H.265 tagged hvc1 + AAC, and H.265 alone.
ff $(video_in 3) $(tone_in 3 48000) "${X265[@]}" -tag:v hvc1 "${AAC[@]}" "${OUT_FLAGS[@]}" $fx/hevc_aac.mp4
ff $(video_in 3) "${X265[@]}" -tag:v hvc1 "${OUT_FLAGS[@]}" $fx/hevc_only.mp4
# H.264 with PCM in QuickTime: little-endian (sowt) and big-endian (twos).
ff $(video_in 3) $(tone_in 3 16000) "${X264[@]}" -c:a pcm_s16le -ac 2 "${OUT_FLAGS[@]}" $fx/h264_sowt.mov
ff $(video_in 3) $(tone_in 3 16000) "${X264[@]}" -c:a pcm_s16be -ac 2 "${OUT_FLAGS[@]}" $fx/h264_twos.mov
# H.264 alone.
ff $(video_in 3) "${X264[@]}" "${OUT_FLAGS[@]}" $fx/h264_only.mp4
# A longer camera-like recording for damage tests: 640x360, 20 s (500 pictures,
# key frame every second) + AAC, about 2.7 MB of media data, so that 1 MiB of
# damage in the middle still leaves several whole GOPs on each side.
ff -f lavfi -i testsrc2=size=640x360:rate=25:duration=20 $(tone_in 20 48000) "${X264[@]}" -crf 20 \
   "${AAC[@]}" "${OUT_FLAGS[@]}" $fx/h264_aac_long.mp4

# Damaged copies of h264_aac.mp4 (and its fast-start copy).
patch cut-moov $fx/h264_aac.mp4 $fx/h264_aac_no_moov.mp4
patch mdat-size0 $fx/h264_aac.mp4 $fx/h264_aac_mdat_size0.mp4
patch mdat-size0 $fx/h264_aac_faststart.mp4 $fx/h264_aac_faststart_mdat_size0.mp4
patch mdat-64bit $fx/h264_aac.mp4 $fx/h264_aac_mdat64.mp4

# --- AVI -----------------------------------------------------------------------
MJPEG=(-c:v mjpeg -q:v 24 -pix_fmt yuvj420p)
XVID=(-c:v mpeg4 -vtag XVID -q:v 8 -g 25)
ff $(video_in 3) $(tone_in 3 16000) "${MJPEG[@]}" -c:a pcm_s16le -ac 2 "${OUT_FLAGS[@]}" $fx/mjpeg_pcm.avi
ff $(video_in 3) $(tone_in 3 48000) "${XVID[@]}" -c:a libmp3lame -b:a 64k -ac 2 "${OUT_FLAGS[@]}" $fx/xvid_mp3.avi
ff $(video_in 3) $(tone_in 3 16000) "${XVID[@]}" -c:a pcm_s16le -ac 2 "${OUT_FLAGS[@]}" $fx/xvid_pcm.avi
ff $(video_in 3) "${XVID[@]}" "${OUT_FLAGS[@]}" $fx/xvid_only.avi

# --- Bundled samples -----------------------------------------------------------
# A healthy reference and a longer recording from the same "camera" whose movie
# header never got written; an AVI whose index is missing.
ff $(video_in 3) $(tone_in 3 48000) "${X264[@]}" "${AAC[@]}" "${OUT_FLAGS[@]}" $samples/reference.mp4
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
ff $(video_in 10) $(tone_in 10 48000) "${X264[@]}" "${AAC[@]}" "${OUT_FLAGS[@]}" "$tmp/long.mp4"
patch cut-moov "$tmp/long.mp4" $samples/damaged.mp4
ff $(video_in 5) $(tone_in 5 16000) "${MJPEG[@]}" -c:a pcm_s16le -ac 2 "${OUT_FLAGS[@]}" "$tmp/long.avi"
patch cut-idx1 "$tmp/long.avi" $samples/damaged.avi

# Every healthy file must probe cleanly.
for f in $fx/*.mp4 $fx/*.mov $fx/*.avi $samples/reference.mp4; do
  case "$f" in *_no_moov*|*_mdat_size0.mp4) continue ;; esac
  if ! ffprobe -v error -show_streams "$f" >/dev/null 2>"$tmp/err" || [ -s "$tmp/err" ]; then
    echo "ffprobe complains about $f:" >&2; cat "$tmp/err" >&2; exit 1
  fi
done
ls -l $fx $samples
