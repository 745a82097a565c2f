#!/usr/bin/env bash
# The double tap to the request with Firefox and Chromium in front: each browser in turn shows a
# local page (a menu of links, a long article) with two of its paragraphs selected by the page's
# own script, on a private Xvfb display with its own session and accessibility bus; then
# BrowserCaptureBench times the double tap to the request, the application's name and the
# AT-SPI read (median and 90th percentile), and the reader's own step stamps show where the
# read spends its time.
#   bench/browser_capture.sh [build folder] [iterations]
# Needs the browsers: scripts/bench-tools.sh installs them. Goal: under 50 ms to the request.
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build/test}" && pwd)"
iterations="${2:-30}"

if [ -z "${QUIBLY_TEST_SESSION:-}" ]; then
  exec "$here/tests/support/session/private-session.sh" "$0" "$build" "$iterations"
fi

bench="$build/bench/BrowserCaptureBench"
[ -x "$bench" ] || { echo "build BrowserCaptureBench first: cmake --build $build --target BrowserCaptureBench" >&2; exit 1; }
# BROWSERS="firefox" (or "chromium") runs one of them only; "gedit" (a GTK 3 editor with
# the two lines selected) is there for comparison with an application that is not a browser;
# "writer" (LibreOffice Writer on its gtk3 plugin, the page's text as a document, the two
# paragraphs selected with the keyboard) and "writer-all" (the same document, all of it
# selected: more than Writer shows on screen) only when asked for: bench/writer_capture.sh.
browsers=()
for browser in ${BROWSERS:-firefox chromium gedit}; do
  case "$browser" in
    writer | writer-all) command -v soffice >/dev/null && browsers+=("$browser") ;;
    firefox) command -v firefox-esr >/dev/null && browsers+=(firefox) ;;
    chromium) command -v chromium >/dev/null && browsers+=(chromium) ;;
    gedit) command -v gedit >/dev/null && browsers+=(gedit) ;;
  esac
done
[ ${#browsers[@]} -gt 0 ] || { echo "no browser installed: run scripts/bench-tools.sh" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A page about as large as a web mail's: a menu of 150 links, then 300 paragraphs of which two
# in the middle are selected.
{
  echo '<!DOCTYPE html><html><head><meta charset="utf-8"><title>Quibly bench page</title></head><body>'
  echo '<nav><ul>'
  for i in $(seq 1 150); do echo "<li><a href=\"#p$i\">Folder $i</a></li>"; done
  echo '</ul></nav><main>'
  for i in $(seq 1 150); do echo "<p>Earlier message number $i with a <a href=\"#x\">link</a> inside.</p>"; done
  echo '<p id="first">Hello team, the meeting on Thursday</p>'
  echo '<p id="second">moves to Friday at ten. Thanks</p>'
  for i in $(seq 1 150); do echo "<p>Later message number $i with <b>bold</b> words.</p>"; done
  cat <<'EOF'
</main><script>
function selectMessage() {
  const range = document.createRange();
  range.setStart(document.getElementById("first").firstChild, 12);
  range.setEnd(document.getElementById("second").firstChild, 23);
  const selection = window.getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
}
window.addEventListener("load", selectMessage);
window.addEventListener("focus", selectMessage);
</script></body></html>
EOF
} >"$work/page.html"
expected=$'the meeting on Thursday\nmoves to Friday at ten.'

start_browser() {
  case "$1" in
    firefox)
      mkdir -p "$work/firefox"
      cat >"$work/firefox/user.js" <<'EOF'
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("browser.tabs.warnOnClose", false);
EOF
      GNOME_ACCESSIBILITY=1 firefox-esr --no-remote --profile "$work/firefox" "file://$work/page.html" \
        >"$work/firefox.log" 2>&1 &
      ;;
    chromium)
      # Chromium shows page content on the accessibility bus only with this switch; as root it
      # needs --no-sandbox.
      ACCESSIBILITY_ENABLED=1 chromium --no-sandbox --force-renderer-accessibility --user-data-dir="$work/chromium" \
        --no-first-run --no-default-browser-check --password-store=basic --disable-gpu \
        "file://$work/page.html" >"$work/chromium.log" 2>&1 &
      ;;
    gedit)
      printf '%s' "$expected" >"$work/Quibly bench page.txt"
      gedit --standalone "$work/Quibly bench page.txt" >"$work/gedit.log" 2>&1 &
      ;;
    writer | writer-all)
      # A profile of its own, without the first start's tip dialog in front of the document.
      mkdir -p "$work/$1/user"
      cat >"$work/$1/user/registrymodifications.xcu" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
