#!/bin/sh
# Sets up the machine, builds, and runs the main job against a simulated device: a simulated SFP
# radio on a loopback address, and the receive-and-capture example opened on it.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh release tamlo_api_qk tamlo_version tamlo_sfp_radio tamlo_rx_capture
build=build/release
./$build/examples/tamlo_version

address=127.0.0.2
out=$build/demo
mkdir -p "$out"
rm -f "$out"/*.dat "$out/radio.log"

./$build/tools/tamlo_sfp_radio "$address" >"$out/radio.log" 2>&1 &
radio=$!
stop_radio() {
    kill "$radio" 2>/dev/null || true
    wait "$radio" 2>/dev/null || true
}
trap stop_radio EXIT INT TERM

# The radio says when it listens; give it at most five seconds.
tries=0
until grep -q "simulated SFP radio" "$out/radio.log" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 50 ] || ! kill -0 "$radio" 2>/dev/null; then
        echo "demo: the simulated radio did not start:" >&2
        cat "$out/radio.log" >&2
        exit 1
    fi
    sleep 0.1
done
cat "$out/radio.log"

(cd "$out" && "../examples/tamlo_rx_capture" "sfp:$address" 61440 0x3)

stop_radio
trap - EXIT INT TERM
cat "$out/radio.log" | tail -n 1
echo "demo: capture files are in $out/"
