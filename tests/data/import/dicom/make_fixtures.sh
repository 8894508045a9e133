#!/bin/sh
# Makes the DICOM recordings of the import tests with DCMTK's dump2dcm, dcmconv, dcmcrle,
# dcmcjpeg, dcmcjpls and dcmodify. Run from this folder; the outputs are kept in the repository.
set -e
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

python3 - "$tmp" <<'PY'
import random, struct, sys
d = sys.argv[1]
w, h = 32, 24
def save(name, data): open(f"{d}/{name}", "wb").write(bytes(data))
# smooth 8-bit frames: gentle ramps that move from frame to frame
save("smooth8.raw", [(x * 4 + y * 3 + f * 40) % 256 for f in range(3) for y in range(h) for x in range(w)])
random.seed(7)
save("speckle8.raw", [random.randrange(256) for _ in range(3 * w * h)])
# 12 bits stored in 16: a ramp over the whole range, low byte first
v12 = [min(4095, (x * 128 + y * 20 + f * 300)) for f in range(2) for y in range(h) for x in range(w)]
save("ramp12.raw", b"".join(struct.pack("<H", v) for v in v12))
# colour, pixel-interleaved RGB
save("rgb.raw", [c for f in range(2) for y in range(h) for x in range(w)
                 for c in ((x * 8) % 256, (y * 10) % 256, (f * 100 + 60) % 256)])
save("single.raw", [(x * 8) % 256 for y in range(h) for x in range(w)])
PY

head() {
cat <<DUMP
(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI =XRayAngiographicImageStorage
(0008,0018) UI [1.2.826.0.1.3680043.2.1143.1.$1]
(0028,0010) US 24
(0028,0011) US 32
DUMP
}
grey8() { # uid frames name birth spacing angle raw
  head "$1"
  cat <<DUMP
(0010,0010) PN [$3]
(0010,0030) DA [$4]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0008) IS [$2]
(0028,0100) US 8
(0028,0101) US 8
(0028,0102) US 7
(0028,0103) US 0
(7fe0,0010) OB =$tmp/$7
DUMP
  [ -n "$5" ] && printf "%s\n" "(0028,0030) DS [$5]"
  [ -n "$6" ] && echo "(0018,1510) DS [$6]"
  return 0
}

grey8 1 3 "Doe^John" 19600517 '0.25\0.25' -30.5 smooth8.raw > "$tmp/a.dump"
dump2dcm +E -g "$tmp/a.dump" grey8_smooth.dcm
grey8 2 3 "Roe^Jane" 19710203 '' '' speckle8.raw > "$tmp/b.dump"
dump2dcm +E -g "$tmp/b.dump" grey8_noisy.dcm
dcmconv +tb grey8_smooth.dcm grey8_big_endian.dcm
dcmconv +ti grey8_smooth.dcm grey8_implicit.dcm
dcmcrle grey8_smooth.dcm grey8_rle.dcm
dcmcjpeg +eb grey8_smooth.dcm grey8_jpeg_baseline.dcm
# a compression that the import does not read
dcmcjpls grey8_smooth.dcm grey8_jpegls.dcm

# IVUS-like: one frame, no number of frames, a pixel spacing without decimals
{ head 3; cat <<DUMP
(0010,0010) PN []
(0010,0030) DA [20010101]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0030) DS [1\\1]
(0028,0100) US 8
(0028,0101) US 8
(0028,0102) US 7
(0028,0103) US 0
(7fe0,0010) OB =$tmp/single.raw
DUMP
} > "$tmp/c.dump"
dump2dcm +E -g "$tmp/c.dump" single_frame.dcm

