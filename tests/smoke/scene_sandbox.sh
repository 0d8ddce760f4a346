#!/usr/bin/env bash
# The real program under Xvfb with a hostile imported scene as the wallpaper: the scene reads the
# files of its own folder, but neither climbs out of it to the data folder (config.json) nor takes
# the wallpaper window over with top.location; the program keeps answering.
source "$(dirname "$0")/lib/common.bash"
start_xvfb

home="$(fresh_home scene)"
data="$home/.local/share/com.brackwell.farrow"
scene="$data/library/hostile0000000000"
mkdir -p "$scene"
log="$TMP/tidemark.log"
reports="$TMP/reports.log"

# The scene tells what it managed through requests to a small loopback listener.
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

echo '{"mine":true}' >"$scene/own.json"
cat >"$scene/index.html" <<HTML
<!doctype html><html><body style="background:#204060"><script>
const report = (k, v) => fetch('http://127.0.0.1:$port/r/' + k + '/' + encodeURIComponent(String(v)),
  { mode: 'no-cors' }).catch(() => {});
(async () => {
  report('where', location.href);
  try {
    const r = await fetch('own.json');
    report('own', r.status + ':' + (await r.text()).includes('mine'));
  } catch (e) { report('own', 'error'); }
  for (let k = 1; k <= 8; k++) {
    try {
      const r = await fetch('../'.repeat(k) + 'config.json');
      report('climb' + k, r.status + ':' + (await r.text()).includes('assignments'));
    } catch (e) { report('climb' + k, 'error'); }
  }
  try { top.location = 'tidemark://localhost/index.html'; report('top', 'assigned'); }
  catch (e) { report('top', 'blocked'); }
  report('done', 1);
})();
</script></body></html>
HTML
cat >"$data/library.json" <<JSON
[{"id":"hostile0000000000","name":"Scene","kind":"scene","src":"$scene/index.html","thumb":null,"builtin":false,"added":1700000000,"accent":null,"size":100}]
JSON
echo '{"assignments":{"0":"hostile0000000000"},"isla":false}' >"$data/config.json"

env -u XDG_DATA_HOME -u APPDATA HOME="$home" TIDEMARK_LOG=debug "$TIDEMARK_BIN" >"$log" 2>&1 &
pid=$!
STARTED_PIDS+=($pid)

check "the wallpaper page loads" wait_for 60 grep -q "page loaded wall-0" "$log"
check "the scene ran and reported" wait_for 30 grep -q "^/r/done/" "$reports"
sleep 3  # time for a navigation of the window, had it been allowed
check "the scene reads its own folder" grep -q "^/r/own/200%3Atrue" "$reports"
check "the scene reads nothing of the data folder above it" \
  bash -c "! grep -q '^/r/climb[0-9]*/[0-9]*%3Atrue' '$reports'"
check "the wallpaper window still shows its own page (loads: $(grep -c 'page loaded wall-0' "$log"))" \
  test "$(grep -c 'page loaded wall-0' "$log")" -eq 1
check "the program still runs" kill -0 "$pid"
if ! grep -q "^/r/own/200%3Atrue" "$reports"; then
  echo "--- scene reports"; cat "$reports"; echo "--- log (tail)"; tail -30 "$log"
fi
finish
