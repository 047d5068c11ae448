# Shared by scripts/setup, scripts/test and scripts/bench: package install and build environment.
set -euo pipefail
TOP="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc)}"

install_packages() {
  local want missing=()
  mapfile -t want < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$TOP/scripts/packages.txt")
  for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" = 0 ] || sudo="sudo"
    echo "installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  if [ -x "$TOP/scripts/npm-deps" ]; then
    "$TOP/scripts/npm-deps"
  fi
}

# The compiler cache lives outside the clone; BASEDIR makes a clone elsewhere hit it.
export TAVREL_NODE_MODULES="${TAVREL_NPM_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tavrel-npm}/node_modules"
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tavrel-ccache}"
export CCACHE_BASEDIR="$TOP"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Compiles that use a precompiled header are cached only with this sloppiness.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros"
