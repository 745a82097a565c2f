#!/usr/bin/env bash
# Installs the real applications the desktop benchmarks drive or compare Quibly with (never
# needed by the build or the tests): browsers and gedit for bench/browser_capture.sh, CopyQ (a
# Qt tool that, like Quibly, users keep running) for bench/startup_side_by_side.sh.
# Idempotent: does nothing when they are present.
#   scripts/bench-tools.sh
set -euo pipefail

packages=(firefox-esr chromium gedit copyq)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
