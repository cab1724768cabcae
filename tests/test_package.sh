#!/usr/bin/env bash
# Builds the Debian package from an already built tree and checks what it
# installs: the program in a directory of its own, the command that leads
# there, the administrator's search-path list as a conffile that upgrades
# keep, a valid desktop entry and the icons it names, the documentation
# Debian asks for, the maintainer scripts and the units of the nightly index
# build, each dependency named once, lintian's verdict, and that the packaged
# program starts for a normal user.
# Usage: test_package.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack could not build the package" >&2
  exit 1
fi
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: expected one package, got: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}

# The listing is checked as dpkg will unpack it: types, modes and the link target.
contents=$(dpkg-deb --contents "$deb" | awk '{ $3 = $4 = $5 = ""; print }' | tr -s ' ')
expect_entry() {
  grep -qxF -- "$1" <<<"$contents" || fail "package lacks '$1'"
}
expect_entry "-rwxr-xr-x root/root ./usr/lib/kelvo/kelvo"
expect_entry "lrwxrwxrwx root/root ./usr/bin/kelvo -> ../lib/kelvo/kelvo"
expect_entry "-rw-r--r-- root/root ./usr/lib/kelvo/kelvo-window.so"
expect_entry "-rw-r--r-- root/root ./usr/share/applications/kelvo.desktop"
expect_entry "-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/kelvo.svg"
for size in 48 256; do
  expect_entry "-rw-r--r-- root/root ./usr/share/icons/hicolor/${size}x${size}/apps/kelvo.png"
done
expect_entry "-rwxr-xr-x root/root ./usr/bin/kelvo-build-indexes"
expect_entry "-rwxr-xr-x root/root ./usr/lib/kelvo/kelvo-thumbnailer"
expect_entry "lrwxrwxrwx root/root ./usr/bin/kelvo-thumbnailer -> ../lib/kelvo/kelvo-thumbnailer"
expect_entry "-rw-r--r-- root/root ./usr/share/thumbnailers/kelvo.thumbnailer"
expect_entry "-rw-r--r-- root/root ./usr/share/man/man1/kelvo-thumbnailer.1.gz"
expect_entry "-rw-r--r-- root/root ./usr/share/man/man1/kelvo-build-indexes.1.gz"
expect_entry "-rw-r--r-- root/root ./usr/lib/systemd/system/kelvo-build-index@.service"
expect_entry "-rw-r--r-- root/root ./usr/lib/systemd/system/kelvo-build-index@.timer"
expect_entry "-rw-r--r-- root/root ./usr/lib/systemd/system/kelvo-watch-index.service"
expect_entry "-rwxr-xr-x root/root ./usr/lib/systemd/system-generators/kelvo-index-paths-generator"
expect_entry "-rw-r--r-- root/root ./usr/share/doc/kelvo/copyright"
expect_entry "-rw-r--r-- root/root ./usr/share/doc/kelvo/changelog.gz"
expect_entry "-rw-r--r-- root/root ./usr/share/man/man1/kelvo.1.gz"
# The administrator's list is where Debian keeps configuration, and the
# program directory's list leads there.
expect_entry "-rw-r--r-- root/root ./etc/kelvo/suchpfad.txt"
expect_entry "lrwxrwxrwx root/root ./usr/lib/kelvo/suchpfad.txt -> /etc/kelvo/suchpfad.txt"
[ "$(dpkg-deb --info "$deb" conffiles 2>/dev/null)" = /etc/kelvo/suchpfad.txt ] \
  || fail "conffiles is not exactly /etc/kelvo/suchpfad.txt"
# The maintainer scripts tell systemd of the units and never enable the timer.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -tv | awk '{ print $1, $NF }')
for script in postinst prerm postrm; do
  grep -qxF -- "-rwxr-xr-x ./$script" <<<"$control" || fail "package lacks the maintainer script $script"
  dpkg-deb --ctrl-tarfile "$deb" | tar -xO "./$script" | sh -n || fail "$script is no valid shell script"
