#!/usr/bin/env bash
# Every GStreamer element the READMEs' pipelines use exists, and comes from a
# package scripts/install-deps.sh installs (or from this tree's plugin, which
# GST_PLUGIN_PATH names). Under CI=true a missing one fails, naming the
# package that brings it; elsewhere it is reported only.
# Usage: scripts/check-gst-examples.sh [README...]   (default: README.md gst/README.md)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
readmes=("$@")
[ ${#readmes[@]} -gt 0 ] || readmes=("$root/README.md" "$root/gst/README.md")

# Which Debian package brings an element.
declare -A package=(
  [filesrc]=libgstreamer1.0-0 [fdsrc]=libgstreamer1.0-0 [filesink]=libgstreamer1.0-0 [queue]=libgstreamer1.0-0
  [multiqueue]=libgstreamer1.0-0 [fakesink]=libgstreamer1.0-0
  [videoconvert]=gstreamer1.0-plugins-base [audioconvert]=gstreamer1.0-plugins-base
  [audioresample]=gstreamer1.0-plugins-base [decodebin]=gstreamer1.0-plugins-base
  [videotestsrc]=gstreamer1.0-plugins-base
  [alawdec]=gstreamer1.0-plugins-good [wavenc]=gstreamer1.0-plugins-good [mp4mux]=gstreamer1.0-plugins-good
  [qtmux]=gstreamer1.0-plugins-good [autovideosink]=gstreamer1.0-plugins-good
  [autoaudiosink]=gstreamer1.0-plugins-good
  [x264enc]=gstreamer1.0-plugins-ugly
  [avenc_aac]=gstreamer1.0-libav [avenc_mpeg4]=gstreamer1.0-libav
  [kzdemux]="this tree's plugin" [kzvideodec]="this tree's plugin" [kzg722dec]="this tree's plugin"
)

# The element names of the pipelines: in each gst-launch-1.0 line (with its
# continuation lines) of a fenced block, the first word of every part
# between "!" that is not a pad reference (name.pad) or a property.
elements() {
  awk '/^```/ { fenced = !fenced; next }
       fenced { line = line $0; if (sub(/\\$/, "", line)) next; if (line ~ /gst-launch-1\.0/) print line; line = "" }' "$@" |
    sed -E 's/.*gst-launch-1\.0( -[a-z]+)*//' | tr '!' '\n' |
    awk '{ for (i = 1; i <= NF; i++) if ($i !~ /=/ && $i !~ /\./) { print $i; break } }' | sort -u
}

deps=$(cat "$root/scripts/install-deps.sh")
missing=0
for e in $(elements "${readmes[@]}"); do
  p=${package[$e]:-}
  if [ -z "$p" ]; then
    echo "check-gst-examples: $e: no package known to bring it (add it to the table in $0)"
    missing=$((missing + 1))
    continue
  fi
  if [ "$p" != "this tree's plugin" ] && [ "$p" != libgstreamer1.0-0 ] && ! grep -qw -- "$p" <<<"$deps"; then
    echo "check-gst-examples: $e comes from $p, which scripts/install-deps.sh does not install"
    missing=$((missing + 1))
  fi
  if ! gst-inspect-1.0 --exists "$e"; then
    echo "check-gst-examples: $e: no such element here (install $p)"
    missing=$((missing + 1))
  fi
done
echo "check-gst-examples: $(elements "${readmes[@]}" | wc -l) elements, $missing missing"
[ "$missing" -eq 0 ] || [ "${CI:-}" != true ]
