# What the program's pages keep in their local storage, which WebKit keeps under the XDG data
# folder (DATA_HOME below): written before a start, to skip what a first start does; read after,
# to see what a page stored. Needs python3 (and ImageMagick for scenes_pictured and
# scene_pictures_real).

# page_store DATA_HOME KEY VALUE...: the pages' local storage holds each KEY with its VALUE.
page_store() {
  local dir="$1/tidemark/localstorage"
  shift
  mkdir -p "$dir" || return 1
  python3 - "$dir/tidemark_localhost_0.localstorage" "$@" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], timeout=5)
db.execute("CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, "
           "value BLOB NOT NULL ON CONFLICT FAIL)")
pairs = sys.argv[2:]
for key, value in zip(pairs[::2], pairs[1::2]):
    db.execute("INSERT INTO ItemTable VALUES (?, ?)", (key, value.encode("utf-16-le")))
db.commit()
PY
}

# tour_seen DATA_HOME: the settings page's stored data says the first-run tour was seen, so no
# tour opens over the settings window. For tests that click in that window; the tour has its own
# tests.
tour_seen() { page_store "$1" tm_tour_done_v1 1; }

# scenes_pictured DATA_HOME: the settings page has its pictures of the six built-in scenes, as after
# a first start, so it draws none (each is drawn in a web process of its own): for figures of a
# program at rest rather than of its first minute.
scenes_pictured() {
  local pic scene json=""
  pic="data:image/jpeg;base64,$(convert -size 64x36 xc:navy jpg:- | base64 -w0)" || return 1
  for scene in sakura ciudad espada aurora seda estrellas; do
    json+="\"builtin-$scene\":\"$pic\","
  done
  page_store "$1" farrow-scene-thumbs-v3 "{${json%,}}"
}

# page_stored DATA_HOME KEY [VALUE]: the program's pages have stored KEY (with VALUE) in their
# localStorage.
page_stored() {
  python3 - "$1/tidemark/localstorage/tidemark_localhost_0.localstorage" "$2" "${3-}" "${3+set}" <<'PY' 2>/dev/null
import os, sqlite3, sys
path, key, value, want_value = sys.argv[1:5]
if not os.path.exists(path):
    sys.exit(1)
row = sqlite3.connect(path, timeout=5).execute(
    "SELECT value FROM ItemTable WHERE key = ?", (key,)).fetchone()
sys.exit(0 if row and (not want_value or row[0].decode("utf-16-le") == value) else 1)
PY
}

# scene_pictures_real DATA_HOME: the settings page has stored its picture of each of the six
# built-in scenes, and none is nearly of one colour (a blank canvas, a scene that drew nothing).
# Prints each picture's size and luminance spread (standard deviation, of 255).
scene_pictures_real() {
  python3 - "$1/tidemark/localstorage/tidemark_localhost_0.localstorage" <<'PY'
import base64, json, os, sqlite3, subprocess, sys
MIN_SPREAD = 4.0
path = sys.argv[1]
if not os.path.exists(path):
    print("no local storage yet"); sys.exit(1)
row = sqlite3.connect(path, timeout=5).execute(
    "SELECT value FROM ItemTable WHERE key = 'farrow-scene-thumbs-v3'").fetchone()
pictures = json.loads(row[0].decode("utf-16-le")) if row else {}
good = True
for scene in ["sakura", "ciudad", "espada", "aurora", "seda", "estrellas"]:
    url = pictures.get("builtin-" + scene, "")
    prefix = "data:image/jpeg;base64,"
    if not isinstance(url, str) or not url.startswith(prefix):
        print(f"{scene}: no picture"); good = False; continue
    out = subprocess.run(
        ["convert", "jpg:-", "-colorspace", "Gray", "-format",
         "%w %h %[fx:standard_deviation*255]", "info:"],
        input=base64.b64decode(url[len(prefix):]), capture_output=True)
    fields = out.stdout.decode().split()
    if out.returncode != 0 or len(fields) != 3:
        print(f"{scene}: not a picture"); good = False; continue
    w, h, spread = int(fields[0]), int(fields[1]), float(fields[2])
    print(f"{scene}: {w}x{h}, luminance spread {spread:.1f}")
    if spread < MIN_SPREAD:
        good = False
sys.exit(0 if good else 1)
PY
}
