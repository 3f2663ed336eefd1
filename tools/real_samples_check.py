#!/usr/bin/env python3
"""Repairs damaged copies of real recordings and judges them with ffprobe.

    tools/real_samples_check.py OUT RECORDING...      (CLI=path/to/qv-repair-cli)

Each recording is copied with its movie header renamed to `free`, then also
with 64 KiB of random bytes and with 1 MiB of zeros over the middle of its
media data; each copy is repaired with the recording itself and with a
3-second `ffmpeg -c copy` cut of it as reference. A line per repair gives,
per stream of the original, the packets that came back bit-exact out of
those the damage left untouched, the repaired file's track count against
the original's, and how many lines `ffmpeg -v error` printed decoding it.
"""
import json, os, random, struct, subprocess, sys, shutil
CLI = os.environ.get('CLI', './build/release/qv-repair-cli')
OUT = sys.argv[1]
samples = sys.argv[2:]
os.makedirs(OUT, exist_ok=True)

def atoms(d):
    pos = 0
    while pos + 8 <= len(d):
        size, kind = struct.unpack('>I4s', d[pos:pos+8])
        if size == 1: size = struct.unpack('>Q', d[pos+8:pos+16])[0]
        elif size == 0: size = len(d) - pos
        if size < 8: return
        yield pos, size, kind
        pos += size

def probe(path):
    r = subprocess.run(['ffprobe', '-v', 'error', '-show_streams', '-show_packets', '-show_data_hash', 'MD5', '-of', 'json', path], capture_output=True, text=True)
    if r.returncode: return None
    return json.loads(r.stdout)

def decode_errors(path):
    r = subprocess.run(['ffmpeg', '-v', 'error', '-nostdin', '-i', path, '-map', '0', '-f', 'null', '-'], capture_output=True, text=True)
    return r.stderr.strip().splitlines()

def packets_by_type(p):
    types = {s['index']: (s['codec_type'], s.get('codec_tag_string','')) for s in p['streams']}
    out = {}
    for k in p['packets']:
        out.setdefault(k['stream_index'], []).append(k)
    return types, out

def run(sample):
    name = os.path.splitext(os.path.basename(sample))[0]
    ext = os.path.splitext(sample)[1]
    d = open(sample, 'rb').read()
    at = {k: (p, s) for p, s, k in atoms(d)}
    mdat_p, mdat_s = at[b'mdat']
    moov_p, _ = at[b'moov']
    lost = bytearray(d); lost[moov_p+4:moov_p+8] = b'free'
    mid = mdat_p + mdat_s // 2
    variants = {'lost': (bytes(lost), None)}
    rnd = random.Random(1)
    v = bytearray(lost); a = mid - 32768; v[a:a+65536] = bytes(rnd.randrange(256) for _ in range(65536)); variants['random64k'] = (bytes(v), (a, a+65536))
    v = bytearray(lost); L = min(1 << 20, mdat_s // 2); a = mid - L//2; v[a:a+L] = bytes(L); variants['zeros1m'] = (bytes(v), (a, a+L))
    cut = os.path.join(OUT, name + '.cut3' + ext)
    r = subprocess.run(['ffmpeg', '-v', 'error', '-nostdin', '-y', '-i', sample, '-map', '0', '-c', 'copy', '-t', '3', cut], capture_output=True)
    if r.returncode:
        subprocess.run(['ffmpeg', '-v', 'error', '-nostdin', '-y', '-i', sample, '-c', 'copy', '-t', '3', cut], capture_output=True)
    refs = {'self': sample}
    if os.path.exists(cut): refs['cut'] = cut
    orig = probe(sample)
    otypes, opk = packets_by_type(orig)
    for vn, (data, dmg) in variants.items():
        dpath = os.path.join(OUT, f'{name}-{vn}{ext}')
        open(dpath, 'wb').write(data)
        for rn, ref in refs.items():
            outp = os.path.join(OUT, f'{name}-{vn}-{rn}.out.mov')
            if os.path.exists(outp): os.remove(outp)
            r = subprocess.run([CLI, 'repair', dpath, '--reference', ref, '--output', outp, '--force'], capture_output=True, text=True, env=dict(os.environ, QV_REPAIR_HOME=os.path.join(OUT,'home')))
            line = f'{name:32s} {vn:10s} {rn:5s} exit={r.returncode}'
            if r.returncode != 0 or not os.path.exists(outp):
                print(line, 'NO OUTPUT', r.stderr.strip().splitlines()[-1:] ); continue
            rp = probe(outp)
            if rp is None: print(line, 'PROBE FAILED'); continue
            rtypes, rpk = packets_by_type(rp)
            errs = decode_errors(outp)
            parts = []
            for si, (ct, tag) in otypes.items():
                pk = opk.get(si, [])
                untouched = [k for k in pk if not dmg or not (int(k['pos']) + int(k['size']) > dmg[0] and int(k['pos']) < dmg[1])]
                hs = {}
                for ri, (rct, rtag) in rtypes.items():
                    if rct == ct and rtag == tag:
                        for k in rpk.get(ri, []): hs[k['data_hash']] = hs.get(k['data_hash'], 0) + 1
                got = sum(1 for k in untouched if k['data_hash'] in hs)
                parts.append(f'{ct[0]}{tag}:{got}/{len(untouched)}')
            parts.append(f'tracks {len(rtypes)}/{len(otypes)}')
            parts.append(f'errs={len(errs)}')
            print(line, ' '.join(parts), flush=True)

for s in samples: run(s)
