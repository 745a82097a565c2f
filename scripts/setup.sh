#!/usr/bin/env bash
# Installs every Debian package the build, the app and the tests need.
# Idempotent: when everything is present it does nothing (no apt-get update either).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache clang-format
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  qt6-svg-dev qt6-charts-dev libqt6opengl6-dev qt6-multimedia-dev qt6-websockets-dev libqt6svg6 qt6-qpa-plugins
  qt6-translations-l10n
  libqt6dbus6 libqt6network6 libqt6test6
  qcoro-qt6-dev qtkeychain-qt6-dev
  libx11-dev libxi-dev libxtst-dev libxfixes-dev libxres-dev
  libatspi2.0-dev at-spi2-core libglib2.0-dev
  libsqlite3-dev sqlite3 libsodium-dev libheif-dev libcurl4-openssl-dev
  fonts-noto-cjk fonts-noto-color-emoji
  xvfb xauth xdotool x11-utils openbox dbus dbus-x11 gnome-keyring libsecret-tools desktop-file-utils
  libcanberra0 libcanberra-pulse libcanberra-dev pulseaudio
  libboost-dev
  libpqxx-dev postgresql
  systemd nginx openssl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
