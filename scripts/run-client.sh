#!/usr/bin/env bash
# Installs what is missing, builds, and starts the Zerovan client.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
zv_install_packages
cd "$ZV_ROOT"
zv_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_BUILD_TESTS=OFF -DZV_BUILD_BENCH=OFF
if [ -x build/gui/zerovan ]; then
  exec build/gui/zerovan "$@"
fi
if [ -x build/agent/zerovan-agent ]; then
  echo "The front end (zerovan) is not part of this version yet; starting the agent"
  echo "alone (build/agent/zerovan-agent). Stop it with Ctrl-C."
  exec build/agent/zerovan-agent "$@"
fi
echo "Built the Zerovan Core libraries (build/core). The programs zerovan-agent and"
echo "zerovan are not part of this version yet, so there is no client to start."
exit 1
