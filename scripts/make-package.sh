#!/usr/bin/env bash
# Installs what is missing, builds the programs for /usr and makes the Debian
# package build-package/zerovan_<version>_<arch>.deb from the install rules.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
zv_install_packages
cd "$ZV_ROOT"
# Built as the client command builds them, so both share ccache's work.
zv_build build-package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_BUILD_TESTS=OFF -DZV_BUILD_BENCH=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr
rm -f build-package/zerovan_*.deb
(cd build-package && cpack -G DEB)
ls build-package/zerovan_*.deb
