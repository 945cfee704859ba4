#!/usr/bin/env bash
# make check-deb: the Debian package tried as a new user would try it.
#
# Builds the package and reads it back (tests/desktop/check_deb.sh, lintian
# included); makes a clean Debian 12 root with debootstrap from the Debian
# mirror this machine's apt uses (kept under BUILD/check-deb/ for the next
# run); installs the package there with apt, recommendations left out; then,
# as an ordinary user of that root:
#   - help, version and an unknown option answer without a display;
#   - the program started through the Exec line of its installed menu entry
#     on a virtual display shows its window and the picture, draws its logo
#     whole, speaks Italian in the open dialog, which starts in the user's
#     pictures folder, saves an icon as PNG into home, and prints nothing
#     (tests/desktop/check_installed.cpp);
# and at last purges it: no file of it may remain.
#
# Needs root (debootstrap, chroot, mounts) and the network to the mirror.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
cache=$build/check-deb
suite=bookworm
user=tester

say() { echo "check-deb: $*"; }
fail() { echo "check-deb: FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "needs root: it makes a root with debootstrap and runs programs in it with chroot"
for tool in debootstrap chroot unshare Xvfb xdotool import lintian; do
  command -v "$tool" > /dev/null || fail "$tool is missing (make deps)"
done
for bin in check_installed gs_label_probe; do
  [ -x "$build/tests/desktop/$bin" ] || fail "$build/tests/desktop/$bin is not built"
done
mkdir -p "$cache"
started=$SECONDS

# --- The package, read back and checked by lintian ---------------------------
bash "$src/tests/desktop/check_deb.sh" "$build" "$cache/package"
deb=$(ls "$cache"/package/glyphsmith_*.deb)

# --- Where Debian's packages come from: the machine's own apt sources --------
# Every Debian entry for the suite, its updates and its security fixes, as
# "URI SUITE COMPONENTS" lines, from one-line and deb822 files alike.
sources=$(python3 - "$suite" <<'EOF'
import glob, re, sys
suite = sys.argv[1]
wanted = {suite, suite + "-updates", suite + "-security"}
entries = []
def add(types, uris, suites, comps):
    if "deb" not in types:
        return
    for u in uris:
        for s in suites:
            if s in wanted and "main" in comps:
                entries.append((u, s))
files = ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list"))
for f in files:
    try:
        lines = open(f).read().splitlines()
    except OSError:
        continue
    for line in lines:
        line = line.split("#", 1)[0].strip()
        line = re.sub(r"\[[^]]*\]", "", line)
        parts = line.split()
        if len(parts) >= 4:
            add([parts[0]], [parts[1]], [parts[2]], parts[3:])
for f in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    for block in re.split(r"\n\s*\n", open(f).read()):
        fields = {}
        for line in block.splitlines():
            if line.startswith("#") or ":" not in line or line[0].isspace():
                continue
            k, v = line.split(":", 1)
            fields[k.strip().lower()] = v.split()
        if fields.get("enabled", ["yes"])[0].lower() == "no":
            continue
        add(fields.get("types", []), fields.get("uris", []), fields.get("suites", []), fields.get("components", []))
for u, s in dict.fromkeys(entries):
    print(u, s, "main")
EOF
)
mirror=$(echo "$sources" | awk -v s="$suite" '$2 == s {print $1; exit}')
[ -n "$mirror" ] || fail "apt on this machine has no Debian source for $suite (/etc/apt/sources.list*)"

# --- A clean root, made once and kept -----------------------------------------
base=$cache/base
if [ ! -f "$base/.complete" ]; then
  say "making a clean $suite root with debootstrap (once; kept in $base)"
  rm -rf "$base"
  mkdir -p "$cache/debootstrap-debs"
  debootstrap --variant=minbase --cache-dir="$cache/debootstrap-debs" "$suite" "$base" "$mirror" \
    > "$cache/debootstrap.log" 2>&1 || { tail -n 20 "$cache/debootstrap.log" >&2; fail "debootstrap failed"; }
  touch "$base/.complete"
fi

# Each run on a fresh copy: what one run installs never helps the next.
root=$cache/root
rm -rf "$root"
cp -a "$base" "$root"
rm -f "$root/.complete"
echo "$sources" | awk '{print "deb", $1, $2, $3}' > "$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Packages fetched once are fetched from the cache next time.
mkdir -p "$cache/archives/partial"
chroot "$root" useradd --create-home --shell /bin/bash "$user"
uid=$(chroot "$root" id -u "$user")
home=/home/$user
# The user's folders, as a desktop session sets them up in Italian.
install -d -o "$uid" -g "$uid" "$root$home/Immagini" "$root$home/.config"
echo 'XDG_PICTURES_DIR="$HOME/Immagini"' > "$root$home/.config/user-dirs.dirs"
chown "$uid:$uid" "$root$home/.config/user-dirs.dirs"
install -d -m 700 -o "$uid" -g "$uid" "$root/run/user/$uid"
cp "$deb" "$root/tmp/"

# --- Inside a mount namespace of its own: its mounts go with it ---------------
export root user uid home cache build deb
unshare --mount --propagation private bash -euo pipefail -c '
fail() { echo "check-deb: FAIL: $*" >&2; exit 1; }
say() { echo "check-deb: $*"; }
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount -t sysfs sysfs "$root/sys"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
in_root() { chroot "$root" "$@"; }
# As the user, with the environment of a session and no display.
as_user() {
  chroot --userspec="$uid:$uid" "$root" /usr/bin/env -i HOME="$home" USER="$user" LOGNAME="$user" \
    PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 XDG_RUNTIME_DIR="/run/user/$uid" "$@"
}
# Every file and link of the root but the ones that change by themselves.
files() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./tmp -o -path ./home \
     -o -path ./run -o -path ./var/cache -o -path ./var/log -o -path ./var/lib/apt -o -path ./var/lib/dpkg \
     -o -path ./etc/ld.so.cache \) -prune -o \( -type f -o -type l \) -print | sort)
}

