#!/usr/bin/env bash
# Installs the real applications the desktop benchmarks drive (never needed by the build or
# the tests). Idempotent: does nothing when they are present.
#   scripts/bench-tools.sh
set -euo pipefail

BROWSER_PACKAGES=(firefox-esr chromium gedit)

missing=()
for p in "${BROWSER_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
