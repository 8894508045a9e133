#!/usr/bin/env bash
# Extraction of recordings whose data sets hold very many sequence items: frame-extract
# (the summary, then the frames on all cores, then on one core with taskset -c 0)
# against DCMTK's `dcmj2pnm --all-frames +oj` (one thread) on the same files, each run
# as a whole process; prints the median wall time and peak resident memory of each, and
# their ratios. Frames written by frame-extract are checked against dcmj2pnm's (every
# fortieth, decoded by djpeg).
#   1. 2,000 frames of 64 x 64 (cjpeg, quality 95, a fragment a frame) with a per-frame
#      functional groups sequence (5200,9230) of an item a frame, each holding 48
#      sequences of one item: 98,000 items, as enhanced multi-frame files have them;
#   2. 64 such frames after a sequence of 2^20 - 1 empty items (8.6 MB), the most the
#      reader takes.
# Runs alternate, REPS of each.
# Usage: bench/many_items_ratios.sh [BUILD_DIR] [REPS]  (default build/release, 5;
# frame-extract is built with -DKESTROVA_BENCH=ON; needs cjpeg, djpeg, dcmj2pnm,
# taskset, /usr/bin/time and python3).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
reps="${2:-5}"
extract="$build/bin/frame-extract"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import random, struct, subprocess, sys
work = sys.argv[1]

def jpeg(seed):
    rng = random.Random(seed)
    image = bytes(max(0, min(255, int(100 + (x * y + seed) % 60 + rng.gauss(0, 30)))) for y in range(64) for x in range(64))
    out = subprocess.run(["cjpeg", "-quality", "95", "-grayscale"], input=b"P5 64 64 255\n" + image,
                         check=True, capture_output=True).stdout
    return out + (b"\0" if len(out) % 2 else b"")

def element(group, tag, vr, value):
    if len(value) % 2:
        value += b"\0" if vr in (b"UI", b"OB") else b" "
    if vr in (b"OB", b"OW", b"SQ", b"UN", b"UT"):
        return struct.pack("<HH", group, tag) + vr + b"\0\0" + struct.pack("<I", len(value)) + value
    return struct.pack("<HH", group, tag) + vr + struct.pack("<H", len(value)) + value

def item(body):
    return struct.pack("<HHI", 0xFFFE, 0xE000, len(body)) + body

frames = [jpeg(n) for n in range(64)]

def recording(path, count, before=b"", after=b""):
    syntax, sop, instance = b"1.2.840.10008.1.2.4.50", b"1.2.840.10008.5.1.4.1.1.12.1.1", b"1.2.826.0.1.3680043.2.1143.9"
    meta = (element(0x0002, 0x0001, b"OB", b"\0\1") + element(0x0002, 0x0002, b"UI", sop) +
            element(0x0002, 0x0003, b"UI", instance) + element(0x0002, 0x0010, b"UI", syntax))
    body = (element(0x0008, 0x0016, b"UI", sop) + element(0x0008, 0x0018, b"UI", instance) +
            element(0x0008, 0x0060, b"CS", b"XA") + before +
            element(0x0028, 0x0002, b"US", struct.pack("<H", 1)) + element(0x0028, 0x0004, b"CS", b"MONOCHROME2") +
            element(0x0028, 0x0008, b"IS", str(count).encode()) +
            element(0x0028, 0x0010, b"US", struct.pack("<H", 64)) + element(0x0028, 0x0011, b"US", struct.pack("<H", 64)) +
            element(0x0028, 0x0100, b"US", struct.pack("<H", 8)) + element(0x0028, 0x0101, b"US", struct.pack("<H", 8)) +
            element(0x0028, 0x0102, b"US", struct.pack("<H", 7)) + element(0x0028, 0x0103, b"US", struct.pack("<H", 0)) +
            after)
    pixels = (struct.pack("<HH", 0x7FE0, 0x0010) + b"OB\0\0" + struct.pack("<I", 0xFFFFFFFF) + item(b"") +
              b"".join(item(frames[n % len(frames)]) for n in range(count)) + struct.pack("<HHI", 0xFFFE, 0xE0DD, 0))
    with open(path, "wb") as f:
        f.write(b"\0" * 128 + b"DICM" + element(0x0002, 0x0000, b"UL", struct.pack("<I", len(meta))) + meta +
                body + pixels)

