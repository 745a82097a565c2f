#!/usr/bin/env bash
# Installs what the benches compare Quibly with and the tests do not need: CopyQ (a Qt tool
# that, like Quibly, users keep running), for bench/startup_side_by_side.sh. Idempotent.
set -euo pipefail
packages=(copyq)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