deep() { # uid window?
  head "$1"
  cat <<DUMP
(0010,0010) PN [Deep^Twelve]
(0010,0030) DA [19500101]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0008) IS [2]
(0028,0100) US 16
(0028,0101) US 12
(0028,0102) US 11
(0028,0103) US 0
(7fe0,0010) OW =$tmp/ramp12.raw
DUMP
  if [ -n "$2" ]; then echo "(0028,1050) DS [1500]"; echo "(0028,1051) DS [1000]"; fi
  return 0
}
deep 4 > "$tmp/d.dump"; dump2dcm +E -g "$tmp/d.dump" grey12.dcm
deep 5 w > "$tmp/e.dump"; dump2dcm +E -g "$tmp/e.dump" grey12_window.dcm

{ head 6; cat <<DUMP
(0010,0010) PN [Colour^Frames]
(0010,0030) DA [19800101]
(0028,0002) US 3
(0028,0004) CS [RGB]
(0028,0006) US 0
(0028,0008) IS [2]
(0028,0100) US 8
(0028,0101) US 8
(0028,0102) US 7
(0028,0103) US 0
(7fe0,0010) OB =$tmp/rgb.raw
DUMP
} > "$tmp/f.dump"
dump2dcm +E -g "$tmp/f.dump" rgb.dcm

# One frame as a progressive and as an arithmetic-coded JPEG stream (libjpeg-turbo's
# cjpeg), each held as the one fragment of encapsulated pixel data (img2dcm takes neither
# for what it is, so the file is composed here).
python3 -c "open('$tmp/g.pgm','wb').write(b'P5 32 24 255\n'+bytes((x*4+y*3)%256 for y in range(24) for x in range(32)))"
cjpeg -grayscale -progressive "$tmp/g.pgm" > "$tmp/p.jpg"
cjpeg -grayscale -arithmetic "$tmp/g.pgm" > "$tmp/a.jpg"
wrap_jpeg() { # jpeg out transfer-syntax
python3 - "$@" <<'PY'
import struct, sys
def el(g, e, vr, val):
    if len(val) % 2:
        val += b'\0' if vr in ("UI", "OB") else b' '
    if vr in ("OB", "OW", "UN", "SQ", "UT", "OF"):
        return struct.pack('<HH', g, e) + vr.encode() + b'\0\0' + struct.pack('<I', len(val)) + val
    return struct.pack('<HH', g, e) + vr.encode() + struct.pack('<H', len(val)) + val
def us(g, e, v): return el(g, e, "US", struct.pack('<H', v))
jpeg, out, ts = sys.argv[1:4]
data = open(jpeg, 'rb').read()
if len(data) % 2:
    data += b'\0'
item = lambda b: struct.pack('<HHI', 0xFFFE, 0xE000, len(b)) + b
pixels = (struct.pack('<HH', 0x7FE0, 0x10) + b'OB\0\0' + struct.pack('<I', 0xFFFFFFFF) + item(b'') + item(data)
          + struct.pack('<HHI', 0xFFFE, 0xE0DD, 0))
body = (el(0x10, 0x10, "PN", b"Doe^John") + el(0x10, 0x30, "DA", b"19600517") + us(0x28, 2, 1)
        + el(0x28, 4, "CS", b"MONOCHROME2") + el(0x28, 8, "IS", b"1") + us(0x28, 0x10, 24) + us(0x28, 0x11, 32)
        + us(0x28, 0x100, 8) + us(0x28, 0x101, 8) + us(0x28, 0x102, 7) + us(0x28, 0x103, 0) + pixels)
open(out, 'wb').write(b'\0' * 128 + b'DICM' + el(2, 0x10, "UI", ts.encode()) + body)
PY
}
wrap_jpeg "$tmp/p.jpg" grey8_progressive.dcm 1.2.840.10008.1.2.4.50
wrap_jpeg "$tmp/a.jpg" grey8_arithmetic.dcm 1.2.840.10008.1.2.4.51

