#!/usr/bin/env bash
# Reading a single-frame JPEG recording whose pixel data are cut into very many
# fragments: frame-extract against DCMTK's dcmdjpeg, on the same files, each run as a
# whole process; prints the median wall time and peak resident memory of each, and
# their ratios. Both read the file and decode its one frame (frame-extract also writes
# it as a JPEG frame file, dcmdjpeg as an uncompressed DICOM file); every frame
# frame-extract writes is checked against dcmdjpeg's decode.
#   1. a 512 x 512 frame (cjpeg, quality 95) cut into 2-byte fragments (about 1 MB,
#      some 100,000 fragments);
#   2. the same frame whole, followed by 300,000 fragments of 4 bytes (3.6 MB).
# Runs alternate, REPS of each.
# Usage: bench/fragments_ratios.sh [BUILD_DIR] [REPS]  (default build/release, 5;
# frame-extract is built with -DKESTROVA_BENCH=ON; needs cjpeg, djpeg, dcmdjpeg,
# /usr/bin/time and python3).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
reps="${2:-5}"
extract="$build/bin/frame-extract"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import math, random, struct, subprocess, sys
work = sys.argv[1]
rng = random.Random(7)
image = bytes(max(0, min(255, int(110 + 80 * math.sin(0.02 * x) * math.cos(0.015 * y) + rng.gauss(0, 25))))
              for y in range(512) for x in range(512))
with open(f"{work}/frame.pgm", "wb") as f:
    f.write(b"P5 512 512 255\n" + image)
jpeg = subprocess.run(["cjpeg", "-quality", "95", "-grayscale", f"{work}/frame.pgm"],
                      check=True, capture_output=True).stdout
if len(jpeg) % 2:
    jpeg += b"\0"
open(f"{work}/jpeg", "wb").write(jpeg)

def element(group, tag, vr, value):
    if vr in (b"OB", b"OW", b"SQ", b"UN", b"UT"):
        return struct.pack("<HH", group, tag) + vr + b"\0\0" + struct.pack("<I", len(value)) + value
    return struct.pack("<HH", group, tag) + vr + struct.pack("<H", len(value)) + value

def text(value):
    value = value.encode()
    return value + (b" " if len(value) % 2 else b"")

def uid(value):
    value = value.encode()
    return value + (b"\0" if len(value) % 2 else b"")

def dicom(path, fragments):
    syntax = uid("1.2.840.10008.1.2.4.50")
    sop = uid("1.2.840.10008.5.1.4.1.1.7")
    instance = uid("1.2.826.0.1.3680043.2.1143.7")
    meta = (element(0x0002, 0x0001, b"OB", b"\0\1") + element(0x0002, 0x0002, b"UI", sop) +
            element(0x0002, 0x0003, b"UI", instance) + element(0x0002, 0x0010, b"UI", syntax))
    body = (element(0x0008, 0x0016, b"UI", sop) + element(0x0008, 0x0018, b"UI", instance) +
            element(0x0008, 0x0060, b"CS", text("OT")) +
            element(0x0028, 0x0002, b"US", struct.pack("<H", 1)) +
            element(0x0028, 0x0004, b"CS", text("MONOCHROME2")) +
            element(0x0028, 0x0008, b"IS", text("1")) +
            element(0x0028, 0x0010, b"US", struct.pack("<H", 512)) +
            element(0x0028, 0x0011, b"US", struct.pack("<H", 512)) +
            element(0x0028, 0x0100, b"US", struct.pack("<H", 8)) +
            element(0x0028, 0x0101, b"US", struct.pack("<H", 8)) +
            element(0x0028, 0x0102, b"US", struct.pack("<H", 7)) +
            element(0x0028, 0x0103, b"US", struct.pack("<H", 0)))
    items = [struct.pack("<HHI", 0xFFFE, 0xE000, 0)]
    items += [struct.pack("<HHI", 0xFFFE, 0xE000, len(f)) + f for f in fragments]
    pixels = (struct.pack("<HH", 0x7FE0, 0x0010) + b"OB\0\0" + struct.pack("<I", 0xFFFFFFFF) + b"".join(items) +
              struct.pack("<HHI", 0xFFFE, 0xE0DD, 0))
    with open(path, "wb") as f:
        f.write(b"\0" * 128 + b"DICM" + element(0x0002, 0x0000, b"UL", struct.pack("<I", len(meta))) + meta +
                body + pixels)

dicom(f"{work}/two_byte.dcm", [jpeg[i:i + 2] for i in range(0, len(jpeg), 2)])
dicom(f"{work}/four_byte_tail.dcm", [jpeg] + [b"\0\0\0\0"] * 300000)
PY

# One run: "seconds peak_kB" of the command (its output thrown away), or "failed".
measure() {
  if /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null 2>&1; then
    cat "$work/time"
  else
    echo failed
  fi
}

djpeg -pnm "$work/jpeg" > "$work/source.pgm"
ok=1
for case in two_byte four_byte_tail; do
  file="$work/$case.dcm"
  : > "$work/ours" ; : > "$work/theirs"
  for ((r = 0; r < reps; ++r)); do
    rm -rf "$work/out" && mkdir "$work/out"
    if ((r % 2 == 0)); then
      measure "$extract" "$file" "$work/out" >> "$work/ours"
      measure dcmdjpeg "$file" "$work/back.dcm" >> "$work/theirs"
    else
      measure dcmdjpeg "$file" "$work/back.dcm" >> "$work/theirs"
      measure "$extract" "$file" "$work/out" >> "$work/ours"
    fi
  done
  # The frame written against the stored frame's decode by djpeg (frame-extract writes
  # it as JPEG again, so the two are close, not equal).
  python3 - "$work" "$case" "$(stat -c %s "$file")" <<'PY' || ok=0
import math, os, statistics, subprocess, sys
work, case, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
def read(name):
    rows = [line.split() for line in open(f"{work}/{name}") if line.strip()]
    if not rows or any(r[0] == "failed" for r in rows):
        return None
    return statistics.median(float(r[0]) for r in rows), statistics.median(float(r[1]) for r in rows) / 1024
ours, theirs = read("ours"), read("theirs")
print(f"{case}: {size / 1e6:.2f} MB file")
if ours is None:
    print("  frame-extract  FAILED")
    sys.exit(1)
print(f"  frame-extract  {ours[0]:7.2f} s  {ours[1]:8.1f} MB peak")
if theirs is None:
    print("  dcmdjpeg       cannot read this file")
else:
    print(f"  dcmdjpeg       {theirs[0]:7.2f} s  {theirs[1]:8.1f} MB peak")
    print(f"  ratio (ours / dcmdjpeg): time {ours[0] / max(theirs[0], 0.01):.2f}, memory {ours[1] / theirs[1]:.2f}")
source = open(f"{work}/source.pgm", "rb").read()[-512 * 512:]
written = subprocess.run(["djpeg", "-pnm", f"{work}/out/frame.0.jpg"], check=True, capture_output=True).stdout
written = written[-512 * 512:]
mse = sum((a - b) ** 2 for a, b in zip(source, written)) / len(source)
psnr = 99.0 if mse == 0 else 10 * math.log10(255 ** 2 / mse)
print(f"  frame written vs the stored frame: PSNR {psnr:.1f} dB")
sys.exit(0 if psnr >= 30 else 1)
PY
done
[ "$ok" = 1 ]
