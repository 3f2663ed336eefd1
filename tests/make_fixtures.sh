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

BOXES = ('moov', 'trak', 'mdia', 'minf', 'stbl')
def tree(buf):                      # [kind, payload or children]
    return [[k, tree(buf[p + h:p + s]) if k in BOXES else bytes(buf[p + h:p + s])]
            for p, s, k, h in atoms(buf)]
def flat(nodes):
    out = b''
    for k, v in nodes:
        body = flat(v) if k in BOXES else v
        out += struct.pack('>I4s', 8 + len(body), k.encode('latin1')) + body
    return out
def child(nodes, *path):
    for k, v in nodes:
        if k == path[0]:
            return v if len(path) == 1 else child(v, *path[1:])
def sample_tracks(moov):
    # [(handler, stbl, [(offset, size)], [decode time in seconds])]
    tracks = []
    for k, trak in moov:
        if k != 'trak': continue
        stbl = child(trak, 'mdia', 'minf', 'stbl')
        handler = child(trak, 'mdia', 'hdlr')[8:12].decode('latin1')
        scale = struct.unpack('>I', child(trak, 'mdia', 'mdhd')[12:16])[0]
        co = child(stbl, 'stco'); n = struct.unpack('>I', co[4:8])[0]
        offsets = struct.unpack(f'>{n}I', co[8:8 + 4 * n])
        sc = child(stbl, 'stsc'); m = struct.unpack('>I', sc[4:8])[0]
        stsc = [struct.unpack('>III', sc[8 + 12 * i:20 + 12 * i]) for i in range(m)]
        sz = child(stbl, 'stsz'); fixed, count = struct.unpack('>II', sz[4:12])
        sizes = [fixed] * count if fixed else list(struct.unpack(f'>{count}I', sz[12:12 + 4 * count]))
        samples, s = [], 0
        for c, off in enumerate(offsets):
            per = [e[1] for e in stsc if e[0] <= c + 1][-1]
            for size in sizes[s:s + per]:
                samples.append((off, size)); off += size
            s += per
        ts = child(stbl, 'stts'); e = struct.unpack('>I', ts[4:8])[0]
        times, t = [], 0
        for i in range(e):
            cnt, delta = struct.unpack('>II', ts[8 + 8 * i:16 + 8 * i])
            for _ in range(cnt):
                times.append(t / scale); t += delta
        tracks.append((handler, stbl, samples, times))
    return tracks
