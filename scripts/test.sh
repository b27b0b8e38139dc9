#!/bin/sh
# Sets up the machine, builds, and runs the whole test suite: first in a release build with
# assertions on, then again under AddressSanitizer and UndefinedBehaviorSanitizer, then built
# with clang, the project's second compiler, whose tests include a bounded run of every fuzz target;
# last, the tests that run threads, under ThreadSanitizer.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs="${TAMLO_JOBS:-$(nproc)}"
# The test folders whose tests run threads: capture workers and their barrier, the process lock,
# concurrent callers of one device, mask sequences and opens beside a stream.
threaded="^(unit-samples|unit-common|integration-sfp|integration-usb3)$"
status=0
for kind in release asan clang tsan; do
    echo "==== $kind build"
    ./scripts/build.sh "$kind"
    echo "==== $kind tests"
    unset ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS
    select=""
    case "$kind" in
    asan)
        export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
        export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
        ;;
    tsan)
        export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
        select="$threaded"
        ;;
    esac
    if [ -n "$select" ]; then
        set -- -L "$select"
    else
        set --
    fi
    if ! (cd "build/$kind" && ctest -j "$jobs" --output-on-failure --timeout 600 "$@"); then
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "==== all tests passed" || echo "==== tests FAILED"
exit "$status"
