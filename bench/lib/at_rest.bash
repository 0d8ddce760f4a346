# The program's data for the whole-program benchmarks at rest: an image wallpaper on display 0
# and the Island, the Dock, the Control Center and the menu bar on. Source it, then call
# at_rest_home FOLDER: the folder becomes a home with that data (English texts).
source "$(dirname "${BASH_SOURCE[0]}")/../../tests/smoke/lib/page_store.bash"
at_rest_home() {
  local home="$1" data="$1/.local/share/com.brackwell.farrow"
  mkdir -p "$data/library"
  convert -size 1920x1080 gradient:steelblue-navy "$data/library/wbench00000000000000.png"
  printf '[{"id":"wbench00000000000000","name":"Bench","kind":"image","src":"%s","thumb":null,"builtin":false,"added":1700000000,"accent":null,"size":%s}]\n' \
    "$data/library/wbench00000000000000.png" "$(stat -c %s "$data/library/wbench00000000000000.png")" \
    >"$data/library.json"
  echo '{"assignments":{"0":"wbench00000000000000"},"isla":true,"dock":true,"controlCenter":true,"menuBar":true,"lang":"en"}' \
    >"$data/config.json"
  # The scenes' pictures are stored, as after a first start: figures of the program at rest.
  scenes_pictured "$home/.local/share"
}

# start_at_rest HOME LOG NAME: starts the program with --tray on that home, logging to LOG, and
# waits (at most 30 s) for the Island's page; sets `tm` and adds it to `pids`. NAME prefixes the
# message when the page never loads.
start_at_rest() {
  env -u XDG_DATA_HOME HOME="$1" TIDEMARK_LOG=debug "$tidemark" --tray >"$2" 2>&1 &
  tm=$!
  pids+=($tm)
  for _ in $(seq 1 600); do grep -qs "page loaded isla" "$2" && return 0; sleep 0.05; done
  echo "$3: the Island page never loaded"
  return 1
}
