#!/usr/bin/env bash
# Installs what is missing, builds the programs for /usr and makes the Debian
# package build-package/zerovan_<version>_<arch>.deb from the install rules.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
zv_install_packages
cd "$ZV_ROOT"
# Compiled as the test command compiles the programs, so both share ccache's
# work; the package strips the debug information anyway.
zv_build build-package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_BUILD_TESTS=OFF -DZV_BUILD_BENCH=OFF \
  -DZV_DEBUG_INFO=lines -DCMAKE_INSTALL_PREFIX=/usr
rm -f build-package/zerovan_*.deb
(cd build-package && cpack -G DEB)
ls build-package/zerovan_*.deb