done
for script in postinst postrm; do
  dpkg-deb --ctrl-tarfile "$deb" | tar -xO "./$script" | grep -q 'systemctl --system daemon-reload' \
    || fail "$script does not reload systemd"
done

# Installed into a root of its own, the list the administrator wrote outlives
# a second installation and the removal of the package.
inst=$work/inst
mkdir -p "$inst/var/lib/dpkg/info" "$inst/var/lib/dpkg/updates"
touch "$inst/var/lib/dpkg/status"
# dpkg looks for ldconfig and its kin in PATH, which a normal user may lack.
# The maintainer scripts run outside the root, told of it by DPKG_ROOT.
dpkg_in_root() {
  PATH="$PATH:/usr/sbin:/sbin" dpkg --root="$inst" --force-depends --force-not-root --force-script-chrootless "$@" \
    >>"$work/dpkg.log" 2>&1
}
# A timer as the administrator enables it: a link in timers.target.wants.
enable_timer() {
  mkdir -p "$inst/etc/systemd/system/timers.target.wants"
  ln -sf /usr/lib/systemd/system/kelvo-build-index@.timer \
    "$inst/etc/systemd/system/timers.target.wants/kelvo-build-index@$1.timer"
}
enabled_timers() {
  for link in "$inst"/etc/systemd/system/timers.target.wants/kelvo-build-index@*; do
    if [ -L "$link" ]; then basename "$link"; fi
  done
}
if dpkg_in_root -i "$deb"; then
  [ -f "$inst/etc/kelvo/suchpfad.txt" ] && [ ! -s "$inst/etc/kelvo/suchpfad.txt" ] \
    || fail "the installed list is not an empty file"
  printf '/srv/zeichnungen\n' >"$inst/etc/kelvo/suchpfad.txt"
  dpkg_in_root -i "$deb" || fail "the second installation failed"
  [ "$(cat "$inst/etc/kelvo/suchpfad.txt")" = /srv/zeichnungen ] || fail "installing again replaced the list"
  enable_timer archiv
  dpkg_in_root -i "$deb" || fail "an upgrade with an enabled timer failed"
  [ "$(enabled_timers)" = kelvo-build-index@archiv.timer ] || fail "an upgrade took the enabled timer"
  dpkg_in_root -r kelvo || fail "removing the package failed"
  [ "$(cat "$inst/etc/kelvo/suchpfad.txt" 2>/dev/null)" = /srv/zeichnungen ] || fail "removing the package took the list"
  [ -z "$(enabled_timers)" ] || fail "removing the package left enabled timers: $(enabled_timers)"
  dpkg_in_root -i "$deb" || fail "installing after the removal failed"
  enable_timer archiv
  enable_timer zeichner
  dpkg_in_root -P kelvo || fail "purging the package failed"
  [ -z "$(enabled_timers)" ] || fail "purging the package left enabled timers: $(enabled_timers)"
  [ ! -e "$inst/usr/lib/systemd/system/kelvo-build-index@.timer" ] || fail "purging the package left its timer unit"
else
  cat "$work/dpkg.log" >&2
  fail "dpkg could not install the package into a root of its own"
fi

for page in kelvo.1 kelvo-build-indexes.1; do
  man_warnings=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/man/man1/$page.gz | gunzip \
    | LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l - 2>&1 >/dev/null) || fail "man cannot show $page"
  [ -z "$man_warnings" ] || fail "$page: $man_warnings"
done

# Errors and warnings fail; the notes that remain are for information only.
if ! lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1; then
  cat "$work/lintian.log" >&2
  fail "lintian reports errors or warnings"
fi

root=$work/root
dpkg-deb -x "$deb" "$root"

# Qt finds the program directory through the link, so the link must end at
# the real program inside the same tree.
[ "$(readlink -f "$root/usr/bin/kelvo")" = "$root/usr/lib/kelvo/kelvo" ] \
  || fail "usr/bin/kelvo does not lead to usr/lib/kelvo/kelvo"
