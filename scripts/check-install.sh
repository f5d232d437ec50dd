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
