#!/usr/bin/env bash
# Checks the Debian packages that tools/package.sh made: their fields,
# dependencies and contents; the programs and the library built hardened
# (PIE, full RELRO, stack protector, fortified calls) and the library's
# soname; the maintainer scripts on a root of their own (removing disables
# the service, purging removes its links); unpacked into a temporary root,
# the sample runs,
# zanddbd answers --help and runs as its systemd unit starts it (stopping
# with status 0 on SIGTERM); the unit passes systemd-analyze verify and
# scores a low exposure; the manual pages render without a warning and name
# every option; lintian reports no error and no warning.
#
#   tools/check-packages.sh BUILD      (the packages in BUILD/packages)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: check-packages.sh BUILD}" && pwd)
version=$(sed -n 's/^project(zandrel VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
core="$build/packages/zandrel_${version}_${arch}.deb"
tools="$build/packages/zandrel-tools_${version}_${arch}.deb"
libpkg="$build/packages/libzanddb32-1_${version}_${arch}.deb"
dev="$build/packages/libzanddb32-dev_${version}_${arch}.deb"
failed=0
fail() { echo "check-packages: $*" >&2; failed=1; }
for p in "$core" "$tools" "$libpkg" "$dev"; do
  [ -f "$p" ] || { echo "check-packages: no $p" >&2; exit 1; }
done

# Fields and dependencies.
field() { dpkg-deb --field "$1" "$2"; }
[ "$(field "$core" Package)" = zandrel ] || fail "zandrel: wrong package name"
[ "$(field "$tools" Package)" = zandrel-tools ] || fail "zandrel-tools: wrong package name"
[ "$(field "$libpkg" Package)" = libzanddb32-1 ] || fail "libzanddb32-1: wrong package name"
[ "$(field "$dev" Package)" = libzanddb32-dev ] || fail "libzanddb32-dev: wrong package name"
for p in "$core" "$tools" "$libpkg" "$dev"; do
  maintainer=$(field "$p" Maintainer)
  grep -Eq '^QV Zandrel developers <[^@ ]+@[^@ ]+\.[a-z]+>$' <<<"$maintainer" && ! grep -q 'example' <<<"$maintainer" ||
    fail "$(basename "$p"): maintainer is $maintainer"
  [ "$(field "$p" Version)" = "$version" ] || fail "$(basename "$p"): version is not $version"
  [ "$(field "$p" Architecture)" = "$arch" ] || fail "$(basename "$p"): architecture is not $arch"
done
core_deps=$(field "$core" Depends)
tools_deps=$(field "$tools" Depends)
echo "zandrel depends on: $core_deps"
echo "zandrel-tools depends on: $tools_deps"
# What the programs link, as dpkg-shlibdeps found it.
for lib in libc6 libsqlite3-0 libcrypt1 libncursesw6 libmd0; do
  grep -Eq "(^|, )$lib( |,|$)" <<<"$core_deps" || fail "zandrel does not depend on $lib"
done
# A server install pulls no GUI library.
if grep -Eq 'libwx|libgtk|libx11|libgdk' <<<"$core_deps"; then fail "zandrel depends on GUI libraries"; fi
grep -Fq "zandrel (= $version)" <<<"$tools_deps" || fail "zandrel-tools does not depend on zandrel (= $version)"
# libcups2 is opened at run time, so no link names it: the package does.
grep -Eq "(^|, )libcups2( |,|$)" <<<"$(field "$core" Recommends)" || fail "zandrel does not recommend libcups2"
grep -Fq "libzanddb32-1 (= $version)" <<<"$(field "$dev" Depends)" ||
  fail "libzanddb32-dev does not depend on libzanddb32-1 (= $version)"
[ "$(dpkg-deb --info "$libpkg" shlibs)" = "libzanddb32 1 libzanddb32-1 (>= $version)" ] ||
  fail "libzanddb32-1: wrong shlibs: $(dpkg-deb --info "$libpkg" shlibs 2>&1)"
grep -qx 'activate-noawait ldconfig' <<<"$(dpkg-deb --info "$libpkg" triggers)" ||
  fail "libzanddb32-1 does not run ldconfig"
for lib in libwxgtk3.2-1 libwxbase3.2-1; do
  grep -Eq "(^|, )$lib( |,|$)" <<<"$tools_deps" || fail "zandrel-tools does not depend on $lib"
done
[ "$(dpkg-deb --info "$core" conffiles)" = /etc/zandrel/settings.ini ] ||
  fail "zandrel: /etc/zandrel/settings.ini is not its one configuration file"

# Contents.
contents() { dpkg-deb --contents "$1" | awk '$1 !~ /^d/ {print $6}' | sort; }
core_files=$(contents "$core")
tools_files=$(contents "$tools")
lib_files=$(contents "$libpkg")
dev_files=$(contents "$dev")
lib=./usr/lib/$multiarch
# has PACKAGE FILES FILE...: each FILE is in the package.
has() {
  local name=$1 files=$2 f
  shift 2
  for f in "$@"; do grep -qxF "$f" <<<"$files" || fail "$name lacks $f"; done
}
has zandrel "$core_files" ./etc/zandrel/settings.ini ./usr/bin/zandcore ./usr/bin/zanddbd ./usr/bin/zd_sfa \
  ./usr/include/zanddll.h "$lib/zandrel/dll/zanddll" \
  "$lib/zandrel/etc/zand.config" "$lib/zandrel/terminfo/cp850.map" "$lib/zandrel/terminfo/cp437.map" \
  ./usr/lib/systemd/system/zanddbd.service ./usr/lib/sysusers.d/zanddbd.conf \
  ./usr/share/doc/zandrel/copyright ./usr/share/doc/zandrel/changelog.gz \
  ./usr/share/man/man1/zandcore.1.gz ./usr/share/man/man1/zd_sfa.1.gz \
  ./usr/share/man/man5/zds.5.gz ./usr/share/man/man8/zanddbd.8.gz
has zandrel-tools "$tools_files" ./usr/bin/zdstart ./usr/bin/zandcfg "$lib/zandrel/lib/zandcfg.cfg" \
  "$lib/zandrel/html/zdhelp.cfg" ./usr/share/applications/QV.Zandrel.Configuration.desktop \
  ./usr/share/doc/zandrel-tools/copyright ./usr/share/doc/zandrel-tools/changelog.gz \
  ./usr/share/man/man1/zdstart.1.gz ./usr/share/man/man1/zandcfg.1.gz
has libzanddb32-1 "$lib_files" "$lib/libzanddb32.so.1" "$lib/libzanddb32.so.1.0.0" \
  ./usr/share/doc/libzanddb32-1/copyright ./usr/share/doc/libzanddb32-1/changelog.gz
has libzanddb32-dev "$dev_files" "$lib/libzanddb32.so" ./usr/include/zanddb32.h \
  ./usr/share/doc/libzanddb32-dev/copyright ./usr/share/doc/libzanddb32-dev/changelog.gz
all_files=$(printf '%s\n' "$core_files" "$tools_files" "$lib_files" "$dev_files")
both=$(sort <<<"$all_files" | uniq -d)
[ -z "$both" ] || fail "in more than one package: $both"
stray=$(grep -Ev '^\./(usr/(bin|include|lib|share)/|etc/zandrel/)' <<<"$all_files" || true)
[ -z "$stray" ] || fail "outside /usr and /etc/zandrel: $stray"
gui=$(grep -E 'zdstart|zandcfg|/html/|applications/' <<<"$core_files" || true)
[ -z "$gui" ] || fail "GUI files in zandrel: $gui"
if grep -q libzanddb32 <<<"$core_files"; then fail "the client library in zandrel"; fi

# Unpacked into a temporary root.
work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill -KILL "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
root=$work/root
for p in "$core" "$tools" "$libpkg" "$dev"; do dpkg -x "$p" "$root"; done

# Built as Debian hardens its packages (dpkg-buildflags, hardening=+all):
# position-independent, RELRO with BIND_NOW, the stack protector, and the
# fortified libc calls (*_chk).
hardening() {
  local f=$1 header dynamic symbols
  header=$(readelf -hlW "$f")
  dynamic=$(readelf -dW "$f")
  symbols=$(readelf --dyn-syms -W "$f")
  grep -Eq 'Type: +DYN' <<<"$header" || echo "not position-independent"
  grep -q GNU_RELRO <<<"$header" || echo "no RELRO"
  grep -Eq '\(BIND_NOW\)|\(FLAGS_1\).* NOW' <<<"$dynamic" || echo "no BIND_NOW"
  grep -q ' __stack_chk_fail' <<<"$symbols" || echo "no stack protector"
  grep -Eq ' __[a-z0-9_]+_chk(@| |$)' <<<"$symbols" || echo "no fortified call"
}
for f in usr/bin/zandcore usr/bin/zanddbd usr/bin/zd_sfa usr/bin/zdstart usr/bin/zandcfg \
         "usr/lib/$multiarch/zandrel/dll/zanddll" "usr/lib/$multiarch/libzanddb32.so.1.0.0"; do
  missing=$(hardening "$root/$f")
  [ -z "$missing" ] || fail "/$f: $(tr '\n' ' ' <<<"$missing")"
done
soname=$(readelf -dW "$root/usr/lib/$multiarch/libzanddb32.so.1.0.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libzanddb32.so.1 ] || fail "libzanddb32.so.1.0.0: soname is $soname"
[ "$(readlink "$root/usr/lib/$multiarch/libzanddb32.so.1")" = libzanddb32.so.1.0.0 ] ||
  fail "libzanddb32.so.1 does not link to libzanddb32.so.1.0.0"
[ "$(readlink "$root/usr/lib/$multiarch/libzanddb32.so")" = libzanddb32.so.1 ] ||
  fail "libzanddb32.so does not link to libzanddb32.so.1"

# The maintainer scripts on a root of their own (DPKG_ROOT): postinst records
# the unit's links (its abort-remove step, which runs the unit's part of
# configure without making the user); removing the package disables the
# service that the administrator enabled, and purging removes a link to it
# that is left and forgets the unit.
sysroot=$work/sysroot
dpkg -x "$core" "$sysroot"
dpkg-deb --control "$core" "$work/control"
mkdir -p "$sysroot/etc/systemd/system" "$sysroot/var/lib/systemd"
wants=$sysroot/etc/systemd/system/multi-user.target.wants/zanddbd.service
maintscript() {
  DPKG_ROOT=$sysroot DPKG_MAINTSCRIPT_PACKAGE=zandrel DPKG_MAINTSCRIPT_NAME=$1 \
    sh "$work/control/$1" "$2" || fail "$1 $2 failed"
}
maintscript postinst abort-remove
if [ -L "$wants" ]; then fail "postinst enabled the service"; fi
systemctl --root="$sysroot" enable zanddbd.service >/dev/null 2>&1 || fail "systemctl enable failed"
[ -L "$wants" ] || fail "systemctl enable made no link"
maintscript prerm remove
if [ -e "$wants" ] || [ -L "$wants" ]; then fail "prerm remove left the service enabled"; fi
rm "$sysroot/usr/lib/systemd/system/zanddbd.service"
maintscript postrm remove
mkdir -p "$(dirname "$wants")"
ln -s /usr/lib/systemd/system/zanddbd.service "$wants"
maintscript postrm purge
if [ -L "$wants" ]; then fail "postrm purge left the link $wants"; fi
state=$(find "$sysroot/var/lib/systemd" -name 'zanddbd*')
[ -z "$state" ] || fail "postrm purge left deb-systemd-helper's state: $state"
settings=$root/etc/zandrel/settings.ini
grep -qx "BaseDirectory=/usr/lib/$multiarch/zandrel" "$settings" || fail "settings.ini: wrong BaseDirectory"
grep -qx "bin=/usr/bin" "$settings" || fail "settings.ini: wrong bin"

# The sample, with the installation's folders moved to the unpacked root.
sed -e "s|^BaseDirectory=|BaseDirectory=$root|" -e "s|^bin=|bin=$root|" "$settings" >"$work/settings.ini"
sample=$("$top/tools/sample.sh" "$root/usr" "$work/settings.ini") || fail "the sample failed: $sample"
echo "$sample"
grep -q '^Fruit price list$' <<<"$sample" && grep -Eq '^Total +17\.5 *$' <<<"$sample" ||
  fail "the sample printed the wrong list"

usage=$("$root/usr/bin/zanddbd" --help) || fail "zanddbd --help failed"
grep -q '^usage: zanddbd --data DIR' <<<"$usage" || fail "zanddbd --help printed no usage"

# zanddbd as the unit starts it (the paths moved to the root and a data
# folder of this test's; the extra options on loopback, port 0): it serves,
# and SIGTERM stops it with status 0.
unit=$root/usr/lib/systemd/system/zanddbd.service
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
data=$work/data
mkdir -m 0750 "$data"
# A schema made with the packaged tools: zanddbd hash for its word, zanddbd
# check for its errors.
maint=$(echo maint8ch | "$root/usr/bin/zanddbd" hash)
cat >"$data/SHOP.zds" <<EOF_SCHEMA
DATABASE SHOP
MAINT-WORD $maint
ITEM CUST-NO D
ITEM NAME X SIZE 30
SET CUSTOMERS M READ 0 WRITE 0
  FIELD CUST-NO KEY
  FIELD NAME
EOF_SCHEMA
"$root/usr/bin/zanddbd" check "$data/SHOP.zds" || fail "zanddbd check refused the schema"
command_line=${exec_start//\/usr\/bin\/zanddbd/$root/usr/bin/zanddbd}
command_line=${command_line//\/var\/lib\/zanddbd/$data}
command_line=${command_line//\$ZANDDBD_OPTIONS/--listen 127.0.0.1:0 --port-file $data/port}
set -f
# shellcheck disable=SC2206  # split into words as systemd does
argv=($command_line)
set +f
echo "unit's command line: ${argv[*]}"
grep -q -- '--sync full' <<<"$exec_start" || fail "the unit does not run with --sync full"
"${argv[@]}" 2>"$work/server.log" &
server=$!
for _ in $(seq 300); do
  [ -s "$data/port" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [ -s "$data/port" ]; then
  port=$(cat "$data/port")
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then fail "zanddbd takes no connection on port $port"; fi
  kill -TERM "$server"
  status=0
  wait "$server" || status=$?
  server=""
  [ "$status" -eq 0 ] || fail "zanddbd stopped on SIGTERM with status $status"
else
  fail "zanddbd did not start as the unit runs it: $(cat "$work/server.log")"
fi

# The unit: systemd-analyze verify (the program and the pages it documents
# taken from the root) and the exposure score of its sandbox.
mkdir "$work/unit"
sed "s|/usr/bin/zanddbd|$root/usr/bin/zanddbd|" "$unit" >"$work/unit/zanddbd.service"
verify=$(MANPATH=$root/usr/share/man systemd-analyze verify "$work/unit/zanddbd.service" 2>&1) ||
  fail "systemd-analyze verify failed: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify: $verify"
score=$(systemd-analyze security --offline=yes --threshold=20 --no-pager "$work/unit/zanddbd.service" 2>&1) ||
  fail "the unit's exposure is above 2.0: $(tail -1 <<<"$score")"
echo "systemd-analyze security: $(tail -1 <<<"$score")"

# The manual pages as installed.
python3 "$top/man/check_pages.py" --source "$top" --pages "$root/usr/share/man" \
  --zandcore "$root/usr/bin/zandcore" --zanddbd "$root/usr/bin/zanddbd" --zd_sfa "$root/usr/bin/zd_sfa" ||
  fail "the manual pages"

# lintian: no error and no warning (its notes are printed).
lint=$(lintian "$core" "$tools" "$libpkg" "$dev" 2>&1 | grep -v '^running with root privileges' || true)
[ -z "$lint" ] || echo "$lint"
unexpected=$(grep -E '^[EW]: ' <<<"$lint" || true)
[ -z "$unexpected" ] || fail "lintian: $unexpected"

[ "$failed" -eq 0 ] || exit 1
echo "The packages passed their checks."
