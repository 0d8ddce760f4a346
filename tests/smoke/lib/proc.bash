# CPU figures of the program's own processes, read from /proc: the smoke tests and the benchmarks
# source this (inside their X server's script too, through $TM_PROC_LIB).

# The process $1 and all its descendants (its web processes, its player), one pid a line; never
# other programs' processes, which keep a busy machine's figures moving.
own_tree() {
  local pid="$1" child
  echo "$pid"
  for child in $(pgrep -P "$pid" 2>/dev/null); do own_tree "$child"; done
}
# CPU ticks (user + system) of one process so far; 0 once it is gone.
ticks_of() {
  local f
  f=$(cut -d' ' -f14,15 "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }
  echo $(( ${f% *} + ${f#* } ))
}
# Ticks of the whole tree of $1 so far.
tree_ticks() {
  local t=0 p
  for p in $(own_tree "$1"); do t=$(( t + $(ticks_of "$p") )); done
  echo "$t"
}
# Ticks of process $1 over $2 seconds.
cpu_over() {
  local a; a=$(ticks_of "$1"); sleep "$2"; echo $(( $(ticks_of "$1") - a ))
}
# "pid ticks" of the process of $1's tree that worked hardest over $2 seconds.
busiest_over() {
  local p a=() pids
  pids=$(own_tree "$1")
  for p in $pids; do a+=("$p $(ticks_of "$p")"); done
  sleep "$2"
  for p in "${a[@]}"; do echo "${p% *} $(( $(ticks_of "${p% *}") - ${p#* } ))"; done |
    sort -k2,2n | tail -n1
}
