#!/usr/bin/env bash
# Builds the Debian package from the build, as `make deb` does but into a
# folder of its own, and reads it back with dpkg-deb: its name, its files
# (those of an install under /usr), a Depends line that names the package of
# every shared library the program links and of every font family its code
# names, a changelog of this version; then Debian's own checker, lintian,
# must have nothing to say above a note.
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
      usr/share/doc/glyphsmith/LICENSE usr/share/doc/glyphsmith/README.md usr/share/doc/glyphsmith/changelog.gz
      usr/share/doc/glyphsmith/copyright usr/share/man/man1/glyphsmith.1.gz)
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
  # A here-string, not echo into grep -q: grep leaves at its first match, and
  # echo writing the lines after it would die of a broken pipe, which
  # pipefail reports as a missing package.
  grep -qx "$owner" <<< "$names" || fail "Depends lacks $owner (for $soname): $depends"
done

# Every font family the code names, among those this machine has, comes from
# a package in Depends (or in one of its alternatives): a family missing on
# the user's machine gets a stand-in of other widths, and text is cut off.
src=$(cd "$(dirname "$0")/../.." && pwd)/src
alternatives=$(echo "$depends" | tr ',|' '\n\n' | sed 's/^ *//; s/[ (].*//')
families=$(fc-list : family | tr ',' '\n' | sort -u)
named=$(grep -rhoE '"[^"]{2,60}"' "$src" | tr -d '"' | sort -u | grep -Fx -f <(echo "$families") || true)
[ -n "$named" ] || fail "no font family named in $src is installed here"
while IFS= read -r family; do
  # Some family's faces come in several packages: one in Depends will do.
  owners=$(fc-list "$family" file | sed 's/: *$//' | xargs -r -d '\n' dpkg -S 2>/dev/null | cut -d: -f1 | sort -u)
  [ -n "$owners" ] || fail "no package owns a font of \"$family\""
  grep -qxF -f <(echo "$alternatives") <<< "$owners" ||
    fail "Depends lacks any of $(echo $owners), the font \"$family\" the code names: $depends"
done <<< "$named"

# The changelog's latest entry is this version.
logged=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/glyphsmith/changelog.gz | gzip -dc |
         sed -n '1s/^glyphsmith (\([^)]*\)).*/\1/p')
[ "$logged" = "$version" ] || fail "the changelog's latest entry is ${logged:-none}, not $version"

# lintian: no error and no warning. It refuses to work as root, so it reads
# the package as nobody when run by root.
command -v lintian > /dev/null || fail "lintian is not installed (make deps)"
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp "$deb" "$copy/"
chmod 755 "$copy"
chmod 644 "$copy/$(basename "$deb")"
as=()
[ "$(id -u)" -ne 0 ] || as=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/nonexistent)
findings=$("${as[@]}" lintian "$copy/$(basename "$deb")" 2>&1) || true
echo "$findings" > "$out/lintian.txt"
if echo "$findings" | grep -E '^[EW]: ' > /dev/null; then
  fail "lintian: $(echo "$findings" | grep -E '^[EW]: ')"
fi

echo "$deb checks out: Depends: $depends"