def relayout(moov, tracks, chunks):
    # Writes the media data as `chunks`, a list of (track, [sample bytes]) in
    # file order, and each track's stco, stsc and stsz for it.
    dpos, dsize = find('mdat')
    out, at = bytearray(), dpos + 8
    offs = {i: [] for i in range(len(tracks))}
    per = {i: [] for i in range(len(tracks))}
    sizes = {i: [] for i in range(len(tracks))}
    for t, samples in chunks:
        offs[t].append(at); per[t].append(len(samples))
        for b in samples:
            out += b; at += len(b); sizes[t].append(len(b))
    data[dpos + 8:dpos + dsize] = out
    data[dpos:dpos + 4] = struct.pack('>I', 8 + len(out))
    for i, (h, stbl, smp, _) in enumerate(tracks):
        assert len(sizes[i]) == len(smp)
        stsc = [(c + 1, n) for c, n in enumerate(per[i]) if c == 0 or per[i][c - 1] != n]
        for node in stbl:
            if node[0] == 'stco': node[1] = node[1][:4] + struct.pack(f'>I{len(offs[i])}I', len(offs[i]), *offs[i])
            if node[0] == 'stsc':
                node[1] = node[1][:4] + struct.pack('>I', len(stsc)) + b''.join(struct.pack('>III', c, n, 1) for c, n in stsc)
            if node[0] == 'stsz':
                node[1] = node[1][:4] + struct.pack(f'>II{len(sizes[i])}I', 0, len(sizes[i]), *sizes[i])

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
elif op == 'one-chunk-per-sample':
    # Rewrites the media data the way a camera that makes every sample its own
    # chunk lays it out: the first two text samples before the first picture,
    # then each picture and each sound frame in file order, each followed by
    # the next text sample, the timecode sample after the first picture's.
    mpos, msize = find('moov')
    moov = tree(data[mpos + 8:mpos + msize])
    tracks = [t[:3] for t in sample_tracks(moov)]
    order = {h: i for i, (h, _, _) in enumerate(tracks)}
    text, tmcd = tracks[order['text']][2], tracks[order['tmcd']][2]
    media = sorted((off, size, order[h]) for h, _, smp in tracks if h in ('vide', 'soun') for off, size in smp)
    layout = [(off, size, order['text']) for off, size in text[:2]]
    next_text, tc_done = 2, False
    for off, size, t in media:
        layout.append((off, size, t))
        if next_text < len(text):
            layout.append((*text[next_text], order['text'])); next_text += 1
        if not tc_done and tracks[t][0] == 'vide':
            layout.append((*tmcd[0], order['tmcd'])); tc_done = True
    layout += [(off, size, order['text']) for off, size in text[next_text:]]
    dpos, dsize = find('mdat')
    out, at, new_offsets = bytearray(), dpos + 8, {i: [] for i in range(len(tracks))}
    for off, size, t in layout:
        new_offsets[t].append(at); out += data[off:off + size]; at += size
    assert len(out) == dsize - 8
    data[dpos + 8:dpos + dsize] = out
    for i, (h, stbl, smp) in enumerate(tracks):
        offs = new_offsets[i]
        assert len(offs) == len(smp)
        for node in stbl:
            if node[0] == 'stco': node[1] = node[1][:4] + struct.pack(f'>I{len(offs)}I', len(offs), *offs)
            if node[0] == 'stsc': node[1] = node[1][:4] + struct.pack('>IIII', 1, 1, 1, 1)
    data = data[:mpos] + flat([['moov', moov]]) + data[mpos + msize:]
elif op in ('nal-length-2', 'interleave-half-second'):
    mpos, msize = find('moov')
    moov = tree(data[mpos + 8:mpos + msize])
    tracks = sample_tracks(moov)
    order = {h: i for i, (h, _, _, _) in enumerate(tracks)}
    V, A = order['vide'], order['soun']
    def sample_bytes(off, size): return bytes(data[off:off + size])
    if op == 'nal-length-2':
        # The pictures' NAL units with 2-byte length prefixes (avcC
        # lengthSizeMinusOne 1) instead of 4, in the same chunks.
        def shorten(b):
            out, p = b'', 0
            while p < len(b):
                n = struct.unpack('>I', b[p:p + 4])[0]; assert n < 65536
                out += struct.pack('>H', n) + b[p + 4:p + 4 + n]; p += 4 + n
            return out
        chunks, cur, prev_end = [], None, {}
        every = sorted((off, size, t) for t, (_, _, smp, _) in enumerate(tracks) for off, size in smp)
        for off, size, t in every:
            b = sample_bytes(off, size)
            if t == V: b = shorten(b)
            if cur is None or cur[0] != t or prev_end.get(t) != off:
                cur = (t, []); chunks.append(cur)
            cur[1].append(b); prev_end[t] = off + size
        relayout(moov, tracks, chunks)
        stsd = child(tracks[V][1], 'stsd'); i = stsd.find(b'avcC') + 8
        assert stsd[i] & 3 == 3
        for node in tracks[V][1]:
            if node[0] == 'stsd': node[1] = stsd[:i] + bytes([stsd[i] & 0xFC | 1]) + stsd[i + 1:]
    else:
        # A camera's interleave: half a second of pictures (12), then the
        # sound of that half second (some twenty AAC frames) as one chunk.
        _, _, vs, vt = tracks[V]; _, _, au, at = tracks[A]
        chunks, a = [], 0
        for k in range(0, len(vs), 12):
            chunks.append((V, [sample_bytes(*s) for s in vs[k:k + 12]]))
            end = vt[k + 12] if k + 12 < len(vs) else float('inf')
            start = a
            while a < len(au) and at[a] < end: a += 1
            if a > start: chunks.append((A, [sample_bytes(*s) for s in au[start:a]]))
        relayout(moov, tracks, chunks)
    mpos, msize = find('moov')
    data = data[:mpos] + flat([['moov', moov]]) + data[mpos + msize:]
