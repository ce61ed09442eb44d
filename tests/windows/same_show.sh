#!/bin/sh
# The same show on both platforms: the Linux build's recordings and the
# Windows build's (under Wine), made from the same sources, byte for byte:
# the soundtrack, the cast, a picture, the exported module, and a stretch of
# that module through each build's xm2wav.
#   tests/windows/same_show.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
# Prints what differs (the first differing byte and how many differ) and
# fails then.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
wine="$here/../../cmake/wine_run.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/linux" "$work/windows"

(cd "$work/linux" && "$linux/qelv4" --wav show.wav --cast show.cast --png 42.5 show.png --export-xm show.xm \
  && "$linux/tools/xm2wav/xm2wav" --seconds 20 show.xm module.wav)
# Windows paths, as a user on Windows writes them.
(cd "$work/windows" && "$wine" "$windows/qelv4.exe" --wav show.wav --cast '.\show.cast' --png 42.5 show.png \
  --export-xm "Z:$(printf %s "$work/windows/show.xm" | tr / '\\')" \
  && "$wine" "$windows/tools/xm2wav/xm2wav.exe" --seconds 20 show.xm '.\module.wav')

status=0
for file in show.wav show.cast show.png show.xm module.wav; do
  if cmp -s "$work/linux/$file" "$work/windows/$file"; then
    echo "same: $file ($(wc -c < "$work/linux/$file") bytes)"
  else
    status=1
    echo "DIFFERENT: $file: $(cmp "$work/linux/$file" "$work/windows/$file" 2>&1 | head -1);" \
      "$(cmp -l "$work/linux/$file" "$work/windows/$file" 2>/dev/null | wc -l) bytes differ"
  fi
done
exit $status
