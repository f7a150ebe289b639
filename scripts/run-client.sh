#!/usr/bin/env bash
# Installs what is missing, builds, and starts the Zerovan client (the front
# end starts the agent beside it).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
zv_install_packages
cd "$ZV_ROOT"
zv_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_BUILD_TESTS=OFF -DZV_BUILD_BENCH=OFF
# The web engine refuses its sandbox as root; only then is it switched off.
if [ "$(id -u)" = 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
exec build/bin/zerovan "$@"
