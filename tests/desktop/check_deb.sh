#!/usr/bin/env bash
# Builds the Debian package from the build, as `make deb` does but into a
# folder of its own, and reads it back with dpkg-deb: its name, its files
# (those of an install under /usr) and a Depends line that names the package
# of every shared library the program links.
set -euo pipefail

build=$1
out=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" > "$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; fail "cpack failed"; }

arch=$(dpkg --print-architecture)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$out/glyphsmith_${version}_${arch}.deb
[ -f "$deb" ] || fail "no $deb; made: $(ls "$out")"

[ "$(dpkg-deb --field "$deb" Package)" = glyphsmith ] || fail "wrong package name"
[ "$(dpkg-deb --field "$deb" Architecture)" = "$arch" ] || fail "wrong architecture"

# The same files as an install under /usr.
id=example.glyphsmith.Glyphsmith
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort)
want=(usr/bin/glyphsmith usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml
      usr/share/doc/glyphsmith/LICENSE usr/share/doc/glyphsmith/README.md usr/share/man/man1/glyphsmith.1.gz)
for s in 16 22 24 32 48 64 128 256 512; do want+=("usr/share/icons/hicolor/${s}x${s}/apps/$id.png"); done
[ "$files" = "$(printf '%s\n' "${want[@]}" | sort)" ] || fail "the package holds:
$files"

# Depends names the package of each library the program links.
depends=$(dpkg-deb --field "$deb" Depends)
names=$(echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')
program=$build/glyphsmith
for soname in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  path=$(ldd "$program" | awk -v s="$soname" '$1 == s && $3 ~ /^\// {print $3}')
  [ -n "$path" ] || path=$(ldd "$program" | awk -v s="$soname" '$1 ~ s"$" {print $1}')
  owner=""
  for p in "$path" "/usr$path" "${path#/usr}"; do
    owner=$(dpkg -S "$p" 2>/dev/null | head -n1 | cut -d: -f1) && [ -n "$owner" ] && break
  done
  [ -n "$owner" ] || fail "no package owns $soname ($path)"
  echo "$names" | grep -qx "$owner" || fail "Depends lacks $owner (for $soname): $depends"
done

echo "$deb checks out: Depends: $depends"