# Deeper than 8 bits, unsigned and signed (two's complement), native and as dcmcjpeg
# compresses them by default (lossless, first-order prediction: a 16-bit stream whatever
# the bits stored): two frames of a dark band across a ramp over most of the stored range,
# with a little noise. Named deep<bits><u|s>[_mono1][_window][_lossless].dcm.
python3 - "$tmp" <<'PY'
import math, random, struct, sys
d = sys.argv[1]
w, h = 32, 24
for bits in (8, 10, 12, 16):
    for signed in (0, 1):
        random.seed(bits * 2 + signed)
        lo = -(1 << (bits - 1)) if signed else 0
        hi = lo + (1 << bits) - 1
        vals = []
        for f in range(2):
            for y in range(h):
                for x in range(w):
                    t = 0.08 + 0.84 * (x + y + 9 * f) / (w + h + 18)
                    t -= 0.35 * math.exp(-((y - 12 - 3 * f) / 3.0) ** 2)
                    t += random.gauss(0, 0.008)
                    vals.append(max(lo, min(hi, int(round(lo + t * (hi - lo))))))
        fmt = ("<b" if signed else "<B") if bits == 8 else ("<h" if signed else "<H")
        name = f"{d}/deep{bits}{'s' if signed else 'u'}.raw"
        open(name, "wb").write(b"".join(struct.pack(fmt, v) for v in vals))
