#!/usr/bin/env bash
# Pictures of the front end's windows under Xvfb, for review: the main
# window, every preference pane and every other window, on a large screen
# (1600 x 1000 at 1x and at 1.5x scaling, QT_SCALE_FACTOR), a laptop's
# (1366 x 768 at 1.5x) and a small one (1024 x 600 at 1x). Each run also
# lists the controls whose text or frame is cut or that lie outside their
# window ("CUT ..."), labels whose text is cut though their window has room
# for it, and empty panes.
#
#   scripts/take-screenshots.sh [BUILD_DIR] [OUT_DIR] [SCREEN@SCALE...]
#
# BUILD_DIR (default: build) is configured and the picture program built in
# it when needed; OUT_DIR (default: BUILD_DIR/screenshots) gets one folder
# per screen and scale, such as 1366x768@1.5x/. Naming screens (such as
# 1024x600@1) runs those alone.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$ZV_ROOT"
build=${1:-build}
out=${2:-$build/screenshots}
shift $(( $# < 2 ? $# : 2 ))
configurations=("$@")
[ ${#configurations[@]} -gt 0 ] || configurations=(1600x1000@1 1600x1000@1.5 1366x768@1.5 1024x600@1)
# The program that holds tests/gui/windows/dialogs/screenshots_test.cpp.
target=test_gui_windows_dialogs_network

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$ZV_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j "${ZV_JOBS:-4}" --target "$target" zerovan-agent
program=$(find "$build" -type f -name "$target" -perm -u+x | head -n 1)
[ -n "$program" ] || { echo "no $target in $build" >&2; exit 1; }

# The web engine refuses its sandbox as root.
if [ "$(id -u)" = 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
status=0
for configuration in "${configurations[@]}"; do
  screen=${configuration%@*}
  scale=${configuration#*@}
  dir="$out/${screen}@${scale}x"
  rm -rf "$dir"
  mkdir -p "$dir"
  echo "== $screen at ${scale}x -> $dir"
  # A screen of its own; no desktop session, so the program chooses its
  # icon theme as on a bare X server.
  if ! env -u WAYLAND_DISPLAY -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION \
      QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" ZV_SCREENSHOT_DIR="$dir" \
      xvfb-run -a -s "-screen 0 ${screen}x24 -nolisten tcp" \
      "$program" --gtest_also_run_disabled_tests --gtest_filter='Screenshots.DISABLED_EveryWindow' \
      >"$dir/run.log" 2>&1; then
    status=1
  fi
  grep -E '^(CUT|ELIDED|EMPTY)|Failure|^\[  (PASSED|FAILED)' "$dir/run.log" || true
  ls "$dir"
done
exit $status
