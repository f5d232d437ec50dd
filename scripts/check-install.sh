#!/usr/bin/env bash
# Builds a small application against an installed KZPlaySDK, once through
# find_package(KZPlaySDK) and once through pkg-config, and runs both.
set -euo pipefail
prefix=$1
work=$(dirname "$prefix")/app
mkdir -p "$work"
cat >"$work/app.c" <<'C'
#include <KZPlaySDK.h>
#include <stdio.h>
int main(void) {
  int32_t v = KZ_PLAY_GetSdkVersion(0);
  printf("%d\n", v);
  return v == 85262624 ? 0 : 1;
}
C
cat >"$work/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.20)
project(app C)
find_package(KZPlaySDK REQUIRED)
add_executable(app app.c)
target_link_libraries(app PRIVATE KZPlaySDK::KZPlaySDK)
CM
cmake -S "$work" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$work/build"
LD_LIBRARY_PATH="$prefix/lib" "$work/build/app"
libdir=$(find "$prefix" -name KZPlaySDK.pc -printf '%h\n' | head -1)
cc -std=c99 -Wall -Werror "$work/app.c" -o "$work/app-pc" $(PKG_CONFIG_PATH="$libdir" pkg-config --cflags --libs KZPlaySDK)
LD_LIBRARY_PATH="$prefix/lib" "$work/app-pc"
# The installed kzplay runs as it is: the library through its RUNPATH, by its
# versioned name; its manual page and bash completion are there.
env -u LD_LIBRARY_PATH "$prefix/bin/kzplay" --version
readelf -d "$prefix/bin/kzplay" | grep -E 'R(UN)?PATH.*\$ORIGIN'
soname=$(readelf -d "$prefix/lib/libKZPlaySDK.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = libKZPlaySDK.so.1 ] && [ -e "$prefix/lib/$soname" ]
ls "$prefix"/lib/libKZPlaySDK.so.1.*
# grep reads to the end: with pipefail, one that quits at its first match
# would fail the check through man's broken pipe.
if command -v help2man >/dev/null && command -v man >/dev/null; then man -l "$prefix/share/man/man1/kzplay.1" 2>/dev/null | tr -s ' ' | grep "exit codes" >/dev/null; fi
bash -c "source '$prefix/share/bash-completion/completions/kzplay'; COMP_WORDS=(kzplay export x --for); COMP_CWORD=3; _kzplay; [ \"\${COMPREPLY[*]}\" = --format ]"

# The GStreamer plugin, where GStreamer looks under the prefix: found there
# by gst-inspect (with a registry of its own, so that no cached scan of
# another plugin answers), the library through the plugin's rpath.
if pkg-config --exists gstreamer-1.0; then
  plugin=$(find "$prefix/lib" -path '*gstreamer-1.0/libgstkzplay.so' | head -1)
  [ -n "$plugin" ] || { echo "the GStreamer plugin is not installed under $prefix/lib/.../gstreamer-1.0"; exit 1; }
  env -u LD_LIBRARY_PATH GST_PLUGIN_PATH="$(dirname "$plugin")" GST_PLUGIN_SYSTEM_PATH_1_0="" \
    GST_REGISTRY="$work/gst-registry.bin" gst-inspect-1.0 kzdemux | grep -E "Filename +$plugin\$"
  # Every element the READMEs' pipelines use, the installed plugin's among them.
  GST_PLUGIN_PATH="$(dirname "$plugin")" GST_REGISTRY="$work/gst-registry-all.bin" \
    "$(dirname "$0")/check-gst-examples.sh"
fi

# The Python package: imported from the prefix, it loads the installed
# library by its SONAME through the loader path, not a build tree's. The
# order it looks in: KZPLAYSDK_LIBRARY (a choice that fails is not replaced),
# the SONAME on the loader path, a checkout's build tree last.
site="$prefix/lib/python3/dist-packages"
[ -f "$site/kzplaysdk/__init__.py" ]
probe='import kzplaysdk, kzplaysdk._lib as l, os
l.library()
print(os.path.realpath(kzplaysdk.__file__))
print(*sorted({os.path.realpath(m.split()[-1]) for m in open("/proc/self/maps") if "libKZPlaySDK.so" in m}))'
# Run outside the checkout: the current directory comes first on the path.
loaded() { (cd "$work" && env -u KZPLAYSDK_LIBRARY -u LD_LIBRARY_PATH "$@" /usr/bin/python3 -c "$probe"); }
installed_lib=$(realpath "$prefix/lib/libKZPlaySDK.so.1")
out=$(loaded PYTHONPATH="$site" LD_LIBRARY_PATH="$prefix/lib")
[ "$out" = "$(realpath "$site/kzplaysdk/__init__.py")"$'\n'"$installed_lib" ] || { echo "python loaded: $out"; exit 1; }
mkdir -p "$work/chosen"
cp "$installed_lib" "$work/chosen/libKZPlaySDK.so.1"
out=$(loaded PYTHONPATH="$site" LD_LIBRARY_PATH="$prefix/lib" KZPLAYSDK_LIBRARY="$work/chosen/libKZPlaySDK.so.1")
[ "$(tail -1 <<<"$out")" = "$work/chosen/libKZPlaySDK.so.1" ] || { echo "KZPLAYSDK_LIBRARY not taken: $out"; exit 1; }
if loaded PYTHONPATH="$site" LD_LIBRARY_PATH="$prefix/lib" KZPLAYSDK_LIBRARY="$work/missing.so" 2>"$work/missing.err"; then
  echo "a KZPLAYSDK_LIBRARY that does not exist was replaced"; exit 1
fi
grep -q "KZPLAYSDK_LIBRARY" "$work/missing.err"
# The checkout's package: the SONAME on the loader path before its own build.
checkout=$(cd "$(dirname "$0")/.." && pwd)
if [ -e "$checkout/build/native/src/api/libKZPlaySDK.so.1" ]; then
  out=$(loaded PYTHONPATH="$checkout/python" LD_LIBRARY_PATH="$prefix/lib")
  [ "$(tail -1 <<<"$out")" = "$installed_lib" ] || { echo "the loader path did not come first: $out"; exit 1; }
  out=$(loaded PYTHONPATH="$checkout/python")
  [ "$(tail -1 <<<"$out")" = "$(realpath "$checkout/build/native/src/api/libKZPlaySDK.so.1")" ] ||
    { echo "the build tree was not found last: $out"; exit 1; }
fi
echo "install check passed"
