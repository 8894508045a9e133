#!/usr/bin/env bash
# The command-line tools tell a file they cannot read as the windows do: the file's name
# and what is wrong with it, the reader's own text on a detail line, exit status 1.
# Usage: failure_texts_test.sh DICOM_DUMP [FRAME_EXTRACT]
set -u
dump="$1"
extract="${2:-}"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
failures=0

# Small DICOM files, explicit VR little endian: a deflated one, a JPEG 2000 one, and
# 8 x 8 pixels that state 2^31 - 1 frames.
python3 - "$dir" <<'PY'
import struct, sys
d = sys.argv[1]
def el(g, e, vr, v):
    if len(v) % 2: v += b"\0" if vr in ("UI", "OB") else b" "
    if vr == "OB":
        return struct.pack("<HH", g, e) + vr.encode() + b"\0\0" + struct.pack("<I", len(v)) + v
    return struct.pack("<HH", g, e) + vr.encode() + struct.pack("<H", len(v)) + v
def dicom(syntax, body):
    return b"\0" * 128 + b"DICM" + el(2, 0x10, "UI", syntax.encode()) + body
grey = (el(0x28, 2, "US", struct.pack("<H", 1)) + el(0x28, 4, "CS", b"MONOCHROME2")
        + el(0x28, 8, "IS", b"2147483647") + el(0x28, 0x10, "US", struct.pack("<H", 8))
        + el(0x28, 0x11, "US", struct.pack("<H", 8)) + el(0x28, 0x100, "US", struct.pack("<H", 8))
        + el(0x28, 0x101, "US", struct.pack("<H", 8)) + el(0x28, 0x102, "US", struct.pack("<H", 7))
        + el(0x7FE0, 0x10, "OB", bytes(64)))
open(f"{d}/deflated.dcm", "wb").write(dicom("1.2.840.10008.1.2.1.99",
    bytes.fromhex("63606060f8ff9f81c1c8d8c4d2cadecd")))
open(f"{d}/j2k.dcm", "wb").write(dicom("1.2.840.10008.1.2.4.90", grey))
open(f"{d}/hostile.dcm", "wb").write(dicom("1.2.840.10008.1.2.1", grey))
PY

# expect NAME STATUS TEXT COMMAND...: the command exits with STATUS and prints TEXT on stderr.
expect() {
  local name="$1" status="$2" text="$3"
  shift 3
  local got rc
  got="$("$@" 2>&1 >/dev/null)"
  rc=$?
  if [ "$rc" != "$status" ] || [ "$got" != "$text" ]; then
    printf 'FAILED %s: exit %s (wanted %s)\n--- got\n%s\n--- wanted\n%s\n' "$name" "$rc" "$status" "$got" "$text"
    failures=$((failures + 1))
  else
    echo "ok $name"
  fi
}

expect "dicom-dump, deflate" 1 'The file "deflated.dcm" uses a compression this workstation does not read (deflate).
Detail: transfer syntax 1.2.840.10008.1.2.1.99 (Attempt to read past the end of the file)' \
  "$dump" "$dir/deflated.dcm"
expect "dicom-dump, missing file" 1 'The file "missing.dcm" cannot be found.
Detail: stream::openFile failure' "$dump" "$dir/missing.dcm"
if [ -n "$extract" ]; then
  mkdir -p "$dir/out"
  expect "frame-extract, JPEG 2000" 1 'The file "j2k.dcm" uses a compression this workstation does not read (JPEG 2000).
Detail: transfer syntax 1.2.840.10008.1.2.4.90' "$extract" "$dir/j2k.dcm" "$dir/out"
  expect "frame-extract, 2^31 - 1 frames" 1 'The file "hostile.dcm" cannot be imported: The number of frames (0028,0008) of the file states 2147483647 frames, but its pixel data of 64 bytes hold 1 frame' \
    "$extract" "$dir/hostile.dcm" "$dir/out"
  [ -z "$(ls -A "$dir/out")" ] || { echo "FAILED: frame-extract wrote frames of a refused file"; failures=$((failures + 1)); }

  # A file of 2^20 + 1 empty sequence items (8 MB) is refused as it is read, with that said.
  python3 - "$dir/items.dcm" <<'PY'