per_frame = b"".join(
    item(b"".join(element(0x0020, 0x9100 + k, b"SQ", item(element(0x0018, 0x9000 + k, b"FD", struct.pack("<d", n + k / 64))))
                  for k in range(48)))
    for n in range(2000))
recording(f"{work}/per_frame_items.dcm", 2000, after=element(0x5200, 0x9230, b"SQ", per_frame))
recording(f"{work}/after_empty_items.dcm", 64, before=element(0x0008, 0x1140, b"SQ", item(b"") * (2**20 - 1)))
PY

# One run: "seconds peak_kB" of the command (its output thrown away), or "failed".
measure() {
  if /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null 2>&1; then
    cat "$work/time"
  else
    echo failed
  fi
}

ok=1
for case in per_frame_items after_empty_items; do
  file="$work/$case.dcm"
  : > "$work/all.times" ; : > "$work/one.times" ; : > "$work/theirs.times"
  for ((r = 0; r < reps; ++r)); do
    runs=(all one theirs)
    ((r % 2 == 0)) || runs=(theirs one all)
    for run in "${runs[@]}"; do
      rm -rf "$work/$run" && mkdir "$work/$run"
      case $run in
        all) measure "$extract" "$file" "$work/all" >> "$work/all.times" ;;
        one) measure taskset -c 0 "$extract" "$file" "$work/one" >> "$work/one.times" ;;
        theirs) measure dcmj2pnm --all-frames +oj "$file" "$work/theirs/f" >> "$work/theirs.times" ;;
      esac
    done
  done
  python3 - "$work" "$case" "$(stat -c %s "$file")" <<'PY' || ok=0
import glob, math, os, statistics, subprocess, sys
work, case, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
def read(name):
    rows = [line.split() for line in open(f"{work}/{name}.times") if line.strip()]
    if not rows or any(r[0] == "failed" for r in rows):
        return None
    return statistics.median(float(r[0]) for r in rows), statistics.median(float(r[1]) for r in rows) / 1024
theirs = read("theirs")
print(f"{case}: {size / 1e6:.2f} MB file")
failed = False
for name, label in (("all", "frame-extract, all cores"), ("one", "frame-extract, one core ")):
    ours = read(name)
    if ours is None:
        print(f"  {label}  FAILED")
        failed = True
        continue
    ratio = f"  ratio to dcmj2pnm: time {ours[0] / max(theirs[0], 0.01):.2f}, memory {ours[1] / theirs[1]:.2f}" if theirs else ""
    print(f"  {label}  {ours[0]:7.2f} s  {ours[1]:8.1f} MB peak{ratio}")
if theirs is None:
    print("  dcmj2pnm                 cannot read this file")
else:
    print(f"  dcmj2pnm                 {theirs[0]:7.2f} s  {theirs[1]:8.1f} MB peak")
# Frames written against dcmj2pnm's of the same frames, both decoded by djpeg: each
# writes the noisy frame as JPEG again (quality 83 and 90), so the two are some 30 dB
# apart; another frame of the recording is some 12 dB away.
written = sorted(glob.glob(f"{work}/all/frame.*.jpg"), key=lambda p: int(p.split(".")[-2]))
rendered = sorted(glob.glob(f"{work}/theirs/f.*.jpg"), key=lambda p: int(p.split(".")[-2]))
if failed or not written or len(written) != len(rendered):
    print(f"  frames written {len(written)}, rendered by dcmj2pnm {len(rendered)}")
    sys.exit(1)
worst = 99.0
for ours, reference in list(zip(written, rendered))[::max(1, len(written) // 50)]:
    a = subprocess.run(["djpeg", "-pnm", ours], check=True, capture_output=True).stdout[-64 * 64:]
    b = subprocess.run(["djpeg", "-pnm", reference], check=True, capture_output=True).stdout[-64 * 64:]
    mse = sum((x - y) ** 2 for x, y in zip(a, b)) / len(a)
    worst = min(worst, 99.0 if mse == 0 else 10 * math.log10(255 ** 2 / mse))
print(f"  frames written vs dcmj2pnm's: worst PSNR {worst:.1f} dB")
sys.exit(0 if worst >= 25 else 1)
PY
done
[ "$ok" = 1 ]
