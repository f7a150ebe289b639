#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
# On CI (CI=true) it then runs the tests that take outside input or use
# threads once more under AddressSanitizer and UndefinedBehaviorSanitizer.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
zv_install_packages
cd "$ZV_ROOT"
zv_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build -j "$ZV_JOBS" --output-on-failure --timeout 300
if [ "${CI:-}" = "true" ] || [ "${ZV_SANITIZERS:-}" = 1 ]; then
  zv_build build-asan -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=address -DZV_BUILD_BENCH=OFF -- sanitizer_tests
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -j "$ZV_JOBS" --output-on-failure --timeout 600 -L 'untrusted|threads'
fi
