#!/usr/bin/env bash
# Extracts DICOM recordings with two frame-extract programs (say, one built before a change
# and one after it), each into a folder of its own, and compares their frame files byte
# for byte. Prints one line per recording:
#   identical, N frames
#   K of N frames differ (their numbers), with the mean absolute grey difference of each
#     (the frames decoded by djpeg; a grey frame set against a colour one as three equal
#     channels, and said so)
#   refused by both (the message, or both messages when they differ), or by one of them
#   a different number of frames, a run ended by a signal, warnings that differ
# then the number of recordings of each outcome. Exits 0 when every recording is identical
# or refused alike by both, 1 otherwise.
# Usage: bench/compare_frames.sh [--keep DIR] OLD_FRAME_EXTRACT NEW_FRAME_EXTRACT [FILE.dcm | FOLDER]...
# (default: every .dcm under tests/data and the DICOM reader's fuzz corpus; a folder stands
# for every .dcm under it; --keep leaves the frames in DIR/old/<n> and DIR/new/<n>, n
# numbering the recordings as listed). Needs djpeg and python3.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
keep=""
if [ "${1:-}" = "--keep" ]; then
  keep="$2"
  shift 2
fi
if [ $# -lt 2 ]; then
  sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
fi
old="$1"
new="$2"
shift 2
for program in "$old" "$new"; do
  [ -x "$program" ] || { echo "not a program: $program" >&2; exit 2; }
done
[ $# -gt 0 ] || set -- "$root/tests/data" "$root/tests/dicom/fuzz/corpus"

if [ -n "$keep" ]; then
  work="$keep"
  mkdir -p "$work"
else
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi

files=()
for arg in "$@"; do
  if [ -d "$arg" ]; then
    while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$arg" -type f -name '*.dcm' -print0 | sort -z)
  else
    files+=("$arg")
  fi
done

# Mean absolute difference of two netpbm images (PGM or PPM) of one size, per sample.
difference() {
  python3 - "$1" "$2" <<'PY'
import sys
def read(path):
    data = open(path, "rb").read()
    fields, i = [], 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b"#":
            i = data.index(b"\n", i)
            continue
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    channels = 3 if fields[0] == b"P6" else 1
    return int(fields[1]), int(fields[2]), channels, data[i + 1:]
a, b = read(sys.argv[1]), read(sys.argv[2])
if a[:2] != b[:2]:
    print(f"{a[0]}x{a[1]} against {b[0]}x{b[1]}")
    sys.exit()
channels = max(a[2], b[2])
spread = lambda img: img[3] if img[2] == channels else bytes(v for v in img[3] for _ in range(channels))
x, y = spread(a), spread(b)
note = "" if a[2] == b[2] else f" ({'grey' if a[2] == 1 else 'colour'} -> {'grey' if b[2] == 1 else 'colour'})"
print(f"{sum(abs(p - q) for p, q in zip(x, y)) / len(x):.1f}{note}")
PY
}

# Runs one program on one recording into its folder; sets rc, out and err.
run() {
  rm -rf "$3"
  mkdir -p "$3"
  out="$("$1" "$2" "$3" 2>"$3.err")"
  rc=$?
  err="$(tr '\n' ' ' < "$3.err" | sed 's/ *$//')"
  rm -f "$3.err"
}

count() { if [ "$1" = 1 ]; then echo "1 frame"; else echo "$1 frames"; fi; }

identical=0 differ=0 refused=0 other=0
n=0
for file in "${files[@]}"; do
  n=$((n + 1))
  run "$old" "$file" "$work/old/$n"
  oldRc=$rc oldOut=$out oldErr=$err
  run "$new" "$file" "$work/new/$n"
  newRc=$rc newOut=$out newErr=$err
  label="${file#"$root"/}"
  if [ "$oldRc" -gt 128 ] || [ "$newRc" -gt 128 ]; then
    echo "$label: ended by a signal: old exit $oldRc, new exit $newRc; old: $oldErr; new: $newErr"
    other=$((other + 1))
  elif [ "$oldRc" -ne 0 ] && [ "$newRc" -ne 0 ]; then
    if [ "$oldErr" = "$newErr" ]; then
      echo "$label: refused by both: $oldErr"
      refused=$((refused + 1))
    else
      echo "$label: refused by both, differently: old: $oldErr; new: $newErr"
      other=$((other + 1))
    fi
  elif [ "$oldRc" -ne 0 ]; then
    echo "$label: refused by the old one only: $oldErr (the new one writes $(count "$newOut"))"
    other=$((other + 1))
  elif [ "$newRc" -ne 0 ]; then
    echo "$label: refused by the new one only: $newErr (the old one writes $(count "$oldOut"))"
    other=$((other + 1))
  elif [ "$oldOut" != "$newOut" ]; then
    echo "$label: $(count "$oldOut") before, $newOut after"
    other=$((other + 1))
  else
    changed=() means=()
    for ((i = 0; i < newOut; i++)); do
      a="$work/old/$n/frame.$i.jpg" b="$work/new/$n/frame.$i.jpg"
      if ! cmp -s "$a" "$b"; then
        changed+=("$i")
        if djpeg -pnm -outfile "$work/a.pnm" "$a" 2>/dev/null && djpeg -pnm -outfile "$work/b.pnm" "$b" 2>/dev/null; then
          means+=("$(difference "$work/a.pnm" "$work/b.pnm")")
        else
          means+=("not decoded")
        fi
      fi
    done
    warnings=""
    [ "$oldErr" = "$newErr" ] || warnings="; warnings: old: ${oldErr:-none}; new: ${newErr:-none}"
    if [ ${#changed[@]} -eq 0 ]; then
      echo "$label: identical, $(count "$newOut")$warnings"
      if [ -z "$warnings" ]; then identical=$((identical + 1)); else other=$((other + 1)); fi
    else
      shown=$(IFS=' '; echo "${changed[*]:0:10}")
      [ ${#changed[@]} -le 10 ] || shown="$shown ..."
      listed=$(printf '%s, ' "${means[@]:0:10}")
      echo "$label: ${#changed[@]} of $newOut frames differ ($shown); mean absolute grey difference ${listed%, }$warnings"
      differ=$((differ + 1))
    fi
  fi
done
rm -f "$work/a.pnm" "$work/b.pnm"
echo "$n recordings: $identical identical, $differ with frames that differ, $refused refused by both alike, $other otherwise different"
[ $((differ + other)) -eq 0 ]
