#!/usr/bin/env bash
# The double tap to the request with LibreOffice Writer in front, beside gedit (a GTK 3 editor
# read in a few milliseconds): bench/browser_capture.sh with those two. Writer shows the bench
# page's text as a 302-paragraph document, once with two paragraphs in the middle selected from
# the keyboard, once with all of it selected (more than Writer shows on screen, so PRIMARY
# carries it). Installs Writer (libreoffice-writer and its gtk3 plugin, some hundred megabytes)
# and gedit when they are missing: nothing else needs them.
#   bench/writer_capture.sh [build folder] [iterations]
# Goal: under 50 ms to the request, as in the other applications.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

packages=(libreoffice-writer libreoffice-gtk3 gedit)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

BROWSERS="writer writer-all gedit" exec "$here/bench/browser_capture.sh" "$@"