[ "$(head -c 4 "$root/usr/lib/kelvo/kelvo" | od -An -c | tr -d ' ')" = '177ELF' ] \
  || fail "usr/lib/kelvo/kelvo is not a program"

# The unpacked program starts for a normal user and keeps running, although
# it may not create suchpfad.txt in its own directory: it makes the user's own
# list and asks for the search paths. Offscreen, the message box waits, so the
# run ends by the time limit.
chmod 755 "$work"
chmod 555 "$root/usr/lib/kelvo"
user_home=$work/home
mkdir -m 700 "$user_home"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody:nogroup "$user_home"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
status=0
"${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$user_home" XDG_CONFIG_HOME="$user_home/.config" \
  XDG_RUNTIME_DIR="$user_home" QT_QPA_PLATFORM=offscreen \
  timeout 5 "$root/usr/bin/kelvo" >"$work/start.log" 2>&1 || status=$?
if [ $status -ne 124 ]; then
  cat "$work/start.log" >&2
  fail "the packaged program did not keep running (exit status $status)"
fi
[ "$(ls -A "$root/usr/lib/kelvo")" = "$(printf 'kelvo\nkelvo-thumbnailer\nkelvo-window.so\nsuchpfad.txt')" ] \
  || fail "the program wrote into its read-only directory"
# The link leads to this machine's /etc/kelvo; only where that list is missing
# or empty must the user's own one have been made.
if [ ! -s /etc/kelvo/suchpfad.txt ]; then
  [ -f "$user_home/.config/Kelvo/suchpfad.txt" ] && [ ! -s "$user_home/.config/Kelvo/suchpfad.txt" ] \
    || fail "the first start made no empty list of the user's own"
fi
chmod 755 "$root/usr/lib/kelvo"

# The nightly rebuild, run by hand as the timer's service runs it: the unprivileged
# user builds the shared index of each listed folder without a display; a
# missing folder fails the run and leaves the others' indexes.
archive=$work/archiv
mkdir -p "$archive/p/unter"
touch "$archive/p/387-123.dwg" "$archive/p/unter/387-124.dwg"
chmod -R a+rwX "$archive"
printf '# Ordner\n\n%s\n%s\n' "$archive/p" "$archive/fehlt" >"$work/index-paths"
chmod 644 "$work/index-paths"
status=0
"${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$user_home" \
  "$root/usr/bin/kelvo-build-indexes" "$work/index-paths" >"$work/index.log" 2>&1 || status=$?
