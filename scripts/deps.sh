#!/usr/bin/env bash
# Installs the Debian and npm packages that building and testing need, only when missing.
# Idempotent; run as root (or through sudo). The sanitizer runtimes (make sanitize, make tsan)
# come with g++ 12 and are named here all the same.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config clang-format
  libasan8 libubsan1 liblsan0 libtsan2
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libx11-dev libxrandr-dev libxext-dev libxi-dev
  nlohmann-json3-dev libbrotli-dev libsodium-dev libarchive-dev libcurl4-openssl-dev libvips-dev
  libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-tools
  gstreamer1.0-gtk3 libgstreamer1.0-dev
  xvfb xauth x11-utils xdotool openbox xcompmgr imagemagick ffmpeg minisign time openssl
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  libvips-tools
  chromium
  mpv mpv-mpris playerctl dbus-daemon
  at-spi2-core libatspi2.0-dev
  python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Node.js may come from another source than Debian; bring Debian's only when none is there.
if ! command -v npm >/dev/null 2>&1; then missing+=(nodejs npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "deps: installing ${missing[*]}"
  # Wait for another install that holds the package lock rather than failing at once.
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${missing[@]}"
fi

# Page tests: playwright-core drives Debian's chromium; no browser is downloaded.
if [ -f tests/pages/package.json ] && [ ! -d tests/pages/node_modules/playwright-core ]; then
  (cd tests/pages && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --silent)
fi