export DEBIAN_FRONTEND=noninteractive
in_root apt-get update -qq > "$cache/apt.log" 2>&1 || { cat "$cache/apt.log" >&2; fail "apt-get update failed"; }
files > "$cache/files-before"
say "installing $(basename "$deb") with --no-install-recommends"
in_root apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" >> "$cache/apt.log" 2>&1 ||
  { tail -n 30 "$cache/apt.log" >&2; fail "apt-get install failed"; }
in_root dpkg -L glyphsmith | sort > "$cache/package-files"

# Without a display: help, version and an unknown option.
out=$(as_user glyphsmith --help 2> "$cache/err") || fail "glyphsmith --help exited $?"
[ ! -s "$cache/err" ] || fail "glyphsmith --help wrote to stderr: $(cat "$cache/err")"
case "$out" in "Uso: glyphsmith"*) ;; *) fail "glyphsmith --help printed: $out" ;; esac
out=$(as_user glyphsmith --version 2> "$cache/err") || fail "glyphsmith --version exited $?"
[ ! -s "$cache/err" ] || fail "glyphsmith --version wrote to stderr: $(cat "$cache/err")"
[ "$out" = "Glyphsmith $(dpkg-deb --field "$deb" Version)" ] || fail "glyphsmith --version printed: $out"
set +e
out=$(as_user glyphsmith -x 2> "$cache/err"); code=$?
set -e
[ "$code" -eq 2 ] || fail "glyphsmith -x exited $code, not 2: $(cat "$cache/err")"
[ -z "$out" ] || fail "glyphsmith -x printed on stdout: $out"
grep -q "^glyphsmith: .*-x" "$cache/err" && grep -q "glyphsmith --help" "$cache/err" ||
  fail "glyphsmith -x said: $(cat "$cache/err")"
say "help, version and an unknown option answer without a display"

# On a display, as the user, from the menu entry.
cp "$build/tests/desktop/gs_label_probe" "$root/tmp/gs_label_probe"
chmod 755 "$root/tmp/gs_label_probe"
rm -rf "$cache/out"
install -d -m 700 "$cache/runtime"
XDG_RUNTIME_DIR="$cache/runtime" GLYPHSMITH_ROOT="$root" GLYPHSMITH_USER="$user" GLYPHSMITH_PROBE=/tmp/gs_label_probe \
  GLYPHSMITH_E2E_OUT="$cache/out" "$build/tests/desktop/check_installed" || fail "the installed program on a display"
rm -f "$root/tmp/gs_label_probe"

# Purged, with what was installed only for it: nothing of it is left.
in_root apt-get purge -y -q glyphsmith >> "$cache/apt.log" 2>&1 || fail "apt-get purge failed"
in_root apt-get autoremove --purge -y -q >> "$cache/apt.log" 2>&1 || fail "apt-get autoremove failed"
left=$(while read -r f; do [ -e "$root$f" ] || [ -L "$root$f" ] && [ ! -d "$root$f" ] && echo "$f"; done \
         < "$cache/package-files" || true)
[ -z "$left" ] || fail "purge left files of the package: $left"
stray=$(cd "$root" && find . -xdev -path ./home -prune -o -path ./tmp -prune -o -iname "*glyphsmith*" -print)
[ -z "$stray" ] || fail "purge left behind: $stray"
files > "$cache/files-after"
added=$(comm -13 "$cache/files-before" "$cache/files-after")
[ -z "$added" ] || fail "files that were not there before the install remain after the purge: $added"
say "purge leaves nothing"
'
rm -rf "$root"
say "the package checks out ($((SECONDS - started)) s)"
