# The program's data for the whole-program benchmarks at rest: an image wallpaper on display 0
# and the Island, the Dock, the Control Center and the menu bar on. Source it, then call
# at_rest_home FOLDER: the folder becomes a home with that data (English texts).
at_rest_home() {
  local home="$1" data="$1/.local/share/com.brackwell.farrow"
  mkdir -p "$data/library"
  convert -size 1920x1080 gradient:steelblue-navy "$data/library/wbench00000000000000.png"
  printf '[{"id":"wbench00000000000000","name":"Bench","kind":"image","src":"%s","thumb":null,"builtin":false,"added":1700000000,"accent":null,"size":%s}]\n' \
    "$data/library/wbench00000000000000.png" "$(stat -c %s "$data/library/wbench00000000000000.png")" \
    >"$data/library.json"
  echo '{"assignments":{"0":"wbench00000000000000"},"isla":true,"dock":true,"controlCenter":true,"menuBar":true,"lang":"en"}' \
    >"$data/config.json"
}
