#!/usr/bin/env bash
# Installs what is missing, builds, and starts the Zerovan client (the front
# end starts the agent beside it).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
zv_install_packages
cd "$ZV_ROOT"
zv_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_BUILD_TESTS=OFF -DZV_BUILD_BENCH=OFF
exec build/bin/zerovan "$@"