import struct, sys
syntax = b"1.2.840.10008.1.2.1\0"
items = struct.pack("<HHI", 0xFFFE, 0xE000, 0) * (2**20 + 1)
open(sys.argv[1], "wb").write(b"\0" * 128 + b"DICM" + struct.pack("<HH", 2, 0x10) + b"UI" + struct.pack("<H", 20)
    + syntax + struct.pack("<HH", 8, 0x1115) + b"SQ\0\0" + struct.pack("<I", 0xFFFFFFFF) + items
    + struct.pack("<HHI", 0xFFFE, 0xE0DD, 0))
PY
  expect "frame-extract, more sequence items than it reads" 1 'The file "items.dcm" holds more sequence items than this workstation reads.
Detail: The file holds more than 1048576 sequence items (the one past them is in the tag (0008,1115))' \
    "$extract" "$dir/items.dcm" "$dir/out"
  [ -z "$(ls -A "$dir/out")" ] || { echo "FAILED: frame-extract wrote frames of a refused file"; failures=$((failures + 1)); }

  # Three JPEG frames over four fragments, frame 1 cut where a thumbnail in its comment
  # segment begins (so that fragment begins FF D8 too): every frame is extracted. Stating 5
  # or 4 frames, no split fits: refused, naming the 3 frames the fragments hold (stating 4,
  # the fragments were taken one per frame and the complete file was called incomplete).
  # So are three frames each cut in two stating 6, whether cut in the entropy-coded data
  # (called "not a DICOM file") or in the quantization table (called incomplete).
  python3 - "$(dirname "$0")/../../data/dicom/fragments/thumbnail_split.dcm" "$dir" <<'PY'
import sys
src, d = sys.argv[1:3]
data = open(src, "rb").read()
three = b"\x28\x00\x08\x00IS\x02\x003 "
assert data.count(three) == 1
for frames in (b"3 ", b"4 ", b"5 "):
    open(f"{d}/cut{frames.decode().strip()}.dcm", "wb").write(data.replace(three, three[:8] + frames))
PY
  mkdir -p "$dir/cut"
  got="$("$extract" "$dir/cut3.dcm" "$dir/cut" 2>&1)"
  rc=$?
  files="$(cd "$dir/cut" && echo *)"
  if [ "$rc" != 0 ] || [ "$got" != 3 ] || [ "$files" != "frame.0.jpg frame.1.jpg frame.2.jpg" ]; then
    printf 'FAILED frame-extract, a frame cut inside a segment: exit %s, printed %s, wrote %s\n' "$rc" "$got" "$files"
    failures=$((failures + 1))
  else
    echo "ok frame-extract, a frame cut inside a segment"
  fi
  expect "frame-extract, no split fits" 1 'The file "cut5.dcm" cannot be imported: The number of frames (0028,0008) of the file states 5 frames, but the 4 fragments of its pixel data cannot be split into 5 frames: they hold 3 frames' \
    "$extract" "$dir/cut5.dcm" "$dir/out"
  [ -z "$(ls -A "$dir/out")" ] || { echo "FAILED: frame-extract wrote frames of a refused file"; failures=$((failures + 1)); }
  expect "frame-extract, as many fragments as frames stated, one frame over two" 1 'The file "cut4.dcm" cannot be imported: The number of frames (0028,0008) of the file states 4 frames, but the 4 fragments of its pixel data cannot be split into 4 frames: they hold 3 frames' \
    "$extract" "$dir/cut4.dcm" "$dir/out"
  [ -z "$(ls -A "$dir/out")" ] || { echo "FAILED: frame-extract wrote frames of a refused file"; failures=$((failures + 1)); }
  for split in split_in_scan split_in_header; do
    expect "frame-extract, 3 frames each in two fragments stating 6 ($split)" 1 "The file \"$split.dcm\" cannot be imported: The number of frames (0028,0008) of the file states 6 frames, but the 6 fragments of its pixel data cannot be split into 6 frames: they hold 3 frames" \
      "$extract" "$(dirname "$0")/../../data/dicom/fragments/$split.dcm" "$dir/out"
    [ -z "$(ls -A "$dir/out")" ] || { echo "FAILED: frame-extract wrote frames of a refused file"; failures=$((failures + 1)); }
  done

  data="$(dirname "$0")/../../data/import/dicom"
  # A VOI LUT that cannot be used is skipped, said as the other warnings are, and the
  # frames are written; High Bit 8 of 8 bits allocated is refused as the high bit of 31
  # is, before any frame.
  mkdir -p "$dir/voi"
  expect "frame-extract, a VOI LUT it skips" 0 'The VOI LUT of the file cannot be read: its entries are of 17 bits, where 1 to 16 are read. The frames are extracted as without it, over the range that their 12 bits stored allow.' \
    "$extract" "$data/voi_lut_bits17.dcm" "$dir/voi"
  [ "$(cd "$dir/voi" && echo *)" = "frame.0.jpg frame.1.jpg" ] || { echo "FAILED: frame-extract did not write the frames of a VOI LUT it skips"; failures=$((failures + 1)); }
  python3 - "$dir/hostile.dcm" "$dir/high_bit8.dcm" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
