#!/usr/bin/env bash
# The real program under Xvfb: each view of the settings window, in Spanish and in English.
# Screenshots are kept in tests/smoke/artifacts/ for people to look at (not compared to goldens);
# the checks are that the page loads, that each view draws and that switching views changes it.
source "$(dirname "$0")/lib/common.bash"
start_xvfb
out="$(cd "$(dirname "$0")" && pwd)/artifacts"
mkdir -p "$out"

# Window-relative centres of the side bar's entries: library, displays, island, mac, settings.
views=("library 95 122" "screens 90 162" "isla 68 202" "mac 70 243" "settings 84 282")

for lang in es en; do
  home="$(fresh_home "$lang")"
  log="$TMP/$lang.log"
  env -u XDG_DATA_HOME -u APPDATA -u LC_ALL -u LC_MESSAGES -u LANGUAGE HOME="$home" \
    LANG="$([ "$lang" = es ] && echo es_ES.UTF-8 || echo en_GB.UTF-8)" TIDEMARK_LOG=debug \
    "$TIDEMARK_BIN" >"$log" 2>&1 &
  pid=$!
  STARTED_PIDS+=($pid)
  check "$lang: the settings page loads" wait_for 60 grep -q "page loaded main" "$log"
  win="$(xdotool search --all --onlyvisible --name '^Quenby OS Tidemark$' 2>/dev/null | head -n1)"
  check "$lang: the settings window is visible" test -n "$win"
  [ -n "$win" ] || continue
  sleep 2  # state, translations and the first-run tour
  import -window root "$out/settings-$lang-tour.png" 2>/dev/null
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove $((X + 600)) $((Y + 400)) key Escape  # close the tour
  sleep 0.5
  previous=""
  for entry in "${views[@]}"; do
    read -r view vx vy <<<"$entry"
    xdotool mousemove $((X + vx)) $((Y + vy)) click 1
    sleep 0.8
    shot="$out/settings-$lang-$view.png"
    import -window root "$shot" 2>/dev/null
    colours="$(identify -format '%k' "$shot" 2>/dev/null || echo 0)"
    check "$lang/$view: the view draws ($colours colours)" test "${colours:-0}" -gt 8
    if [ -n "$previous" ]; then
      check "$lang/$view: switching views changes the window" \
        bash -c "! cmp -s <(convert '$previous' rgb:-) <(convert '$shot' rgb:-)"
    fi
    previous="$shot"
  done
  check "$lang: no page failed to load" bash -c "! grep -q 'page failed to load' '$log'"
  kill -TERM "$pid"
  wait_for 10 bash -c "! kill -0 $pid"
done
finish