elif op == 'lpcm':
    # The sound's sample entry rewritten as a phone writes it: `lpcm`, a
    # version-2 sound description with the format flags given (1 float,
    # 2 big-endian, 4 signed integer; 8 packed is added) over the same bytes.
    flags = int(sys.argv[4])
    mpos, msize = find('moov')
    moov = tree(data[mpos + 8:mpos + msize])
    for k, trak in moov:
        if k != 'trak' or child(trak, 'mdia', 'hdlr')[8:12] != b'soun': continue
        stbl = child(trak, 'mdia', 'minf', 'stbl')
        entry = child(stbl, 'stsd')[8:]
        channels, bits = struct.unpack('>HH', entry[24:28])
        rate = struct.unpack('>I', entry[32:36])[0] >> 16
        if entry[4:8] in (b'in24', b'in32', b'fl32', b'fl64'):
            bits = {b'in24': 24, b'in32': 32, b'fl32': 32, b'fl64': 64}[entry[4:8]]
        frame = channels * bits // 8
        lpcm = struct.pack('>I4s6xHHHIHHhHI', 72, b'lpcm', 1, 2, 0, 0, 3, 16, -2, 0, 65536)
        lpcm += struct.pack('>IdII', 72, float(rate), channels, 0x7F000000)
        lpcm += struct.pack('>IIII', bits, flags | 8, frame, 1)
        for node in stbl:
            if node[0] == 'stsd': node[1] = struct.pack('>II', 0, 1) + lpcm
            if node[0] == 'stsz':
                count = struct.unpack('>I', node[1][8:12])[0]
                fixed = struct.unpack('>I', node[1][4:8])[0]
                node[1] = node[1][:4] + struct.pack('>II', frame, count * max(fixed, 1) // frame)
    data = data[:mpos] + flat([['moov', moov]]) + data[mpos + msize:]
elif op == 'add-mebx':
    # A phone's timed metadata: a `mebx` track of one key whose 24-byte
    # samples (size, key 1, a counter) go with the pictures, each in a chunk
    # of its own after the picture's chunk.
    mpos, msize = find('moov')
    moov = tree(data[mpos + 8:mpos + msize])
    vtrak = [v for k, v in moov if k == 'trak' and child(v, 'mdia', 'hdlr')[8:12] == b'vide'][0]
    tkhd = bytearray(child(vtrak, 'tkhd')); tkhd[12:16] = struct.pack('>I', 9); tkhd[76:84] = bytes(8)
    key = flat([['keyd', b'mdta' + b'com.example.phone.motion']])
    keys = flat([['\0\0\0\x01', key]])
    entry = struct.pack('>6xH', 1) + flat([['keys', b'\0\0\0\0' + keys]])
    stbl = [['stsd', struct.pack('>II', 0, 1) + flat([['mebx', entry]])],
            ['stts', child(vtrak, 'mdia', 'minf', 'stbl', 'stts')],
            ['stsc', bytes(4)], ['stsz', bytes(4)], ['stco', bytes(4)]]
    hdlr = struct.pack('>II4s12x', 0, 0, b'meta') + b'\0'
    minf = [['nmhd', b'\0' * 4], ['dinf', child(vtrak, 'mdia', 'minf', 'dinf')], ['stbl', stbl]]
    trak = [['tkhd', bytes(tkhd)], ['mdia', [['mdhd', child(vtrak, 'mdia', 'mdhd')], ['hdlr', hdlr], ['minf', minf]]]]
    moov.append(['trak', trak])
    tracks = sample_tracks([n for n in moov if n[0] != 'trak' or n is not moov[-1]])
    V = [i for i, t in enumerate(tracks) if t[0] == 'vide'][0]
    M = len(tracks)
    every = sorted((off, size, t) for t, (_, _, smp, _) in enumerate(tracks) for off, size in smp)
    chunks, n = [], 0
    for off, size, t in every:
        chunks.append((t, [bytes(data[off:off + size])]))
        if t == V:
            chunks.append((M, [struct.pack('>II', 24, 1) + struct.pack('>QQ', n, n * 7)])); n += 1
    tracks.append(('meta', stbl, [(0, 24)] * n, None))
    relayout(moov, tracks, chunks)
    for node in moov:
        if node[0] == 'mvhd': node[1] = node[1][:-4] + struct.pack('>I', 10)
    mpos, msize = find('moov')
    data = data[:mpos] + flat([['moov', moov]]) + data[mpos + msize:]
elif op == 'wide-first':
    # No file type record: the file begins with `wide` (and `free` where
    # the record was), as some phones write it.
    pos, size = find('ftyp')
    assert pos == 0 and size >= 16
    data[0:size] = struct.pack('>I4s', 8, b'wide') + struct.pack('>I4s', size - 8, b'free') + bytes(size - 16)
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
# Mono AAC (a single-channel element opens every frame), small and 720p.
ff $(video_in 3) $(tone_in 3 48000) "${X264[@]}" -c:a aac -b:a 64k -ac 1 "${OUT_FLAGS[@]}" $fx/h264_aac_mono.mp4
ff -f lavfi -i testsrc2=size=1280x720:rate=25:duration=1 $(tone_in 1 48000) "${X264[@]}" -c:a aac -b:a 64k -ac 1 \
   "${OUT_FLAGS[@]}" $fx/h264_aac_mono_720p.mp4
# H.265 with its parameter sets in the stream, as x265 writes them with its
# version SEI of some 2.3 KB before the first picture.
ff $(video_in 2) "${X265[@]}" -x265-params log-level=error:pools=none:frame-threads=1:bframes=0:repeat-headers=1 \
   -tag:v hvc1 "${OUT_FLAGS[@]}" $fx/hevc_inband_sei.mp4
# PCM with stretches of digital silence and of very quiet noise (about 2 and
# about 160 steps), after a tone, in both byte orders.
QUIET="aevalsrc=exprs=if(lt(t\\,0.75)\\,0.3*sin(2*PI*440*t)\\,if(lt(t\\,1.5)\\,0\\,if(lt(t\\,2.25)\\,0.0001\\,0.01)*(random(0)-0.5))):s=16000:d=3:c=stereo"
ff $(video_in 3) -f lavfi -i "$QUIET" "${X264[@]}" -c:a pcm_s16le "${OUT_FLAGS[@]}" $fx/h264_sowt_quiet.mov
ff $(video_in 3) -f lavfi -i "$QUIET" "${X264[@]}" -c:a pcm_s16be "${OUT_FLAGS[@]}" $fx/h264_twos_quiet.mov
# A longer camera-like recording for damage tests: 640x360, 20 s (500 pictures,
# key frame every second) + AAC, about 2.7 MB of media data, so that 1 MiB of
# damage in the middle still leaves several whole GOPs on each side.
ff -f lavfi -i testsrc2=size=640x360:rate=25:duration=20 $(tone_in 20 48000) "${X264[@]}" -crf 20 \
   "${AAC[@]}" "${OUT_FLAGS[@]}" $fx/h264_aac_long.mp4
# Its H.265 counterpart for the timing tests: 16 s, about 2 MB.
ff -f lavfi -i testsrc2=size=640x360:rate=25:duration=16 $(tone_in 16 48000) "${X265[@]}" -crf 27 -tag:v hvc1 \
   "${AAC[@]}" "${OUT_FLAGS[@]}" $fx/hevc_aac_long.mp4

# Variable frame rate: about 7 pictures a second at irregular times (a 30 fps
# source of which a random quarter of the pictures is kept, each at its own
# time) + AAC, interleaved picture by picture.
ff $(video_in 10 | sed 's/rate=25/rate=30/') $(tone_in 10 48000) -vf "select='lt(random(0)\\,0.24)'" -fps_mode vfr \
   -c:v libx264 -preset veryfast -crf 30 -pix_fmt yuv420p -g 15 -bf 0 -x264-params threads=1 "${AAC[@]}" \
   "${OUT_FLAGS[@]}" $fx/h264_vfr_aac.mp4

# Recordings that carry their own settings (parameter sets before every key
# picture, frame rate in the VUI), for repairs without a reference.
REPEAT264=(-x264-params threads=1:repeat-headers=1)
REPEAT265=(-x265-params log-level=error:pools=none:frame-threads=1:bframes=0:repeat-headers=1)
mono() { echo "-c:a aac -b:a 48k -ac 1"; }
# 6 s at 640x360 so that 64 KiB of damage in the middle leaves whole GOPs.
ff -f lavfi -i testsrc2=size=640x360:rate=25:duration=6 $(tone_in 6 44100) "${X264[@]}" "${REPEAT264[@]}" \
   "${AAC[@]}" "${OUT_FLAGS[@]}" $fx/own_h264_aac44.mp4
ff $(video_in 3) $(tone_in 3 44100) "${X265[@]}" "${REPEAT265[@]}" -tag:v hvc1 $(mono) "${OUT_FLAGS[@]}" \
   $fx/own_hevc_aac44_mono.mp4
ff -f lavfi -i testsrc2=size=160x120:rate=25:duration=2 $(tone_in 2 48000) "${X264[@]}" "${REPEAT264[@]}" $(mono) \
   "${OUT_FLAGS[@]}" $fx/own_h264_aac48_mono.mp4
ff $(video_in 3) $(tone_in 3 16000) "${X264[@]}" "${REPEAT264[@]}" -c:a pcm_s16le -ac 2 "${OUT_FLAGS[@]}" \
   $fx/own_h264_sowt.mov
ff $(video_in 3) $(tone_in 3 22050) "${X264[@]}" "${REPEAT264[@]}" -c:a pcm_s16be -ac 2 "${OUT_FLAGS[@]}" \
   $fx/own_h264_twos.mov
ff $(video_in 3) "${X264[@]}" "${REPEAT264[@]}" "${OUT_FLAGS[@]}" $fx/own_h264_only.mp4

# Camera-like recordings: timecode and a text track interleaved with the
# pictures and the sound (ffmpeg interleaves by time, like a camera).
cues() {  # N cues over 3 s; the first two long, the others 14 characters
  python3 - "$@" <<'EOF'
import sys
n = int(sys.argv[1]); step = 3.0 / n
def ts(t):
    ms = int(round(t * 1000)); return '%02d:%02d:%02d,%03d' % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)
for i in range(n):
    text = 'x' * 618 if i == 0 else 'y' * 150 if i == 1 else 'cue %04d data.' % i
    print('%d\n%s --> %s\n%s\n' % (i + 1, ts(i * step), ts((i + 1) * step), text))
EOF
}
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
# PCM in an lpcm sample entry (version-2 sound description), in its flag
# variants: 16-bit integer mono little-endian, 24-bit stereo little-endian,
# 32-bit integer big-endian stereo, 32-bit float little-endian mono.
ff $(video_in 2) $(tone_in 2 16000) "${X264[@]}" -c:a pcm_s16le -ac 1 "${OUT_FLAGS[@]}" "$tmp/l16.mov"
patch lpcm "$tmp/l16.mov" $fx/h264_lpcm_s16le_mono.mov 4
ff $(video_in 2) $(tone_in 2 16000) "${X264[@]}" -c:a pcm_s24le -ac 2 "${OUT_FLAGS[@]}" "$tmp/l24.mov"
patch lpcm "$tmp/l24.mov" $fx/h264_lpcm_s24le_stereo.mov 4
ff $(video_in 2) $(tone_in 2 16000) "${X264[@]}" -c:a pcm_s32be -ac 2 "${OUT_FLAGS[@]}" "$tmp/l32.mov"
patch lpcm "$tmp/l32.mov" $fx/h264_lpcm_s32be_stereo.mov 6
ff $(video_in 2) $(tone_in 2 16000) "${X264[@]}" -c:a pcm_f32le -ac 1 "${OUT_FLAGS[@]}" "$tmp/lf32.mov"
patch lpcm "$tmp/lf32.mov" $fx/h264_lpcm_f32le_mono.mov 1
# H.264 + AAC with a timed-metadata track (mebx) whose chunks follow the pictures'.
patch add-mebx $fx/h264_aac.mp4 $fx/camera_aac_mebx.mp4
# Beginning with `wide`, no file type record.
patch wide-first $fx/h264_sowt.mov $fx/h264_sowt_wide.mov
cues 16 > "$tmp/cues16.srt"
cues 240 > "$tmp/cues240.srt"
CAMERA=(-c:s mov_text -timecode 01:00:00:00)
# H.264 + AAC + text + timecode.
ff $(video_in 3) $(tone_in 3 48000) -i "$tmp/cues16.srt" -map 0 -map 1 -map 2 "${X264[@]}" "${AAC[@]}" \
   "${CAMERA[@]}" "${OUT_FLAGS[@]}" $fx/camera_text_tmcd.mov
