# Waiting for what an action on the screen needs, under an X server with DISPLAY set: the smoke
# tests source this (through common.bash, or inside their X server's script through $TM_X11_LIB).
# Every wait has a deadline; a failed wait returns 1 and the caller says what it was waiting for.
# Needs xdotool, xwininfo, xprop, ImageMagick's import and compare, and python3.
source "$(dirname "${BASH_SOURCE[0]}")/program_log.bash"

# xdotool, with its window searches made again when a window vanished under them. Windows of
# other processes come and go at any time (each web process has a small X window of its own for as
# long as it runs, and a first start draws the scenes' pictures in short-lived ones); xdotool's
# walk of the window tree then dies on X's BadWindow error, which says nothing of what it looked
# for. Any other outcome, found or not, is xdotool's own.
xdotool() {
  [ "${1:-}" = search ] || { command xdotool "$@"; return; }
  local err out rc tries=0
  err="$(mktemp)"
  while :; do
    out="$(command xdotool "$@" 2>"$err")"
    rc=$?
    grep -q BadWindow "$err" && [ $((tries += 1)) -lt 10 ] || break
    sleep 0.05
  done
  cat "$err" >&2
  rm -f "$err"
  [ -z "$out" ] || printf '%s\n' "$out"
  return $rc
}
export -f xdotool

# until_true SECONDS COMMAND...: polls the command until it succeeds or the time is up.
until_true() {
  local end=$((SECONDS + $1))
  shift
  while :; do
    "$@" >/dev/null 2>&1 && return 0
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

# The first visible window whose name matches the pattern; fails (printing nothing) when there is
# none.
visible_window() {
  local w
  w="$(xdotool search --all --onlyvisible --name "$1" 2>/dev/null | head -n1)"
  [ -n "$w" ] && echo "$w"
}
# viewable WINDOW: the window is mapped and shown.
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }

# The top-level window (the window manager's frame when there is one) that holds the window.
frame_of() {
  local w="$1" parent root
  root=$(xwininfo -root 2>/dev/null | awk '/Window id:/ {print $4}')
  while :; do
    parent=$(xwininfo -tree -id "$w" 2>/dev/null | awk '/Parent window id:/ {print $4}')
    [ -z "$parent" ] || [ "$((parent))" = "$((root))" ] && break
    w=$parent
  done
  printf '%d' "$w"
}

# The child of the root window that holds the pointer (a frame under a window manager, the
# window itself without one), in decimal; 0 over the bare root. Asked of the X server itself
# (XQueryPointer), which honours input shapes: a click-through window lets the point through.
pointer_child() {
  python3 - <<'PY'
import ctypes
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
ul, i, u = ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
x.XQueryPointer.argtypes = [ctypes.c_void_p, ul, ctypes.POINTER(ul), ctypes.POINTER(ul)] + \
    [ctypes.POINTER(i)] * 4 + [ctypes.POINTER(u)]
d = x.XOpenDisplay(None)
if not d:
    raise SystemExit(1)
r, c, n, m = ul(), ul(), i(), u()
x.XQueryPointer(d, x.XDefaultRootWindow(d), ctypes.byref(r), ctypes.byref(c), ctypes.byref(n),
                ctypes.byref(n), ctypes.byref(n), ctypes.byref(n), ctypes.byref(m))
print(c.value)
PY
}

# The top-level window (as frame_of gives it) under the point X Y that takes input there. Moves
# the pointer there.
top_window_at() {
  xdotool mousemove "$1" "$2" >/dev/null 2>&1  # the query below reaches the server after it
  pointer_child
}
# window_at X Y WINDOW: the point X Y, pointer on it, reaches WINDOW (no other window over it).
window_at() { [ "$(top_window_at "$1" "$2")" = "$(frame_of "$3")" ]; }

# No window titled like the pattern is visible: the ones that are get minimized, again until none
# is left (a window mapped late, such as the settings window of a slow start, is caught too).
# clear_windows PATTERN [SECONDS of quiet to wait for, default 2]
clear_windows() {
  local pattern="$1" quiet="${2:-2}" w end=$((SECONDS + 60)) calm_since=$SECONDS
  while [ $SECONDS -lt $end ]; do
    local any=0
    for w in $(xdotool search --all --onlyvisible --name "$pattern" 2>/dev/null); do
      xdotool windowminimize "$w" 2>/dev/null
      any=1
    done
    if [ $any = 1 ]; then calm_since=$SECONDS; fi
    [ $((SECONDS - calm_since)) -ge "$quiet" ] && return 0
    sleep 0.2
  done
  return 1
}

# Pictures of a part of the screen. shot_of GEOMETRY FILE, GEOMETRY as WxH+X+Y.
shot_of() { import -window root -crop "$1" +repage "$2" 2>/dev/null; }
# How many pixels differ between two pictures (fuzz 3 %); a large number when either is missing.
pixels_differ() {
  local d
  d=$(compare -metric AE -fuzz 3% "$1" "$2" null: 2>&1 || true)
  d="${d%% *}"
  [[ "$d" =~ ^[0-9]+$ ]] && echo "$d" || echo 999999999
}
# settled SECONDS GEOMETRY OUT [MAX_CHANGED]: waits until a part of the screen stops changing
# (two pictures 0.4 s apart differ by at most MAX_CHANGED pixels, 30 by default): an animation
# ended, a frame was drawn. The last picture is left in OUT.
settled() {
  local end=$((SECONDS + $1)) geo="$2" out="$3" max="${4:-30}"
  shot_of "$geo" "$out.before.png"
  while :; do
    sleep 0.4
    shot_of "$geo" "$out"
    if [ "$(pixels_differ "$out.before.png" "$out")" -le "$max" ]; then
      rm -f "$out.before.png"
      return 0
    fi
    cp "$out" "$out.before.png"
    [ $SECONDS -lt $end ] || { rm -f "$out.before.png"; return 1; }
  done
}

# click_until TRIES X Y WINDOW SECONDS CONDITION...: clicks the point X Y once WINDOW is the
# window there, then gives the condition SECONDS to come true; a click lost (the window not yet
# taking input, a page still settling) is made again, up to TRIES clicks. Without WINDOW (empty)
# the point is clicked as it is. Returns whether the condition came true.
click_until() {
  local tries="$1" x="$2" y="$3" win="$4" secs="$5" try
  shift 5
  for ((try = 1; try <= tries; try++)); do
    if [ -n "$win" ]; then
      until_true 10 window_at "$x" "$y" "$win" || continue
    else
      xdotool mousemove "$x" "$y"
    fi
    xdotool click 1
    until_true "$secs" "$@" && return 0
  done
  return 1
}

# tour_seen, page_stored, scenes_pictured: what the pages keep in their local storage.
source "$(dirname "${BASH_SOURCE[0]}")/page_store.bash"
# tour_done DATA_HOME: the settings page has stored that its tour was seen (or closed).
tour_done() { page_stored "$1" tm_tour_done_v1 1; }
# close_tour WINDOW DATA_HOME: the settings window's first-run tour, open or about to open, is
# closed with Escape, again until the page has stored it as seen (up to 60 s).
close_tour() {
  local win="$1" data_home="$2" end=$((SECONDS + 60))
  while [ $SECONDS -lt $end ]; do
    timeout 5 xdotool windowactivate --sync "$win" >/dev/null 2>&1
    xdotool mousemove --window "$win" 600 400 key Escape 2>/dev/null
    until_true 2 tour_done "$data_home" && return 0
  done
  return 1
}
