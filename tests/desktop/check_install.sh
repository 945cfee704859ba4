#!/usr/bin/env bash
# Installs the build into a staging folder under a prefix of its own, as
# `make install PREFIX=... DESTDIR=...` does, then checks the tree: exactly the
# files a desktop needs, the icons at their sizes, and the menu entry and the
# AppStream metadata passing the validators of the desktop's own tools.
set -euo pipefail

build=$1
stage=$2
id=example.glyphsmith.Glyphsmith
prefix=/opt/glyphsmith-check

rm -rf "$stage"
mkdir -p "$stage"
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" > "$stage.log"
root=$stage$prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

# Nothing lands outside the prefix, nor outside the staging folder.
outside=$(cd "$stage" && find . -mindepth 1 \( -type f -o -type l \) ! -path ".$prefix/*")
[ -z "$outside" ] || fail "installed outside the prefix: $outside"
[ ! -e "$prefix" ] || fail "DESTDIR ignored: $prefix exists"

sizes=(16 22 24 32 48 64 128 256 512)
expected=(bin/glyphsmith share/applications/$id.desktop share/metainfo/$id.metainfo.xml
          share/doc/glyphsmith/LICENSE share/doc/glyphsmith/README.md share/doc/glyphsmith/changelog.gz
          share/doc/glyphsmith/copyright share/man/man1/glyphsmith.1.gz)
for s in "${sizes[@]}"; do expected+=("share/icons/hicolor/${s}x${s}/apps/$id.png"); done
want=$(printf '%s\n' "${expected[@]}" | sort)
have=$(cd "$root" && find . -type f | sed 's|^\./||' | sort)
[ "$want" = "$have" ] || fail "installed files differ from the expected ones:
$(diff <(echo "$want") <(echo "$have") || true)"
[ -x "$root/bin/glyphsmith" ] || fail "the program is not executable"

# Each icon a PNG of its own size, square.
for s in "${sizes[@]}"; do
  f=$root/share/icons/hicolor/${s}x${s}/apps/$id.png
  got=$(python3 -c 'import struct,sys
d=open(sys.argv[1],"rb").read(24)
assert d[:8]==b"\x89PNG\r\n\x1a\n", "not a PNG"
print("%dx%d" % struct.unpack(">II", d[16:24]))' "$f") || fail "$f is no PNG"
  [ "$got" = "${s}x${s}" ] || fail "$f is $got, not ${s}x${s}"
done

desktop=$root/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate refuses $desktop"
appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml" || fail "appstreamcli refuses the metainfo"
# The metadata, the entry it launches and the icon, seen together.
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli refuses the installed tree"

# Every type the program opens, and nothing else.
mime=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | sed '/^$/d' | sort)
want_mime=$(printf '%s\n' image/bmp image/jpeg image/tiff image/gif image/png image/vnd.microsoft.icon \
  image/x-icon image/x-win-bitmap image/wmf image/x-wmf image/webp image/avif image/heic image/heif image/jxl \
  image/vnd.adobe.photoshop image/svg+xml image/svg+xml-compressed image/emf image/x-emf | sort)
[ "$mime" = "$want_mime" ] || fail "MimeType lists $(echo $mime)"
grep -qx 'Categories=Graphics;.*' "$desktop" || fail "not in the Graphics category"
grep -qx 'Exec=glyphsmith %f' "$desktop" || fail "the entry does not start the program on a file"

# The metadata's latest release is the program's own version, which the
# installed program tells without a display.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/bin/glyphsmith" --version | sed 's/^Glyphsmith //')
grep -q "<release version=\"$version\"" "$root/share/metainfo/$id.metainfo.xml" ||
  fail "the metadata has no release $version"

# The manual page reads without a warning, where there is a reader.
if command -v man > /dev/null; then
  warnings=$(zcat "$root/share/man/man1/glyphsmith.1.gz" | LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l - 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "the manual page: $warnings"
fi

echo "installed tree under $root checks out"
