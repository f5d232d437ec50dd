# Sourced by test-all.sh: what the suites need around them (a display, a
# sound device, wine), and which suites run in which sanitizer stage.

# Suites left out under the sanitizers (pacing measures wall-clock time,
# which instrumented code cannot keep) and the ones TSan runs.
# The GStreamer suites (Gst*) run under ASan+UBSan, the plugin loaded by
# their own instrumented program; TSan leaves them out: it does not see
# GLib's futex locks.
KZ_SANITIZE_EXCLUDE='Pacing'
KZ_TSAN_INCLUDE='.'
KZ_TSAN_EXCLUDE='Pacing|Gst'
declare -A KZ_FUZZ_SECONDS=([decoder]=60 [pipeline]=60)
KZ_FUZZ_DEFAULT_SECONDS=30
# Seconds one input may take. A pipeline input plays in real time and may
# declare 4080x4080 pictures: 0.3 s natively, 0.7 s in the fuzz build on a
# quiet machine (the whole-picture loops are out of its coverage
# instrumentation, fuzz/coverage_ignore.txt); the rest is for a loaded one.
declare -A KZ_FUZZ_TIMEOUT=([pipeline]=60)
KZ_FUZZ_DEFAULT_TIMEOUT=10

# A virtual X screen for window and screenshot tests, unless one is given.
# Xvfb picks a free display number itself (-displayfd) and reports it, so
# runs side by side on one machine never collide or run without a screen.
KZ_XVFB_PID=""
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  KZ_XVFB_FD_FILE=$(mktemp)
  # Every display surface has a connection of its own: room for many.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -maxclients 2048 3>"$KZ_XVFB_FD_FILE" >/dev/null 2>&1 &
  KZ_XVFB_PID=$!
  for _ in $(seq 100); do [ -s "$KZ_XVFB_FD_FILE" ] && break; sleep 0.1; done
  n=$(head -1 "$KZ_XVFB_FD_FILE" | tr -dc 0-9)
  rm -f "$KZ_XVFB_FD_FILE"
  if [ -n "$n" ]; then
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  else
    kill "$KZ_XVFB_PID" 2>/dev/null
    KZ_XVFB_PID=""
  fi
fi

# Sound: a private ALSA configuration whose default device discards the data,
# so wave-out opens on machines without a sound card (wine's too).
KZ_ALSA_DIR=$(mktemp -d)
cat >"$KZ_ALSA_DIR/asoundrc" <<'ALSA'
pcm.!default { type null }
ctl.!default { type hw card 0 }
ALSA
export ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$KZ_ALSA_DIR/asoundrc"
# alsa.conf reads ~/.asoundrc itself; the list above adds ours after it.

wine_prepare() {
  export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-kzplaysdk}"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  [ -d "$WINEPREFIX" ] || timeout 300 wineboot -i >/dev/null 2>&1 || true
}

test_env_cleanup() {
  [ -n "$KZ_XVFB_PID" ] && kill "$KZ_XVFB_PID" 2>/dev/null
  rm -rf "$KZ_ALSA_DIR"
}
