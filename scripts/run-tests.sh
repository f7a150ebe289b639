#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
# On CI (CI=true) it then runs the tests that take outside input or use
# threads once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# when the first pass left room for it in CI's time budget.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
started=$SECONDS
zv_install_packages
cd "$ZV_ROOT"
zv_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_BUILD_TESTS=ON -DZV_BUILD_BENCH=ON -DZV_DEBUG_INFO=lines
# About half of a test's time is spent waiting on its peers (servers, the
# other program, timers), so twice as many run as there are cores, up to the
# eight at once the tests are known to bear.
test_jobs=$((ZV_JOBS * 2 > 8 ? 8 : ZV_JOBS * 2))
ctest --test-dir build -j "$test_jobs" --output-on-failure --timeout 300
first_pass=$((SECONDS - started))
echo "First pass (build and tests): ${first_pass}s"
sanitize=${ZV_SANITIZERS:-}
if [ -z "$sanitize" ] && [ "${CI:-}" = "true" ]; then
  # The sanitizer pass builds the libraries once more (clang): about 12
  # minutes with its tests from cold on two cores, where the first pass takes
  # about 27. Keep CI inside its 90 minutes on a slower machine.
  if [ "$first_pass" -lt 2700 ]; then sanitize=1; else
    echo "Skipping the sanitizer pass: the first pass took ${first_pass}s."
  fi
fi
if [ "$sanitize" = 1 ]; then
  # The fuzz targets' build (clang, ASan and UBSan) also builds these tests, so
  # CI's fuzz run afterwards compiles nothing of the libraries again.
  cmake --preset fuzz >/dev/null
  rm -f build-fuzz/.sanitizer-pass-built
  cmake --build build-fuzz -j "$ZV_JOBS" --target sanitizer_tests fuzz_targets
  touch build-fuzz/.sanitizer-pass-built
  # A leak fails the pass; tests/lsan.supp names only the libraries' own.
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$ZV_ROOT/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-fuzz -j "$ZV_JOBS" --output-on-failure --timeout 600 -L 'untrusted|threads|lifetimes'
  echo "Sanitizer pass: $((SECONDS - started - first_pass))s"
fi