high = b"\x28\x00\x02\x01US\x02\x00"
frames = b"\x28\x00\x08\x00IS\x0a\x002147483647"
assert data.count(high + b"\x07\x00") == 1 and data.count(frames) == 1
open(sys.argv[2], "wb").write(data.replace(high + b"\x07\x00", high + b"\x08\x00").replace(frames, frames[:6] + b"\x02\x001 "))
PY
  expect "frame-extract, high bit 8 of 8 bits allocated" 1 'The file "high_bit8.dcm" is damaged.
Detail: The bits allocated, stored or the high bit are not valid' "$extract" "$dir/high_bit8.dcm" "$dir/out"
  [ -z "$(ls -A "$dir/out")" ] || { echo "FAILED: frame-extract wrote frames of a refused file"; failures=$((failures + 1)); }

  # Over an earlier extraction, beside a file of the user's: a run that fails (its frame 2
  # cannot be decoded; a folder where frame 2 goes) leaves the folder as it was, byte for
  # byte and without a temporary; a run that ends replaces the earlier frames. On the
  # pool of threads and, bound to one core, in order.
  python3 - "$data/grey8_jpeg_baseline.dcm" "$dir/frame2.dcm" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
frame = data.find(b"\xff\xd8\xff")
for _ in range(2):
    frame = data.find(b"\xff\xd8\xff", frame + 3)
scan = data.find(b"\xff\xda", frame)
assert frame > 0 and scan > frame
open(sys.argv[2], "wb").write(data[:scan] + b"\xff\xd9" + data[scan + 2:])
PY
  listing() { (cd "$1" && find . -mindepth 1 | LC_ALL=C sort | while read -r f; do
    if [ -d "$f" ]; then echo "$f/"; else echo "$f $(sha256sum < "$f")"; fi; done); }
  mkdir -p "$dir/fresh"
  "$extract" "$data/grey8_jpeg_baseline.dcm" "$dir/fresh" > /dev/null
  for run in pool one; do
    wrap=()
    [ "$run" = one ] && wrap=(taskset -c 0)
    for case in undecodable folder; do
      kept="$dir/kept-$run-$case"
      mkdir -p "$kept"
      "$extract" "$data/grey8_smooth.dcm" "$kept" > /dev/null
      echo "the user's own file" > "$kept/notes.txt"
      if [ "$case" = undecodable ]; then
        recording="$dir/frame2.dcm"
        text='The file "frame2.dcm" is damaged.
Detail: The JPEG stream holds no scan data'
      else
        rm "$kept/frame.2.jpg" && mkdir "$kept/frame.2.jpg"
        recording="$data/grey8_jpeg_baseline.dcm"
        text="The frame file $kept/frame.2.jpg cannot be written: Is a directory"
      fi
      before="$(listing "$kept")"
      expect "frame-extract over an earlier extraction ($run, $case)" 1 "$text" "${wrap[@]}" "$extract" "$recording" "$kept"
      if [ "$(listing "$kept")" != "$before" ]; then
        printf 'FAILED frame-extract, a failed run changed the folder (%s, %s)\n--- got\n%s\n--- wanted\n%s\n' \
          "$run" "$case" "$(listing "$kept")" "$before"
        failures=$((failures + 1))
      fi
    done
    kept="$dir/kept-$run-undecodable"
    got="$("${wrap[@]}" "$extract" "$data/grey8_jpeg_baseline.dcm" "$kept" 2>&1)"
    want="$(listing "$dir/fresh")
./notes.txt $(echo "the user's own file" | sha256sum)"
    if [ "$got" != 3 ] || [ "$(listing "$kept")" != "$want" ]; then
      printf 'FAILED frame-extract over an earlier extraction (%s): printed %s\n--- got\n%s\n--- wanted\n%s\n' \
        "$run" "$got" "$(listing "$kept")" "$want"
      failures=$((failures + 1))
    else
      echo "ok frame-extract replaces an earlier extraction ($run)"
    fi
  done
else
  echo "frame-extract is not built (no benchmarks): its cases are left out"
fi
[ "$failures" = 0 ]
