#!/bin/sh
# Sets up the machine, builds, and runs the main job against a simulated device.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh release
./build/release/examples/tamlo_version
