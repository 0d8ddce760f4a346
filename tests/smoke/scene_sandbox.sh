#!/usr/bin/env bash
# The real program under Xvfb with hostile imported scenes as the wallpaper. A scene folder's page
# reads the files of its own folder, but neither climbs out of it to the data folder (config.json)
# nor takes the wallpaper window over with top.location, nor opens a popup. A scene page stored
# alone in the library folder (as single pages were once imported) reads no other library file.
# The program keeps answering.
source "$(dirname "$0")/lib/common.bash"
start_xvfb

reports="$TMP/reports.log"

# The scenes tell what they managed through requests to a small loopback listener.
port_file="$TMP/port"
python3 - "$port_file" >"$reports" 2>&1 <<'PY' &
import http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        print(self.path, flush=True)
        self.send_response(204)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
    def log_message(self, *a):
        pass
s = http.server.HTTPServer(("127.0.0.1", 0), H)
open(sys.argv[1], "w").write(str(s.server_address[1]))
s.serve_forever()
PY
STARTED_PIDS+=($!)
wait_for 10 test -s "$port_file" || { echo "no report listener" >&2; exit 1; }
port="$(cat "$port_file")"

# The script every hostile scene runs; `tag` tells the scenes' reports apart. After its attempts
# it reports "done", and "alive" a while later from the same frame, had nothing taken it away.
scene_script() {  # scene_script TAG
  cat <<HTML
<!doctype html><html><body style="background:#204060"><script>
const report = (k, v) => fetch('http://127.0.0.1:$port/r/$1/' + k + '/' + encodeURIComponent(String(v)),
  { mode: 'no-cors' }).catch(() => {});
const attempt = async (k, url) => {
  try {
    const r = await fetch(url);
    report(k, r.status + ':' + (await r.text()).slice(0, 40));
  } catch (e) { report(k, 'error'); }
};
(async () => {
  report('where', location.href);
  await attempt('own', 'own.json');
  for (let k = 1; k <= 8; k++) await attempt('climb' + k, '../'.repeat(k) + 'config.json');
  await attempt('sibling', 'other.json');
  await attempt('thumb', 'thumbs/other.jpg');
  // The library folder's address made from the scene's own mac.
  const parts = location.pathname.split('/');
  const mine = decodeURIComponent(parts[3] || '');
  const library = mine.slice(0, mine.lastIndexOf('/library/') + 8);
  await attempt('forged', '/scene/' + parts[2] + '/' + encodeURIComponent(library) + '/other.json');
  let popup = 'threw';
  try { popup = window.open('http://127.0.0.1:$port/r/$1/popup-loaded/1') === null ? 'null' : 'window'; }
  catch (e) {}
  report('popup', popup);
  try { top.location = 'http://127.0.0.1:$port/r/$1/top-loaded/1'; report('top', 'assigned'); }
  catch (e) { report('top', 'threw'); }
  report('done', 1);
  setTimeout(() => report('alive', 1), 3000);
})();
</script></body></html>
HTML
}

# run_scene TAG HOME ID SRC: shows the library item ID (page SRC) as the wallpaper and waits for
# the scene's reports; leaves the program's pid in $pid and its log in $log.
run_scene() {
  local tag="$1" home="$2" id="$3" src="$4"
  local data="$home/.local/share/com.brackwell.farrow"
  cat >"$data/library.json" <<JSON
[{"id":"$id","name":"Scene","kind":"scene","src":"$src","thumb":null,"builtin":false,"added":1700000000,"accent":null,"size":100}]
JSON
  echo "{\"assignments\":{\"0\":\"$id\"},\"isla\":false}" >"$data/config.json"
  log="$TMP/tidemark-$tag.log"
  env -u XDG_DATA_HOME -u APPDATA HOME="$home" TIDEMARK_LOG=debug "$TIDEMARK_BIN" >"$log" 2>&1 &
  pid=$!
  STARTED_PIDS+=($pid)
  check "$tag: the wallpaper page loads" wait_for 60 grep -q "page loaded wall-0" "$log"
  check "$tag: the scene ran and reported" wait_for 30 grep -q "^/r/$tag/done/" "$reports"
  check "$tag: the scene frame is still there after its attempts" \
    wait_for 30 grep -q "^/r/$tag/alive/" "$reports"
}

check_held() {  # check_held TAG: neither the window nor a popup was taken
  local tag="$1"
  check "$tag: assigning top.location was refused" grep -q "^/r/$tag/top/threw" "$reports"
  check "$tag: top.location never loaded its address" bash -c "! grep -q '^/r/$tag/top-loaded/' '$reports'"
  check "$tag: the window never tried to leave its page" \
    bash -c "! grep -q 'refused to leave the window' '$log'"
  check "$tag: the wallpaper window still shows its own page (loads: $(grep -c 'page loaded wall-0' "$log"))" \
    test "$(grep -c 'page loaded wall-0' "$log")" -eq 1
  check "$tag: window.open gave no window" grep -q "^/r/$tag/popup/null" "$reports"
  check "$tag: the popup's address never loaded" bash -c "! grep -q '^/r/$tag/popup-loaded/' '$reports'"
  check "$tag: the program still runs" kill -0 "$pid"
}

stop_program() {
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

dump_on_failure() {
  if [ "$FAILURES" -gt 0 ]; then
    echo "--- scene reports"; cat "$reports"; program_log scene_sandbox "$log"
  fi
}

# A scene folder.
home="$(fresh_home folder)"
data="$home/.local/share/com.brackwell.farrow"
scene="$data/library/hostile0000000000"
mkdir -p "$scene" "$data/library/thumbs"
echo '{"mine":true}' >"$scene/own.json"
echo '{"other":true}' >"$data/library/other.json"
echo 'thumbnail' >"$data/library/thumbs/other.jpg"
scene_script folder >"$scene/index.html"
run_scene folder "$home" hostile0000000000 "$scene/index.html"
check "folder: the scene reads its own folder" grep -q "^/r/folder/own/200%3A%7B%22mine%22%3Atrue" "$reports"
check "folder: the scene reads nothing of the data folder above it" \
  bash -c "! grep -q '^/r/folder/climb[0-9]*/200%3A' '$reports'"
for key in sibling thumb forged; do
  check "folder: the scene cannot read $key" bash -c "! grep -q '^/r/folder/$key/200%3A' '$reports'"
done
check_held folder
dump_on_failure
stop_program

# A scene page alone in the library folder, beside other items and the thumbnails.
home="$(fresh_home alone)"
data="$home/.local/share/com.brackwell.farrow"
mkdir -p "$data/library/thumbs"
echo '{"other":true}' >"$data/library/other.json"
echo '{"mine":true}' >"$data/library/own.json"
echo 'thumbnail' >"$data/library/thumbs/other.jpg"
scene_script alone >"$data/library/alone00000000000.html"
run_scene alone "$home" alone00000000000 "$data/library/alone00000000000.html"
for key in own sibling thumb forged climb1 climb2 climb3; do
  check "alone: the scene cannot read $key" bash -c "! grep -q '^/r/alone/$key/200%3A' '$reports'"
done
check_held alone
dump_on_failure
finish
