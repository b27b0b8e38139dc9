#!/bin/sh
# Configures and builds one tree. Usage: scripts/build.sh [release|asan|clang] [ninja targets...]
set -eu
cd "$(dirname "$0")/.."
kind="${1:-release}"; [ $# -gt 0 ] && shift
case "$kind" in
    release) flags="-DCMAKE_BUILD_TYPE=Release" ;;
    asan) flags="-DCMAKE_BUILD_TYPE=Release -DTAMLO_SANITIZE=ON -DTAMLO_BUILD_BENCH=OFF" ;;
    clang) flags="-DCMAKE_BUILD_TYPE=Release -DTAMLO_BUILD_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++" ;;
    *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
jobs="${TAMLO_JOBS:-$(nproc)}"
# shellcheck disable=SC2086
cmake -S . -B "build/$kind" -G Ninja $flags >/dev/null
ninja -C "build/$kind" -j "$jobs" "$@"
