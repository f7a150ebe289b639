# Shared by the set-up scripts: install missing Debian packages, configure, build.
set -euo pipefail
ZV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZV_JOBS=${ZV_JOBS:-$(nproc)}
# Paths inside the clone are hashed relative to it, so a fresh clone hits the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ZV_ROOT}
# Debug builds would otherwise hash the working folder too.
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

zv_as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

zv_install_packages() {
  local wanted missing=()
  wanted=$(grep -v '^\s*#' "$ZV_ROOT/scripts/debian-packages.txt" | grep -v '^\s*$')
  for p in $wanted; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    zv_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    zv_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

# zv_build DIR [cmake options...] [-- build targets...]
zv_build() {
  local dir=$1; shift
  local opts=() targets=()
  while [ $# -gt 0 ]; do
    if [ "$1" = "--" ]; then shift; targets=("$@"); break; fi
    opts+=("$1"); shift
  done
  cmake -S "$ZV_ROOT" -B "$dir" -G Ninja "${opts[@]}"
  if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$dir" -j "$ZV_JOBS" --target "${targets[@]}"
  else
    cmake --build "$dir" -j "$ZV_JOBS"
  fi
}
