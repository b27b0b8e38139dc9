#!/bin/sh
# Configures and builds one tree. Usage: scripts/build.sh [release|asan|clang|tsan] [ninja targets...]
set -eu
cd "$(dirname "$0")/.."
kind="${1:-release}"; [ $# -gt 0 ] && shift
case "$kind" in
    release) flags="-DCMAKE_BUILD_TYPE=Release" ;;
    asan) flags="-DCMAKE_BUILD_TYPE=Release -DTAMLO_SANITIZE=ON -DTAMLO_BUILD_BENCH=OFF" ;;
    clang) flags="-DCMAKE_BUILD_TYPE=Release -DTAMLO_BUILD_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++" ;;
    # ThreadSanitizer, with g++ (its runtime is a shared library, as the shared library needs).
    tsan) flags="-DCMAKE_BUILD_TYPE=Release -DTAMLO_BUILD_BENCH=OFF" ;;
    *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
jobs="${TAMLO_JOBS:-$(nproc)}"
# shellcheck disable=SC2086
if [ "$kind" = tsan ]; then
    tsan="-fsanitize=thread -fno-omit-frame-pointer -g"
    cmake -S . -B "build/$kind" -G Ninja $flags -DCMAKE_C_FLAGS="$tsan" -DCMAKE_CXX_FLAGS="$tsan" \
        -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
else
    cmake -S . -B "build/$kind" -G Ninja $flags >/dev/null
fi
ninja -C "build/$kind" -j "$jobs" "$@"
