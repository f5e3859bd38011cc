#!/usr/bin/env bash
# Checks the Debian packages that tools/package.sh made: their fields,
# dependencies and contents; unpacked into a temporary root, the sample runs,
# zanddbd answers --help and runs as its systemd unit starts it (stopping
# with status 0 on SIGTERM); the unit passes systemd-analyze verify and
# scores a low exposure; the manual pages render without a warning and name
# every option; lintian reports no error.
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
failed=0
fail() { echo "check-packages: $*" >&2; failed=1; }
for p in "$core" "$tools"; do
  [ -f "$p" ] || { echo "check-packages: no $p" >&2; exit 1; }
done

# Fields and dependencies.
field() { dpkg-deb --field "$1" "$2"; }
[ "$(field "$core" Package)" = zandrel ] || fail "zandrel: wrong package name"
[ "$(field "$tools" Package)" = zandrel-tools ] || fail "zandrel-tools: wrong package name"
for p in "$core" "$tools"; do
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
for lib in libwxgtk3.2-1 libwxbase3.2-1; do
  grep -Eq "(^|, )$lib( |,|$)" <<<"$tools_deps" || fail "zandrel-tools does not depend on $lib"
done
[ "$(dpkg-deb --info "$core" conffiles)" = /etc/zandrel/settings.ini ] ||
  fail "zandrel: /etc/zandrel/settings.ini is not its one configuration file"

# Contents.
contents() { dpkg-deb --contents "$1" | awk '$1 !~ /^d/ {print $6}' | sort; }
core_files=$(contents "$core")
tools_files=$(contents "$tools")
lib=./usr/lib/$multiarch
for f in ./etc/zandrel/settings.ini ./usr/bin/zandcore ./usr/bin/zanddbd ./usr/bin/zd_sfa \
         ./usr/include/zanddb32.h ./usr/include/zanddll.h "$lib/libzanddb32.so" "$lib/zandrel/dll/zanddll" \
         "$lib/zandrel/etc/zand.config" "$lib/zandrel/terminfo/cp850.map" "$lib/zandrel/terminfo/cp437.map" \
         ./usr/lib/systemd/system/zanddbd.service ./usr/lib/sysusers.d/zanddbd.conf \
         ./usr/share/doc/zandrel/copyright ./usr/share/doc/zandrel/changelog.gz \
         ./usr/share/man/man1/zandcore.1.gz ./usr/share/man/man1/zd_sfa.1.gz \
         ./usr/share/man/man5/zds.5.gz ./usr/share/man/man8/zanddbd.8.gz; do
  grep -qxF "$f" <<<"$core_files" || fail "zandrel lacks $f"
done
for f in ./usr/bin/zdstart ./usr/bin/zandcfg "$lib/zandrel/lib/zandcfg.cfg" "$lib/zandrel/html/zdhelp.cfg" \
         ./usr/share/applications/QV.Zandrel.Configuration.desktop \
         ./usr/share/doc/zandrel-tools/copyright ./usr/share/doc/zandrel-tools/changelog.gz \
         ./usr/share/man/man1/zdstart.1.gz ./usr/share/man/man1/zandcfg.1.gz; do
  grep -qxF "$f" <<<"$tools_files" || fail "zandrel-tools lacks $f"
done
both=$(comm -12 <(echo "$core_files") <(echo "$tools_files"))
[ -z "$both" ] || fail "in both packages: $both"
stray=$(printf '%s\n%s\n' "$core_files" "$tools_files" | grep -Ev '^\./(usr/(bin|include|lib|share)/|etc/zandrel/)' || true)
[ -z "$stray" ] || fail "outside /usr and /etc/zandrel: $stray"
gui=$(grep -E 'zdstart|zandcfg|/html/|applications/' <<<"$core_files" || true)
[ -z "$gui" ] || fail "GUI files in zandrel: $gui"

# Unpacked into a temporary root.
work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill -KILL "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
root=$work/root
dpkg -x "$core" "$root"
dpkg -x "$tools" "$root"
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

# lintian: no error.  Two warnings remain, both from the client library's
# unversioned soname (libzanddb32.so, which programs link by that name).
lint=$(lintian "$core" "$tools" 2>&1 | grep -v '^running with root privileges' || true)
[ -z "$lint" ] || echo "$lint"
unexpected=$(grep -E '^[EW]: ' <<<"$lint" |
  grep -Ev '^W: zandrel: (package-name-doesnt-match-sonames libzanddb32|shared-library-lacks-version .*/libzanddb32\.so)' || true)
[ -z "$unexpected" ] || fail "lintian: $unexpected"

[ "$failed" -eq 0 ] || exit 1
echo "The packages passed their checks."