PY
deep_range() { # bits u|s photometric [window centre] [window width]
  cat <<DUMP
(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI =XRayAngiographicImageStorage
(0008,0018) UI [1.2.826.0.1.3680043.2.1143.2.$1$(printf %d "'$2").${#3}${4:+9}]
(0010,0010) PN [Deep^Range]
(0028,0002) US 1
(0028,0004) CS [$3]
(0028,0008) IS [2]
(0028,0010) US 24
(0028,0011) US 32
(0028,0100) US $([ "$1" = 8 ] && echo 8 || echo 16)
(0028,0101) US $1
(0028,0102) US $(($1 - 1))
(0028,0103) US $([ "$2" = s ] && echo 1 || echo 0)
(7fe0,0010) $([ "$1" = 8 ] && echo OB || echo OW) =$tmp/deep$1$2.raw
DUMP
  if [ -n "$4" ]; then echo "(0028,1050) DS [$4]"; echo "(0028,1051) DS [$5]"; fi
  return 0
}
for bits in 8 10 12 16; do
  for s in u s; do
    deep_range $bits $s MONOCHROME2 > "$tmp/deep.dump"
    dump2dcm +E -g "$tmp/deep.dump" deep$bits$s.dcm
    [ $bits = 8 ] || dcmcjpeg deep$bits$s.dcm deep${bits}${s}_lossless.dcm
  done
done
deep_range 12 u MONOCHROME1 > "$tmp/deep.dump"; dump2dcm +E -g "$tmp/deep.dump" deep12u_mono1.dcm
dcmcjpeg deep12u_mono1.dcm deep12u_mono1_lossless.dcm
deep_range 12 s MONOCHROME1 > "$tmp/deep.dump"; dump2dcm +E -g "$tmp/deep.dump" deep12s_mono1.dcm
deep_range 12 s MONOCHROME2 -200 1500 > "$tmp/deep.dump"; dump2dcm +E -g "$tmp/deep.dump" deep12s_window.dcm
# A rescale (here without a window) leaves the range the frames span as it is.
cp deep12u.dcm deep12u_rescaled.dcm
dcmodify -nb -i "(0028,1052)=-1024" -i "(0028,1053)=1" deep12u_rescaled.dcm
cp deep12s_lossless.dcm deep12s_rescaled_lossless.dcm
dcmodify -nb -i "(0028,1052)=100" -i "(0028,1053)=2" deep12s_rescaled_lossless.dcm

# Recordings of how a frame's stored values come to 8 bits: palette colour, the modality
# rule of X-ray angiography, VOI LUTs, bits above the high bit, MONOCHROME1 with a
# window, rescales of shallow and deep samples, and tables that their data do not hold.
# Two 32 x 24 frames each, composed as dump2dcm dumps (one per recording, beside its
# pixel and table data) and written in the loop below; some are then compressed.
mkdir "$tmp/map"
python3 - "$tmp/map" <<'PY'
import math, random, struct, sys
d = sys.argv[1]
w, h = 32, 24
uid = iter(range(1, 1000))
sops = {"XA": "1.2.840.10008.5.1.4.1.1.12.1", "XRF": "1.2.840.10008.5.1.4.1.1.12.2",
        "XABiplane": "1.2.840.10008.5.1.4.1.1.12.3", "US": "1.2.840.10008.5.1.4.1.1.3.1",
        "CT": "1.2.840.10008.5.1.4.1.1.2", "SC": "1.2.840.10008.5.1.4.1.1.7"}

def words(values, fmt="<H"):
    return b"".join(struct.pack(fmt, v) for v in values)

def packed(values):
    """8-bit table entries, two to a 16-bit word (the first in the low byte)."""
    data = bytes(values)
    return data + b"\0" * (len(data) % 2)

def scene(lo, hi, f, seed):
    """A frame of a dark band across a ramp over most of lo..hi, with a little noise."""
    random.seed(seed * 10 + f)
    out = []
    for y in range(h):
        for x in range(w):
            t = 0.05 + 0.9 * (x + y + 9 * f) / (w + h + 18)
            t -= 0.35 * math.exp(-((y - 12 - 3 * f) / 3.0) ** 2)
            t += random.gauss(0, 0.006)
            out.append(max(lo, min(hi, int(round(lo + t * (hi - lo))))))
    return out

def table(name, data):
    open(f"{d}/{name}", "wb").write(data)
    return f"={d}/{name}"

def recording(name, sop, bits, stored, high, signed, pixels, photometric="MONOCHROME2", extra=()):
    """Writes NAME.dump (and NAME.raw): pixels are the samples of both frames, in order."""
    if bits == 8:
        raw = bytes(v & 0xFF for v in pixels)
    else:
        raw = words([v & 0xFFFF for v in pixels])
    open(f"{d}/{name}.raw", "wb").write(raw)
    lines = ["(0002,0010) UI =LittleEndianExplicit",
             f"(0008,0016) UI [{sops[sop]}]",
             f"(0008,0018) UI [1.2.826.0.1.3680043.2.1143.3.{next(uid)}]",
             f"(0010,0010) PN [Mapping^{name}]",
             "(0028,0002) US 1",
             f"(0028,0004) CS [{photometric}]",
             "(0028,0008) IS [2]",
             f"(0028,0010) US {h}", f"(0028,0011) US {w}",
             f"(0028,0100) US {bits}", f"(0028,0101) US {stored}", f"(0028,0102) US {high}",
             f"(0028,0103) US {1 if signed else 0}"]
    lines += list(extra)
    lines.append(f"(7fe0,0010) {'OB' if bits == 8 else 'OW'} ={d}/{name}.raw")
    open(f"{d}/{name}.dump", "w").write("\n".join(lines) + "\n")

def window(centre, width):
    return [f"(0028,1050) DS [{centre}]", f"(0028,1051) DS [{width}]"]

def rescale(intercept, slope):
    return [f"(0028,1052) DS [{intercept}]", f"(0028,1053) DS [{slope}]"]

def lut_sequence(tag, descriptor, data, vr="US"):
    """A one-item LUT sequence (modality 0028,3000 or VOI 0028,3010)."""
    return [f"({tag}) SQ (Sequence with undefined length)", "(fffe,e000) na (Item with undefined length)",
            f"(0028,3002) {vr} {descriptor[0]}\\{descriptor[1]}\\{descriptor[2]}",
            "(0028,3003) LO [Table]", f"(0028,3006) OW {data}",
            "(fffe,e00d) na (ItemDelimitationItem)", "(fffe,e0dd) na (SequenceDelimitationItem)"]

def palette(descriptors, datas, segmented=False):
    """Red, green and blue palette descriptors and data (None leaves a colour out)."""
    out = []
    for k, (desc, data) in enumerate(zip(descriptors, datas)):
        if desc is not None:
            out.append(f"(0028,110{k + 1}) US {desc[0]}\\{desc[1]}\\{desc[2]}")
        if data is not None:
            out.append(f"(0028,12{2 if segmented else 0}{k + 1}) OW {data}")
    return out

def colours(n, top):
    """An ultrasound-like colour map of n entries up to top: dark blue to red to yellow."""
    r = [round(top * min(1.0, 2.0 * i / (n - 1))) for i in range(n)]
    g = [round(top * max(0.0, 2.0 * i / (n - 1) - 1.0)) for i in range(n)]
    b = [round(top * (0.6 - 0.6 * i / (n - 1)) + top * 0.2) for i in range(n)]
    return r, g, b

def frames(lo, hi, seed):
    return scene(lo, hi, 0, seed) + scene(lo, hi, 1, seed)

# 1. RGB frames with a modality LUT of 8-bit entries, two to a word (it applies to grey only).
rgb = [c for f in range(2) for y in range(h) for x in range(w)
       for c in ((x * 8) % 256, (y * 10) % 256, (f * 100 + 60) % 256)]
open(f"{d}/rgb_modality_lut8.raw", "wb").write(bytes(rgb))
lines = ["(0002,0010) UI =LittleEndianExplicit", f"(0008,0016) UI [{sops['US']}]",
         f"(0008,0018) UI [1.2.826.0.1.3680043.2.1143.3.{next(uid)}]", "(0010,0010) PN [Mapping^RGB]",
         "(0028,0002) US 3", "(0028,0004) CS [RGB]", "(0028,0006) US 0", "(0028,0008) IS [2]",
         f"(0028,0010) US {h}", f"(0028,0011) US {w}", "(0028,0100) US 8", "(0028,0101) US 8",
         "(0028,0102) US 7", "(0028,0103) US 0"]
lines += lut_sequence("0028,3000", (256, 0, 8), table("mlut8.bin", packed([255 - i for i in range(256)])))
lines.append(f"(7fe0,0010) OB ={d}/rgb_modality_lut8.raw")
open(f"{d}/rgb_modality_lut8.dump", "w").write("\n".join(lines) + "\n")

# 2. Palette colour (ultrasound multi-frame): indices over the whole 8-bit range.
idx8 = frames(0, 255, 1)
r, g, b = colours(256, 255)
recording("palette8", "US", 8, 8, 7, 0, idx8, "PALETTE COLOR",
          palette([(256, 0, 8)] * 3, [table(f"p8{c}.bin", packed(v)) for c, v in zip("rgb", (r, g, b))]))
r, g, b = colours(256, 65535)
recording("palette16", "US", 8, 8, 7, 0, idx8, "PALETTE COLOR",
          palette([(256, 0, 16)] * 3, [table(f"p16{c}.bin", words(v)) for c, v in zip("rgb", (r, g, b))]))
# The first entry maps index 40 and there are 151 entries (an odd count of bytes): the
# indices below 40 take the first entry, those past 190 the last.
r, g, b = colours(151, 255)
recording("palette8_offset", "US", 8, 8, 7, 0, idx8, "PALETTE COLOR",
          palette([(151, 40, 8)] * 3, [table(f"p8o{c}.bin", packed(v)) for c, v in zip("rgb", (r, g, b))]))
r, g, b = colours(200, 65535)
recording("palette16_offset", "US", 8, 8, 7, 0, idx8, "PALETTE COLOR",
          palette([(200, 16, 16)] * 3, [table(f"p16o{c}.bin", words(v)) for c, v in zip("rgb", (r, g, b))]))
# 16-bit indices from 0 to 3,000 into a palette of 1,024 entries from index 1,000.
idx16 = frames(0, 3000, 2)
r, g, b = colours(1024, 65535)
recording("palette16_idx16", "US", 16, 16, 15, 0, idx16, "PALETTE COLOR",
          palette([(1024, 1000, 16)] * 3, [table(f"p16i{c}.bin", words(v)) for c, v in zip("rgb", (r, g, b))]))

# 3. X-ray angiography: a window in stored values beside a rescale or a modality LUT.
recording("xa10_rescale_window", "XA", 16, 10, 9, 0, frames(0, 1023, 3), extra=rescale(-512, 1) + window(600, 500))
recording("xrf12_rescale_window", "XRF", 16, 12, 11, 0, frames(0, 4095, 4), extra=rescale(100, 0.5) + window(2000, 3000))
recording("xabiplane12_rescale_window", "XABiplane", 16, 12, 11, 0, frames(0, 4095, 5),
          extra=rescale(-1000, 2) + window(1800, 2400))
log10 = [round(65535 * math.log1p(i) / math.log1p(1023)) for i in range(1024)]
recording("xa10_modality_lut", "XA", 16, 10, 9, 0, frames(0, 1023, 6),
          extra=lut_sequence("0028,3000", (1024, 0, 16), table("xa10mlut.bin", words(log10))))
sq = [round(4095 * (i / 2047) ** 2) for i in range(2048)]
recording("xa12_modality_lut_window", "XA", 16, 12, 11, 0, frames(0, 4095, 7),
          extra=lut_sequence("0028,3000", (2048, 1024, 16), table("xa12mlut.bin", words(sq))) + window(2048, 2048))

# 4. VOI LUT sequences: a sigmoid of 4,096 entries over the 12 bits stored (alone, and after
# a window, which goes first); one of 12-bit entries from -512 over a CT rescale.
sigmoid = [round(65535 / (1 + math.exp(-(i - 2048) / 400))) for i in range(4096)]
voi = lut_sequence("0028,3010", (4096, 0, 16), table("voi12.bin", words(sigmoid)))
recording("xa12_voi_lut", "XA", 16, 12, 11, 0, frames(0, 4095, 8), extra=voi)
recording("xa12_voi_lut_window", "XA", 16, 12, 11, 0, frames(0, 4095, 8), extra=window(1500, 2000) + voi)
ramp12 = [round(4095 * (0.5 - 0.5 * math.cos(math.pi * i / 2047))) for i in range(2048)]
recording("ct12_voi_lut_rescaled", "CT", 16, 12, 11, 0, frames(0, 4095, 9),
          extra=rescale(-1024, 1) + lut_sequence("0028,3010", (2048, -512, 12), table("ct12voi.bin", words(ramp12)), "SS"))

# 5. Bits above the high bit, as a JPEG stream at precision 16 keeps them (the lossless
# copies are made below): an overlay plane in bit 10 of 10-bit samples (a frame and
# rectangle), random bits above 12 bits stored, signed 12-bit samples that are not sign
# extended, and 12 bits stored ending at bit 15 (random bits below them) with a window.
base = frames(0, 1023, 10)
overlay = [1 if (x in (2, 29) or y in (2, 21) or (10 <= x < 20 and 8 <= y < 14)) and 2 <= x <= 29 and 2 <= y <= 21 else 0
           for f in range(2) for y in range(h) for x in range(w)]
recording("xa10_overlay", "XA", 16, 10, 9, 0, [v | (o << 10) for v, o in zip(base, overlay)],
          extra=["(6000,0010) US 24", "(6000,0011) US 32", "(6000,0040) CS [G]", "(6000,0050) SS 1\\1",
                 "(6000,0100) US 16", "(6000,0102) US 10"])
random.seed(11)
recording("xa12_high_bits", "XA", 16, 12, 11, 0, [v | (random.randrange(16) << 12) for v in frames(0, 4095, 11)])
recording("deep12s_unextended", "XA", 16, 12, 11, 1, [v & 0x0FFF for v in frames(-2048, 2047, 12)])
random.seed(13)
recording("xa12_high_bit15_window", "XA", 16, 12, 15, 0,
          [(v << 4) | random.randrange(16) for v in frames(0, 4095, 13)], extra=window(1200, 1600))

# 6. MONOCHROME1 with a window: the window first, then the grey levels turned over.
recording("mono1_12u_window", "XA", 16, 12, 11, 0, frames(0, 4095, 14), "MONOCHROME1", window(1000, 1400))

# 7. A negative rescale slope without a window (turns the frames over), 6 bits stored in 8,
# and 8-bit CT frames with a rescale and a window whose rescaled values pass 255 in the
# second frame only.
recording("sc12_negative_slope", "SC", 16, 12, 11, 0, frames(0, 4095, 15), extra=rescale(4095, -1))
recording("xa6", "XA", 8, 6, 5, 0, frames(0, 63, 16))
recording("ct8_rescale_window", "CT", 8, 8, 7, 0, scene(0, 140, 0, 17) + scene(0, 255, 1, 17),
          extra=rescale(100, 1) + window(200, 200))

# 8. Tables that their data do not hold: more entries stated than held (64 of 256; and 0,
# that is 65,536, over 256), a first index past the 8-bit range, 12-bit palette entries, no
# blue palette, a segmented palette; a VOI LUT and a modality LUT of 4,096 entries holding
# 100, and a VOI LUT whose first value is past the 12 bits stored.
r, g, b = colours(256, 65535)
full = [table(f"h{c}.bin", words(v)) for c, v in zip("rgb", (r, g, b))]
short = [table(f"hs{c}.bin", words(v[:64])) for c, v in zip("rgb", (r, g, b))]
recording("palette_short_data", "US", 8, 8, 7, 0, idx8, "PALETTE COLOR", palette([(256, 0, 16)] * 3, short))
recording("palette_zero_entries", "US", 8, 8, 7, 0, idx8, "PALETTE COLOR", palette([(0, 0, 16)] * 3, full))
recording("palette_first_past", "US", 8, 8, 7, 0, idx8, "PALETTE COLOR", palette([(256, 300, 16)] * 3, full))
r12, g12, b12 = colours(256, 4095)
recording("palette12", "US", 8, 8, 7, 0, idx8, "PALETTE COLOR",
          palette([(256, 0, 12)] * 3, [table(f"h12{c}.bin", words(v)) for c, v in zip("rgb", (r12, g12, b12))]))
recording("palette_no_blue", "US", 8, 8, 7, 0, idx8, "PALETTE COLOR", palette([(256, 0, 16)] * 2, full[:2]))
# Segments: discrete (0, length, values...) and linear (1, length, end value).
segments = [words([0, 1, 0, 1, 255, top]) for top in (65535, 30000, 12000)]
recording("palette_segmented", "US", 8, 8, 7, 0, idx8, "PALETTE COLOR",
          palette([(256, 0, 16)] * 3, [table(f"hseg{c}.bin", s) for c, s in zip("rgb", segments)], segmented=True))
recording("voi_lut_short_data", "XA", 16, 12, 11, 0, frames(0, 4095, 18),
          extra=lut_sequence("0028,3010", (4096, 0, 16), table("hvoi.bin", words(sigmoid[::41][:100]))))
recording("modality_lut_short_data", "CT", 16, 12, 11, 0, frames(0, 4095, 19),
          extra=lut_sequence("0028,3000", (4096, 0, 16), table("hmlut.bin", words(sigmoid[::41][:100]))))
recording("voi_lut_first_past", "XA", 16, 12, 11, 0, frames(0, 4095, 20),
          extra=lut_sequence("0028,3010", (1024, 5000, 16), table("hvoip.bin", words(sigmoid[::4]))))

# 9. VOI LUTs that cannot be used, without a window, and the same frames without a VOI LUT:
# entries of 0 and of 17 bits, no data, data of one byte (written as one word here, cut to
# its byte below), 0 entries (65,536) stated over 100 words, and a descriptor of two values.
plain = frames(0, 4095, 21)
def voi_item(lines):
    return (["(0028,3010) SQ (Sequence with undefined length)", "(fffe,e000) na (Item with undefined length)"]
            + lines + ["(fffe,e00d) na (ItemDelimitationItem)", "(fffe,e0dd) na (SequenceDelimitationItem)"])
recording("voi_lut_left_out", "XA", 16, 12, 11, 0, plain)
recording("voi_lut_bits0", "XA", 16, 12, 11, 0, plain,
          extra=lut_sequence("0028,3010", (4096, 0, 0), table("uvoi0.bin", words(sigmoid))))
recording("voi_lut_bits17", "XA", 16, 12, 11, 0, plain,
          extra=lut_sequence("0028,3010", (4096, 0, 17), table("uvoi17.bin", words(sigmoid))))
recording("voi_lut_no_data", "XA", 16, 12, 11, 0, plain,
          extra=voi_item(["(0028,3002) US 4096\\0\\16", "(0028,3003) LO [Table]"]))
recording("voi_lut_one_byte", "XA", 16, 12, 11, 0, plain,
          extra=voi_item(["(0028,3002) US 4096\\0\\16", "(0028,3003) LO [Table]",
                          f"(0028,3006) OW {table('uvoi1.bin', bytes([0x80, 0]))}"]))
recording("voi_lut_65536_stated", "XA", 16, 12, 11, 0, plain,
          extra=lut_sequence("0028,3010", (0, 0, 16), table("uvoi100.bin", words(sigmoid[::41][:100]))))
recording("voi_lut_two_values", "XA", 16, 12, 11, 0, plain,
          extra=voi_item(["(0028,3002) US 4096\\0", "(0028,3003) LO [Table]",
                          f"(0028,3006) OW {table('uvoi2.bin', words(sigmoid))}"]))
PY
for dump in "$tmp"/map/*.dump; do
  name=$(basename "$dump" .dump)
  dump2dcm +E -g "$dump" "$name.dcm"
done
# The VOI LUT data of one byte: dump2dcm pads a value to a word, so the word of the LUT Data
# (0028,3006) loses its second byte here, and its item and sequence (of defined lengths)
# one byte each.
python3 - voi_lut_one_byte.dcm <<'PY'
import struct, sys
path = sys.argv[1]
b = bytearray(open(path, "rb").read())
data = bytes.fromhex("280006304f57000002000000")  # (0028,3006) OW of 2 bytes
at = b.find(data)
assert at > 0 and b.count(data) == 1
b[at + 8:at + 12] = struct.pack("<I", 1)
del b[at + 13]
sq = b.find(bytes.fromhex("280010305351"))
item = sq + 12
assert b[item:item + 4] == bytes.fromhex("feff00e0")
for length_at in (sq + 8, item + 4):
    length = struct.unpack_from("<I", b, length_at)[0]
    struct.pack_into("<I", b, length_at, length - 1)
open(path, "wb").write(bytes(b))
PY
# Compressed copies, as dcmcrle and dcmcjpeg make them by default (lossless, first-order
# prediction, a 16-bit stream for samples deeper than 8 bits).
for name in palette8 palette16_idx16; do
  dcmcrle $name.dcm ${name}_rle.dcm
done
for name in palette8 palette16_idx16 xa10_overlay xa12_high_bits deep12s_unextended xa12_high_bit15_window \
            mono1_12u_window; do
  dcmcjpeg $name.dcm ${name}_lossless.dcm
done
# The recordings of tables that their data do not hold, and of VOI LUTs that cannot be
# used, are also inputs of the DICOM reader's fuzz target.
for name in palette_short_data palette_zero_entries palette_first_past palette12 palette_no_blue \
            palette_segmented voi_lut_short_data modality_lut_short_data voi_lut_first_past rgb_modality_lut8 \
            voi_lut_bits0 voi_lut_bits17 voi_lut_no_data voi_lut_one_byte voi_lut_65536_stated voi_lut_two_values; do
  cp $name.dcm ../../../dicom/fuzz/corpus/$name.dcm
done