EOF
      # The page's text as paragraphs: 150 before the two selected ones, 150 after.
      {
        for i in $(seq 1 150); do echo "Earlier message number $i with a link inside."; done
        echo "Hello team, the meeting on Thursday"
        echo "moves to Friday at ten. Thanks"
        for i in $(seq 1 150); do echo "Later message number $i with bold words."; done
      } >"$work/$1/Quibly bench page.txt"
      # LibreOffice joins the accessibility bus only with its gtk3 plugin. Each run opens a
      # document of its own: the lock file a stopped Writer leaves asks the next one to choose.
      SAL_USE_VCLPLUGIN=gtk3 soffice --writer --norestore --nologo -env:UserInstallation="file://$work/$1" \
        "$work/$1/Quibly bench page.txt" >"$work/$1.log" 2>&1 &
      ;;
  esac
  browser_pid=$!
}

for browser in "${browsers[@]}"; do
  echo "== $browser"
  start_browser "$browser"
  window=""
  for _ in $(seq 1 600); do
    window="$(xdotool search --onlyvisible --name "Quibly bench page" 2>/dev/null | head -1)"
    [ -n "$window" ] && break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    echo "$browser: no window" >&2
    kill "$browser_pid" 2>/dev/null; wait "$browser_pid" 2>/dev/null
    continue
  fi
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus "$window"
  sleep 2
  [ "$browser" = gedit ] && xdotool key ctrl+a
  if [ "$browser" = writer ]; then
    # From the 151st paragraph's 13th character to the 152nd's 24th, as a user selects it.
    xdotool key ctrl+Home
    xdotool key --repeat 150 --delay 5 ctrl+Down
    xdotool key --repeat 12 --delay 5 Right
    xdotool key shift+Down shift+End
    xdotool key --repeat 7 --delay 5 shift+Left
    sleep 1
  fi
  app_expected="$expected"
  if [ "$browser" = writer-all ]; then
    xdotool key ctrl+a
    sleep 1
    app_expected="$(cat "$work/$browser/Quibly bench page.txt")"
  fi
  BROWSER_EXPECTED="$app_expected" QT_LOGGING_RULES="quibly.atspi.debug=true" \
    "$bench" --benchmark_counters_tabular=true 2>"$work/steps.log"
  # The reader's step stamps over every read of the run: median of each step's end.
  for step in "active window after" "selection read after"; do
    grep -o "$step [0-9.]* ms" "$work/steps.log" | awk '{ print $(NF-1) }' | sort -n >"$work/values"
    n=$(wc -l <"$work/values")
    [ "$n" -gt 0 ] || continue
    printf "   %-28s median %6s ms  p90 %6s ms  (%d reads)\n" "$step" \
      "$(sed -n "$(( (n + 1) / 2 ))p" "$work/values")" "$(sed -n "$(( n * 9 / 10 > 0 ? n * 9 / 10 : 1 ))p" "$work/values")" "$n"
  done
  grep -v "after [0-9.]* ms" "$work/steps.log" | grep -iv "^qt\.\|dbus" | sort | uniq -c | sort -rn | head -5
  # Writer's launcher leaves the office process behind when it is stopped alone.
  pkill -P "$browser_pid" 2>/dev/null
  kill "$browser_pid" 2>/dev/null
  wait "$browser_pid" 2>/dev/null
  sleep 1
done
