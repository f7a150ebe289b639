#!/usr/bin/env bash
# Builds the fuzz targets (`cmake --preset fuzz`: clang, ASan and UBSan),
# replays every seed corpus, then fuzzes each target for SECONDS seconds
# (default 5) on its corpus. New inputs go to build-fuzz/corpus/<target>,
# inputs that broke something to build-fuzz/findings/. Fails when any target
# reports.
#   tests/fuzz/run.sh [SECONDS] [TARGET...]
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
seconds=${1:-5}
shift || true
zv_install_packages
cd "$ZV_ROOT"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$ZV_JOBS"
# A leak fails the run; tests/lsan.supp names only the libraries' own.
export ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$ZV_ROOT/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1
ctest --preset fuzz -j "$ZV_JOBS" --timeout 600
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
mkdir -p build-fuzz/findings
failed=()
for target in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$target"
  echo "Fuzzing $target for ${seconds}s"
  if ! "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=120 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/findings/$target-" "build-fuzz/corpus/$target" "tests/fuzz/corpus/$target" \
      >"build-fuzz/findings/$target.log" 2>&1; then
    tail -n 60 "build-fuzz/findings/$target.log"
    failed+=("$target")
  fi
  echo "  $target: $(sed -n 's/^stat::average_exec_per_sec: *//p' "build-fuzz/findings/$target.log") runs/s"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzz targets that reported: ${failed[*]} (inputs in build-fuzz/findings)"
  exit 1
fi
