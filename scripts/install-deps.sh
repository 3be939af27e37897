#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the program need. Safe to run again.
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake ninja-build pkg-config git
  libimgui-dev libglfw3-dev libfreetype-dev libfontconfig-dev libgtk-3-dev libgl-dev
  libcurl4-openssl-dev libssl-dev libyaml-cpp-dev nlohmann-json3-dev libtomlplusplus-dev
  libre2-dev libutf8proc-dev libspdlog-dev libfmt-dev libstb-dev
  fonts-inter fonts-symbola
  fonts-wqy-zenhei  # Chinese, Japanese and Korean, which the embedded fonts lack, from the system
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3 openssl
  xvfb xdotool x11-utils imagemagick logrotate libx11-dev
  clang
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm fetches the font assets; the machine image may already ship Node.js with its own npm.
if ! command -v npm >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm
fi
