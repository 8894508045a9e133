#!/usr/bin/env bash
# Rebuilds the fixtures of JPEG frames over fragments without a basic offset table. The
# frames are 64 x 48 grey baseline streams of libjpeg-turbo's cjpeg; the files are
# composed here byte by byte (explicit VR little endian, empty offset table):
#   thumbnail_split.dcm       3 frames, (0028,0008) "3", 4 fragments: frame 1 opens with a
#                             comment segment that holds a thumbnail (its payload begins
#                             FF D8) and is cut into two fragments 6 bytes in, so that its
#                             second fragment also begins FF D8
#   single_two_fragments.dcm  frame 1 of the above alone, (0028,0008) "1", in the same
#                             two fragments
#   split_in_scan.dcm         the 3 frames without the thumbnail, each cut into two
#                             fragments halfway through its entropy-coded data, 6
#                             fragments, (0028,0008) "6"
#   split_in_header.dcm       the same frames, each cut 40 bytes in (inside its
#                             quantization table segment), (0028,0008) "6"
# Run from anywhere; the outputs are kept in the repository.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

python3 - "$tmp" <<'PY'
import random, sys
d = sys.argv[1]
w, h = 64, 48
random.seed(29)
for f in range(3):
    # A bright vessel-like band on a ramp, a little speckle, moving from frame to frame.
    px = bytearray()
    for y in range(h):
        for x in range(w):
            band = 90 if abs(y - (14 + 8 * f) - x // 6) < 5 else 0
            px.append(max(0, min(255, 30 + x + y + 40 * f + band + random.randrange(-12, 13))))
    open(f"{d}/f{f}.pgm", "wb").write(b"P5 %d %d 255\n" % (w, h) + bytes(px))
px = bytes((x * 16 + y * 8) % 256 for y in range(12) for x in range(16))
open(f"{d}/thumb.pgm", "wb").write(b"P5 16 12 255\n" + px)
PY
for f in f0 f1 f2 thumb; do cjpeg -grayscale -quality 90 "$tmp/$f.pgm" > "$tmp/$f.jpg"; done

python3 - "$tmp" <<'PY'
import struct, sys
d = sys.argv[1]
def el(g, e, vr, val):
    if len(val) % 2:
        val += b'\0' if vr in ("UI", "OB") else b' '
    if vr in ("OB", "OW", "UN", "SQ", "UT"):
        return struct.pack('<HH', g, e) + vr.encode() + b'\0\0' + struct.pack('<I', len(val)) + val
    return struct.pack('<HH', g, e) + vr.encode() + struct.pack('<H', len(val)) + val
def us(g, e, v): return el(g, e, "US", struct.pack('<H', v))
def even(b): return b + b'\0' if len(b) % 2 else b
frames = [open(f"{d}/f{f}.jpg", "rb").read() for f in range(3)]
thumb = open(f"{d}/thumb.jpg", "rb").read()
assert all(f[:2] == b'\xff\xd8' and f[-2:] == b'\xff\xd9' for f in frames + [thumb])
plain = [even(f) for f in frames]
# The comment segment right after the start of image of frame 1.
frames[1] = frames[1][:2] + b'\xff\xfe' + struct.pack('>H', len(thumb) + 2) + thumb + frames[1][2:]
frames = [even(f) for f in frames]
def dicom(out, count, uid, fragments):
    item = lambda b: struct.pack('<HHI', 0xFFFE, 0xE000, len(b)) + b
    meta = (el(2, 1, "OB", b'\0\1') + el(2, 2, "UI", b"1.2.840.10008.5.1.4.1.1.12.1")
            + el(2, 3, "UI", uid) + el(2, 0x10, "UI", b"1.2.840.10008.1.2.4.50")
            + el(2, 0x12, "UI", b"1.2.826.0.1.3680043.2.1143.107.104.103.115"))
    meta = el(2, 0, "UL", struct.pack('<I', len(meta))) + meta
    body = (el(8, 0x16, "UI", b"1.2.840.10008.5.1.4.1.1.12.1") + el(8, 0x18, "UI", uid)
            + el(0x10, 0x10, "PN", b"Split^Frames") + el(0x10, 0x30, "DA", b"19620304")
            + us(0x28, 2, 1) + el(0x28, 4, "CS", b"MONOCHROME2") + el(0x28, 8, "IS", count)
            + us(0x28, 0x10, 48) + us(0x28, 0x11, 64) + us(0x28, 0x100, 8) + us(0x28, 0x101, 8)
            + us(0x28, 0x102, 7) + us(0x28, 0x103, 0)
            + struct.pack('<HH', 0x7FE0, 0x10) + b'OB\0\0' + struct.pack('<I', 0xFFFFFFFF) + item(b'')
            + b''.join(item(f) for f in fragments) + struct.pack('<HHI', 0xFFFE, 0xE0DD, 0))
    open(out, 'wb').write(b'\0' * 128 + b'DICM' + meta + body)
cut = 6
assert frames[1][cut:cut + 2] == b'\xff\xd8'
dicom("thumbnail_split.dcm", b"3", b"1.2.826.0.1.3680043.2.1143.1.301",
      [frames[0], frames[1][:cut], frames[1][cut:], frames[2]])
dicom("single_two_fragments.dcm", b"1", b"1.2.826.0.1.3680043.2.1143.1.302",
      [frames[1][:cut], frames[1][cut:]])
# Fragments of even length, neither part a whole image: the first does not end FF D9, the
# second does not begin FF D8.
def halves(at):
    out = []
    for f in plain:
        cut = at(f)
        assert cut % 2 == 0 and f[cut - 2:cut] != b'\xff\xd9' and f[cut:cut + 2] != b'\xff\xd8'
        out += [f[:cut], f[cut:]]
    return out
def scan_half(f):
    cut = len(f) // 4 * 2
    assert f.index(b'\xff\xda') < cut
    return cut
def in_quantization_table(f):
    at = f.index(b'\xff\xdb')
    assert at + 4 < 40 < at + 2 + struct.unpack('>H', f[at + 2:at + 4])[0]
    return 40
dicom("split_in_scan.dcm", b"6", b"1.2.826.0.1.3680043.2.1143.1.303", halves(scan_half))
dicom("split_in_header.dcm", b"6", b"1.2.826.0.1.3680043.2.1143.1.304", halves(in_quantization_table))
PY
