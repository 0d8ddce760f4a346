# The program's whole log of a failing run: printed, and kept beside the screenshots as
# tests/smoke/artifacts/NAME.log. program_log NAME FILE
program_log() {
  local name="$1" file="$2" dir
  dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/artifacts"
  mkdir -p "$dir"
  cp "$file" "$dir/$name.log" 2>/dev/null
  echo "--- program log ($(wc -l <"$file" 2>/dev/null || echo 0) lines, kept as tests/smoke/artifacts/$name.log)"
  cat "$file" 2>/dev/null
  echo "--- end of program log"
}
