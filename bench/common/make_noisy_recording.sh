#!/usr/bin/env bash
# Makes the benchmarks' long input at run time: a 704x576 QFR (0x1801)
# recording of ffmpeg's testsrc2 with sensor noise (noise=alls=10:allf=t),
# coded by kzenc and wrapped by kzrec, with A-law sound (speech from
# espeak-ng when it is installed, else a 440 Hz tone), and its MPEG-4 Part 2
# twin: the stream kzenc --m4v writes from the same coding decisions (as
# decode_bench gets it from the encoder), for ffmpeg to decode.
#
#   bench/common/make_noisy_recording.sh DIR [--minutes N] [--quantiser Q]
#                                            [--threads N] [--build BUILD_DIR]
#
# DIR gets:
#   noisy.qfr   the recording (N minutes, default 10; 25 pictures a second,
#               an I picture every 25, quantiser Q, default 5)
#   noisy.kz    the coded frames alone, one after another (kzenc's output,
#               for the standalone decoder)
#   noisy.m4v   the MPEG-4 Part 2 twin of the same pictures
#   sound.wav   the sound before A-law (mono, 16-bit, 8000 Hz)
# kzenc and kzrec come from BUILD_DIR (default: build/native, else
# build/bench, of this checkout); ffmpeg must be on PATH. kzenc codes groups
# of pictures on --threads encoders (default: every core); the frames are
# the same bytes as one encoder's. It prints what each step took.
set -euo pipefail

usage() { sed -n '9,11p' "$0" >&2; exit 2; }
[ $# -ge 1 ] || usage
dir=$1
shift
minutes=10 quantiser=5 threads=$(nproc) build=""
while [ $# -gt 0 ]; do
  case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --quantiser) quantiser=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) usage ;;
  esac
done
case $minutes in '' | *[!0-9]*) echo "make_noisy_recording: --minutes takes whole minutes" >&2; exit 2 ;; esac
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "$build" ]; then
  for b in "$root/build/native" "$root/build/bench"; do
    [ -x "$b/tools/encoder/kzenc" ] && [ -x "$b/tools/recwriter/kzrec" ] && { build=$b; break; }
  done
fi
kzenc=$build/tools/encoder/kzenc
kzrec=$build/tools/recwriter/kzrec
for tool in "$kzenc" "$kzrec"; do
  [ -x "$tool" ] || { echo "make_noisy_recording: no $tool (build the tools, or give --build)" >&2; exit 1; }
done
command -v ffmpeg >/dev/null || { echo "make_noisy_recording: ffmpeg is not on PATH" >&2; exit 1; }
mkdir -p "$dir"

frames=$((minutes * 60 * 25))
seconds=$((minutes * 60))
now() { date +%s.%N; }
took() { awk -v a="$2" -v b="$(now)" -v w="$1" 'BEGIN { printf "%-36s %6.1f s\n", w, b - a }'; }

# Pictures: ffmpeg makes them, kzenc codes them as they arrive.
t=$(now)
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=704x576:rate=25,noise=alls=10:allf=t" -frames:v "$frames" \
  -f yuv4mpegpipe - |
  "$kzenc" -q "$quantiser" -g 25 --threads "$threads" --m4v "$dir/noisy.m4v" - "$dir/noisy.kz"
took "testsrc2 + noise, kzenc ($threads threads)" "$t"

# Sound for the whole length.
t=$(now)
if command -v espeak-ng >/dev/null; then
  espeak-ng -w "$dir/speech.wav" \
    "Camera one, main gate. A grey van stops at the barrier, the driver shows a pass, the barrier rises." >/dev/null
  ffmpeg -nostdin -v error -y -stream_loop -1 -i "$dir/speech.wav" -t "$seconds" -ac 1 -ar 8000 -c:a pcm_s16le \
    "$dir/sound.wav"
  rm -f "$dir/speech.wav"
  what="speech (espeak-ng)"
else
  ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=$seconds" -ac 1 \
    -c:a pcm_s16le "$dir/sound.wav"
  what="a 440 Hz tone"
fi
took "sound: $what" "$t"

# The recording: the frames with their key flags, the sound in A-law chunks.
t=$(now)
"$kzrec" write qfr1801-file "$dir/noisy.qfr" --frames-file "$dir/noisy.kz" --width 704 --height 576 \
  --sound-wav "$dir/sound.wav"
took "kzrec (QFR 0x1801)" "$t"

ls -l "$dir/noisy.qfr" "$dir/noisy.kz" "$dir/noisy.m4v" "$dir/sound.wav"
