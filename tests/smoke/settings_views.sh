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
  check "$lang: the settings window is visible" wait_for 30 visible_window '^Quenby OS Tidemark$'
  win="$(visible_window '^Quenby OS Tidemark$')"
  [ -n "$win" ] || continue
  eval "$(xdotool getwindowgeometry --shell "$win")"
  geo="${WIDTH}x${HEIGHT}+${X}+${Y}"
  # The first-run tour opens shortly after the page's state and translations: the picture of it
  # is taken once the window has settled a while after the load (it is kept to be looked at),
  # then the tour is closed until the page has stored it as seen.
  sleep 2
  settled 20 "$geo" "$TMP/settled.png" 200
  import -window root "$out/settings-$lang-tour.png" 2>/dev/null
  check "$lang: the first-run tour closes" close_tour "$win" "$home/.local/share"
  previous=""
  for entry in "${views[@]}"; do
    read -r view vx vy <<<"$entry"
    crop="$TMP/$lang-$view.png"
    # The view has switched once the window differs from the last view; a click lost while the
    # page settles is made again. The first view has nothing to differ from.
    switched() {
      sleep 0.5
      shot_of "$geo" "$crop"
      [ -z "$previous" ] || [ "$(pixels_differ "$previous" "$crop")" -gt 500 ]
    }
    click_until 3 $((X + vx)) $((Y + vy)) "$win" 15 switched
    settled 5 "$geo" "$crop" 200  # the view's own animation, when it has one, ends
    shot="$out/settings-$lang-$view.png"
    import -window root "$shot" 2>/dev/null
    colours="$(identify -format '%k' "$shot" 2>/dev/null || echo 0)"
    check "$lang/$view: the view draws ($colours colours)" test "${colours:-0}" -gt 8
    if [ -n "$previous" ]; then
      check "$lang/$view: switching views changes the window" \
        bash -c "! cmp -s <(convert '$previous' rgb:-) <(convert '$crop' rgb:-)"
    fi
    previous="$crop"
  done
  check "$lang: no page failed to load" bash -c "! grep -q 'page failed to load' '$log'"
  kill -TERM "$pid"
  wait_for 10 bash -c "! kill -0 $pid"
done
finish
