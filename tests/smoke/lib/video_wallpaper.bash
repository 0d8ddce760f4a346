# A data folder whose library holds one generated H.264 video assigned to display 0.
# seed_video_wallpaper DATA_DIR ID SIZE SECONDS [extra ffmpeg args...]
seed_video_wallpaper() {
  local data="$1" id="$2" size="$3" seconds="$4"
  shift 4
  mkdir -p "$data/library/thumbs"
  local video="$data/library/$id.mp4"
  ffmpeg -loglevel error -f lavfi -i "testsrc2=size=$size:rate=30" -t "$seconds" \
    -c:v libx264 "$@" -pix_fmt yuv420p "$video" || return 1
  cat >"$data/library.json" <<JSON
[{"id":"$id","name":"Video","kind":"video","src":"$video","thumb":null,"builtin":false,"added":1700000000,"accent":null,"size":$(stat -c %s "$video")}]
JSON
  echo "{\"assignments\":{\"0\":\"$id\"},\"isla\":false}" >"$data/config.json"
}
