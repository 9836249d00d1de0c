#!/bin/sh
# make demo: builds the release tool and makes the catalog's thumbnail of every
# sample image in examples/, then a contact sheet, build/demo/index.html, that
# shows each thumbnail beside its original (where a browser can show the original).
# Needs only CMake, Ninja, a C++ compiler and stb_image (the PNG decoder, a header);
# as root on Debian it installs them.
set -e
cd "$(dirname "$0")/../.."
out=build/demo
build=build/demo-build
mkdir -p "$out"

missing=""
command -v cmake >/dev/null 2>&1 || missing="$missing cmake"
command -v ninja >/dev/null 2>&1 || missing="$missing ninja-build"
command -v c++ >/dev/null 2>&1 || missing="$missing g++"
[ -f /usr/include/stb/stb_image.h ] || missing="$missing libstb-dev"  # the PNG decoder
if [ -n "$missing" ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "installing$missing"
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
  else
    echo "make demo needs:$missing (install them, or run make demo as root on Debian)" >&2
    exit 1
  fi
fi

echo "building the release tool (log: $out/build.log)"
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRASTRA_BUILD_TESTS=OFF \
         -DRASTRA_BUILD_BENCH=OFF && cmake --build "$build"; } >"$out/build.log" 2>&1; then
  tail -n 30 "$out/build.log"
  exit 1
fi
rastra="$build/bin/rastra"
"$rastra" --version

# The Photo CD sample is read through the demo's stand-in for Kodak's library.
RASTRA_DLL_PATH="$PWD/$build/bin/demo"
export RASTRA_DLL_PATH

html="$out/index.html"
{
  echo '<!DOCTYPE html><html><head><meta charset="utf-8"><title>Rastra demo: catalog thumbnails</title>'
  echo '<style>body{font-family:sans-serif;background:#f4f4f4}figure{display:inline-block;vertical-align:top;'
  echo 'margin:8px;padding:8px;background:#fff;border:1px solid #ccc}img{display:block;margin:4px auto}'
  echo 'figcaption{font-size:12px;max-width:260px}.original{max-width:240px;max-height:160px}</style></head><body>'
  echo '<h1>Catalog thumbnails of the sample images</h1>'
} >"$html"

status=0
for sample in examples/*; do
  [ -f "$sample" ] || continue  # examples/c: the C examples
  name=$(basename "$sample")
  case "$name" in
    *.py | *.IPR) continue ;;
    *.ico | *.cur)
      # The catalog makes no thumbnails of icons and cursors: show the file itself.
      line=$("$rastra" info "$sample") || status=1
      echo "$line"
      cp "$sample" "$out/$name"
      printf '<figure><img src="%s" alt="%s"><figcaption>%s</figcaption></figure>\n' \
        "$name" "$name" "$line" >>"$html"
      continue ;;
  esac
  line=$("$rastra" thumb --output="$out/$name.thumb.jpg" "$sample" 2>&1) || {
    echo "$line"
    status=1
    continue
  }
  echo "$line"
  original=""
  case "$name" in
    *.bmp | *.jpg | *.png)
      cp "$sample" "$out/$name"
      original="<img class=\"original\" src=\"$name\" alt=\"original\">" ;;
  esac
  printf '<figure>%s<img src="%s" alt="thumbnail of %s"><figcaption>%s</figcaption></figure>\n' \
    "$original" "$name.thumb.jpg" "$name" "$line" >>"$html"
done
echo '</body></html>' >>"$html"
echo "contact sheet: $PWD/$html"
exit $status
