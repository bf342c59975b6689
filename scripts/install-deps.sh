#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the fixtures need.
# Only what is missing is installed; when everything is present it prints nothing.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ccache clang libclang-rt-14-dev
  libboost-dev libboost-system-dev libboost-thread-dev libboost-filesystem-dev
  libboost-regex-dev libboost-date-time-dev libboost-random-dev
  libprotobuf-dev protobuf-compiler
  libsqlite3-dev sqlite3
  libjsoncpp-dev
  zlib1g-dev libminizip-dev
  libssl-dev openssl
  libgoogle-glog-dev
  libcurl4-openssl-dev
  libapr1-dev libaprutil1-dev
  libmxml-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgraphicsmagick++1-dev graphicsmagick icoutils
  libdw-dev elfutils binutils
  unicode-data tzdata
  unzip zip python3 file
  nodejs
  xdg-utils
  chromium
  libgtk-3-dev libxtst-dev xvfb openbox trayer xcompmgr dbus fonts-noto-cjk fonts-noto-color-emoji
  libwebkit2gtk-4.1-dev
  libdbus-1-dev
  maim  # the screen capture's default command (SCREEN_CAPTURE_COMMAND)
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Node packages of the test fixtures, pinned by their lockfiles.
if command -v npm >/dev/null 2>&1; then
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  while IFS= read -r lock; do
    dir="$(dirname "$lock")"
    if [ ! -d "$dir/node_modules" ] || [ "$lock" -nt "$dir/node_modules/.package-lock.json" ]; then
      (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    fi
  done < <(find "$here/tests/fixtures" -name package-lock.json -not -path '*/node_modules/*' 2>/dev/null)
fi