# H.264 + AAC stereo + a second sound track (AAC mono) + timecode.
ff $(video_in 3) $(tone_in 3 48000) -f lavfi -i sine=frequency=660:sample_rate=48000:duration=3 \
   -map 0 -map 1 -map 2 "${X264[@]}" -c:a aac -b:a 64k -ac:a:0 2 -ac:a:1 1 -b:a:1 32k \
   -timecode 01:00:00:00 "${OUT_FLAGS[@]}" $fx/camera_two_sound.mov
# One sample per chunk, as some cameras write: quiet sound (frames of about a
# dozen bytes), the text track's first two samples before the first picture,
# a 16-byte text sample after every picture and every sound frame, the
# timecode sample after the first picture's.
ff $(video_in 3) $(tone_in 3 48000) -i "$tmp/cues240.srt" -map 0 -map 1 -map 2 "${X264[@]}" \
   -af volume=0.000005 "${AAC[@]}" "${CAMERA[@]}" "${OUT_FLAGS[@]}" "$tmp/one_per_chunk.mov"
patch one-chunk-per-sample "$tmp/one_per_chunk.mov" $fx/camera_one_per_chunk.mov

# Damaged copies of h264_aac.mp4 (and its fast-start copy).
patch cut-moov $fx/h264_aac.mp4 $fx/h264_aac_no_moov.mp4
patch mdat-size0 $fx/h264_aac.mp4 $fx/h264_aac_mdat_size0.mp4
patch mdat-size0 $fx/h264_aac_faststart.mp4 $fx/h264_aac_faststart_mdat_size0.mp4
patch mdat-64bit $fx/h264_aac.mp4 $fx/h264_aac_mdat64.mp4
# Rewritten copies of h264_aac.mp4: 2-byte NAL length prefixes; a camera's
# interleave of half a second of pictures, then half a second of sound.
patch nal-length-2 $fx/h264_aac.mp4 $fx/h264_aac_nal2.mp4
patch interleave-half-second $fx/h264_aac.mp4 $fx/h264_aac_interleaved.mp4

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