[ $status -eq 1 ] || { cat "$work/index.log" >&2; fail "kelvo-build-indexes ended with $status, not 1, for a missing folder"; }
[ -s "$archive/p/.kelvo-index" ] || { cat "$work/index.log" >&2; fail "kelvo-build-indexes wrote no index"; }
grep -q "Suchindex für $archive/fehlt nicht erstellt" "$work/index.log" || fail "no message for the missing folder"
# The units parse (checked with the script's place in the unpacked tree), start
# the script by its name, run as the user after the @, and are not enabled by
# the package. The generator turns a list with CR LF, blanks, quotes and % into
# a drop-in that systemd reads without a warning, and the hardened service
# rates 4.0 or better (lower is safer).
if command -v systemd-analyze >/dev/null 2>&1; then
  units=$root/usr/lib/systemd/system
  sed "s|^ExecStart=kelvo-build-indexes|ExecStart=$root/usr/bin/kelvo-build-indexes|" \
    "$units/kelvo-build-index@.service" >"$work/kelvo-build-index@archiv.service"
  cp "$units/kelvo-build-index@.timer" "$work/kelvo-build-index@archiv.timer"
  printf '# Ordner\r\n%s\r\n\r\n%s\n%s\nrelativ\n' "$archive/p" "$archive/mit Leer" "$archive/q\"u%%s" \
    >"$work/generator-list"
  KELVO_INDEX_PATHS=$work/generator-list "$root/usr/lib/systemd/system-generators/kelvo-index-paths-generator" \
    "$work" "$work/early" "$work/late" || fail "the generator failed"
  dropin=$work/kelvo-build-index@.service.d/index-paths.conf
  expected_paths=$(printf 'ReadWritePaths="-%s"\n' "$archive/p" "$archive/mit Leer" "$archive/q\\\"u%%%%s")
  grep -qxF "Environment=\"KELVO_INDEX_PATHS_SUM=$(cksum <"$work/generator-list")\"" "$dropin" \
    || fail "the generator's drop-in does not tell the list's checksum as the script takes it"
  [ "$(grep '^ReadWritePaths=' "$dropin")" = "$expected_paths" ] \
    || { cat "$dropin" >&2 || true; fail "the generator's drop-in does not name exactly the listed folders"; }
  systemd-analyze verify --man=no "$work/kelvo-build-index@archiv.timer" "$work/kelvo-build-index@archiv.service" \
    >"$work/verify.log" 2>&1 || { cat "$work/verify.log" >&2; fail "systemd-analyze rejects the units"; }
  [ ! -s "$work/verify.log" ] || { cat "$work/verify.log" >&2; fail "systemd-analyze warns about the units"; }
  exposure=$(systemd-analyze security --offline=true "$work/kelvo-build-index@archiv.service" 2>&1 \
    | sed -n 's/^.*Overall exposure level for .*: \([0-9.]*\) .*$/\1/p')
  awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 4.0) }' \
    || fail "systemd-analyze security rates the service ${exposure:-not at all}, not 4.0 or better"
  echo "systemd-analyze security: $exposure"
fi
grep -qx 'ExecStart=kelvo-build-indexes' "$root/usr/lib/systemd/system/kelvo-build-index@.service" \
  || fail "the service does not start kelvo-build-indexes"
grep -qx 'User=%i' "$root/usr/lib/systemd/system/kelvo-build-index@.service" || fail "the service runs as root"
if dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qE 'postinst'; then
  dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./postinst | grep -q 'kelvo-build-index' && fail "the package enables the timer"
fi

# A PNG states its width and height in the first chunk, bytes 17 to 24.
for size in 48 256; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/kelvo.png
  [ -f "$png" ] || continue
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }')
  [ "$dims" = "${size}x${size}" ] || fail "${size} px icon is $dims"
done

desktop=$root/usr/share/applications/kelvo.desktop
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects kelvo.desktop"
  # The entry must start the packaged command and name the packaged icon.
  exec_line=$(sed -n 's/^Exec=//p' "$desktop")
  [ "$exec_line" = kelvo ] && [ -e "$root/usr/bin/kelvo" ] || fail "Exec=$exec_line is not usr/bin/kelvo"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon is not in the package"
  for key in Name Comment 'Comment[de]' Categories; do
    awk -F= -v key="$key" '$1 == key && $2 != "" { found = 1 } END { exit !found }' "$desktop" \
      || fail "kelvo.desktop lacks $key"
  done
fi

# The declared dependencies come from the linked libraries, plus the SVG and
# TIFF plugins that only the running program asks for.
depends=$(dpkg-deb --field "$deb" Depends)
depends_names=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
for lib in libqt6widgets6 libqt6gui6 libqt6core6 libstdc++6 libc6 libqt6svg6 qt6-image-formats-plugins libpoppler-qt6-3; do
  grep -qxF "$lib" <<<"$depends_names" || fail "Depends lacks $lib: $depends"
done
repeated=$(sort <<<"$depends_names" | uniq -d)
[ -z "$repeated" ] || fail "Depends names $(tr '\n' ' ' <<<"$repeated")more than once: $depends"

[ $failures -eq 0 ] || exit 1
echo "package ok: $(basename "$deb")"
echo "Depends: $depends"
