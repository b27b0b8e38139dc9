#!/bin/sh
# Installs the build tree into a temporary prefix and builds a consumer with pkg-config.
set -eu
build="$1"; consumer="$2"; cmake="$3"
prefix=$(mktemp -d /tmp/tamlo_install_XXXXXX)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
pcdir=$(dirname "$(find "$prefix" -name tamlo_api_qk.pc | head -n1)")
test -f "$prefix/include/tamlo/tamlo_api.h"
find "$prefix" -name tamlo_api_qkConfig.cmake | grep -q .
export PKG_CONFIG_PATH="$pcdir"
libdir=$(pkg-config --variable=libdir tamlo_api_qk)
# shellcheck disable=SC2046
cc -std=c99 -Wall -Werror -o "$prefix/consumer" "$consumer" $(pkg-config --cflags --libs tamlo_api_qk) \
   -Wl,-rpath,"$libdir"
"$prefix/consumer"
