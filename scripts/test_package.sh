#!/usr/bin/env bash
# The Debian package as its users meet it: built by scripts/package.sh (twice,
# to the same contents, its DOS and boot programs equal to their own builds'),
# checked by lintian, installed with apt-get, used from /usr/bin (also by a
# user who cannot write there), a diskless QEMU PC booted through its
# /usr/lib/qvtboot/qvtpxe.0, then removed with dpkg -r, which must take every
# file it installed away. The system is left as it was found, also when
# a check fails: a qvtboot package that was installed before (say, one left by
# a run that was killed) is repacked first and put back at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" != 0 ]; then
  echo "test_package.sh installs and removes a package: run it as root" >&2
  exit 1
fi

# One run at a time on this machine: two would install over each other.
exec 9>/run/lock/qvtboot-test-package.lock
flock 9

work=$(mktemp -d /tmp/qvtboot-package.XXXXXX)
chmod 755 "$work"   # the unprivileged user reads the sample diskette from here
saved=""            # the package found installed, repacked
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
state() { dpkg-query -W -f='${db:Status-Status}' qvtboot 2>/dev/null || true; }

# dpkg refuses at once when another dpkg or apt holds its lock: wait for it.
dpkg_waiting() {
  local tries=0 err
  until err=$(dpkg "$@" 2>&1 >/dev/null); do
    if [[ $err != *lock* ]] || [ $((tries += 1)) -gt 120 ]; then
      echo "$err" >&2
      return 1
    fi
    sleep 1
  done
}

finish() {
  local status=$?
  trap - EXIT INT TERM HUP
  if [ -n "$(state)" ] && [ "$(state)" != not-installed ]; then
    dpkg_waiting --purge --force-remove-reinstreq qvtboot || status=1
  fi
  if [ -n "$saved" ]; then
    dpkg_waiting -i "$saved" || status=1
  fi
  rm -rf "$work"
  [ "$status" = 0 ] && echo "test_package.sh: all checks passed" || echo "test_package.sh: FAILED" >&2
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

# --- The package -------------------------------------------------------------
bash scripts/package.sh >"$work/package.log" 2>&1 || { cat "$work/package.log" >&2; exit 1; }
version=$(sed -n 's/^project(qvtboot VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
deb=build-deb/qvtboot_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "FAIL: no $deb" >&2; ls build-deb/*.deb >&2 || true; exit 1; }
dpkg --validate-version "$(dpkg-deb -f "$deb" Version)" || fail "the package's version is not a Debian version"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), project $version"
for field in Maintainer Section Description Depends; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the control file has no $field"
done
[[ $(dpkg-deb -f "$deb" Depends) == *libc6* ]] || fail "Depends does not come from the binaries: $(dpkg-deb -f "$deb" Depends)"
[[ $(dpkg-deb -f "$deb" Suggests) == *dnsmasq-base* ]] || fail "the package does not suggest dnsmasq-base"
[[ $(dpkg-deb -f "$deb" Description) == *create* ]] || fail "the description leaves qvtimage create out"
dpkg-deb -c "$deb" | awk '{print substr($6, 2)}' | sed 's#/$##' | grep . >"$work/contents"
for path in /usr/bin/qvtboot /usr/bin/qvtimage /usr/lib/qvtboot/QVTBOOT.COM /usr/lib/qvtboot/qvtpxe.0 \
            /usr/share/man/man1/qvtboot.1.gz /usr/share/man/man1/qvtimage.1.gz \
            /usr/share/doc/qvtboot/README.md /usr/share/doc/qvtboot/copyright; do
  grep -qx "$path" "$work/contents" || fail "the package lacks $path"
done

# The DOS program and the boot program of the package are those of their
# own one-command builds (build-dos/, build-pxe/), byte for byte.
source scripts/dos_com.sh >/dev/null
cmake -S . -B build-pxe --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/netboot.cmake >/dev/null
cmake --build build-pxe -j8 >/dev/null
mkdir "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
cmp "$work/unpacked/usr/lib/qvtboot/QVTBOOT.COM" "$QVT_DOS_COM" || fail "the package's QVTBOOT.COM is not $QVT_DOS_COM"
cmp "$work/unpacked/usr/lib/qvtboot/qvtpxe.0" build-pxe/qvtpxe.0 || fail "the package's qvtpxe.0 is not build-pxe/qvtpxe.0"
man -l "$work/unpacked/usr/share/man/man1/qvtboot.1.gz" 2>/dev/null | grep -q '/usr/lib/qvtboot/qvtpxe\.0' ||
  fail "the manual page of qvtboot does not name /usr/lib/qvtboot/qvtpxe.0"
for page in qvtboot qvtimage; do
  man -l "$work/unpacked/usr/share/man/man1/$page.1.gz" 2>/dev/null | grep -q '^EXAMPLES' ||
    fail "the manual page of $page has no EXAMPLES"
done
# The installed README says first that the tree's scripts/, build/ and
# tools/ are not in the package, and names what is.
head -12 "$work/unpacked/usr/share/doc/qvtboot/README.md" | grep -q 'not of this package' ||
  fail "the installed README does not say that scripts/ and build/ are the source tree's"
for shipped in examples/dnsmasq.conf examples/qvtboot-dnsmasq@.service; do
  [ -f "$work/unpacked/usr/share/doc/qvtboot/$shipped" ] || fail "the package lacks /usr/share/doc/qvtboot/$shipped"
done

# A second package built from scratch, in the same place, holds the same:
# every file, its mode and its bytes, and the same control files. (The
# binaries' build IDs hash their debug information, which holds the build
# directory's path.)
dpkg-deb -R "$deb" "$work/first"
rm -rf build-deb
bash scripts/package.sh >"$work/package-again.log" 2>&1 || { cat "$work/package-again.log" >&2; exit 1; }
dpkg-deb -R "$deb" "$work/again"
diff -r "$work/first" "$work/again" >&2 || fail "two package builds hold different files"
for d in first again; do
  (cd "$work/$d" && find . -printf '%p %M %s\n' | sort) >"$work/$d.modes"
done
diff "$work/first.modes" "$work/again.modes" >&2 || fail "two package builds give their files different modes"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/qvtboot/copyright >"$work/copyright" 2>/dev/null || true
head -1 "$work/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable"
grep -q '^License: Expat' "$work/copyright" || fail "the copyright file names no licence"

# lintian: no error; a warning only when the README names it and says why.
status=0
lintian "$deb" >"$work/lintian" 2>"$work/lintian.err" || status=$?
[ "$status" -le 1 ] || fail "lintian could not check the package: $(cat "$work/lintian.err")"
grep -q '^E: ' "$work/lintian" && fail "lintian errors: $(grep '^E: ' "$work/lintian")"
for tag in $(sed -n 's/^W: [^:]*: \([^ ]*\).*/\1/p' "$work/lintian" | sort -u); do
  grep -q "\`$tag\`" README.md || fail "lintian warning $tag is neither fixed nor named in the README"
done

# --- Installed ---------------------------------------------------------------
# A qvtboot left installed (by hand, or by a run that was killed) is kept and
# taken away, so that this run starts from a system without it.
case "$(state)" in
  "" | not-installed) ;;
  installed)
    mkdir "$work/saved"
    (cd "$work/saved" && dpkg-repack qvtboot >/dev/null 2>&1) || { echo "cannot repack the installed qvtboot" >&2; exit 1; }
    saved=$(ls "$work"/saved/*.deb)
    dpkg_waiting -r qvtboot ;;
  *) dpkg_waiting --purge --force-remove-reinstreq qvtboot ;;
esac
# Which of the package's directories the system has already: those stay after dpkg -r.
while read -r path; do
  if [ -d "$path" ]; then echo "$path"; fi
done <"$work/contents" >"$work/dirs-before"

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=120 "./$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; exit 1; }
[ "$(state)" = installed ] || { echo "FAIL: apt-get did not install $deb" >&2; exit 1; }
[ "$(cd / && command -v qvtboot)" = /usr/bin/qvtboot ] || fail "qvtboot is not found as /usr/bin/qvtboot"

# No argument: the usage, status 1, the same text as the build tree's binary.
status=0
(cd "$work" && qvtboot) >"$work/usage" 2>&1 || status=$?
[ "$status" = 1 ] || fail "qvtboot without an argument ended with $status, not 1"
grep -q '^Usage: QVTBOOT D: \[Filename\]' "$work/usage" || fail "qvtboot without an argument shows no usage"
build-deb/qvtboot >"$work/usage-built" 2>&1 || true
cmp -s "$work/usage" "$work/usage-built" || fail "the installed usage differs from the build tree's"

# A sample diskette: a boot sector, a hidden system file, a read-only one, a
# subdirectory (not captured), a label.
disk=$work/sample.img
mkfs.fat -C -n SAMPLE "$disk" 1440 >/dev/null
head -c 30000 /dev/urandom >"$work/io.sys"
printf 'DEVICE=HIMEM.SYS\r\n' >"$work/config.sys"
printf '@ECHO OFF\r\n' >"$work/autoexec.bat"
mcopy -i "$disk" "$work/io.sys" ::IO.SYS
mcopy -i "$disk" "$work/config.sys" ::CONFIG.SYS
mcopy -i "$disk" "$work/autoexec.bat" ::AUTOEXEC.BAT
mattrib -i "$disk" +h +s ::IO.SYS
mattrib -i "$disk" +r ::CONFIG.SYS
mmd -i "$disk" ::DOS
chmod 644 "$disk"
mkdir -m 755 "$work/installed" "$work/built"
status=0
QVTBOOT_DRIVE_A=$disk qvtboot A: "$work/installed/BOOT.QVT" /B || status=$?
[ "$status" = 0 ] || fail "the installed qvtboot's capture ended with $status"
QVTBOOT_DRIVE_A=$disk build-deb/qvtboot A: "$work/built/BOOT.QVT" /B || fail "the build tree's capture failed"
cmp "$work/installed/BOOT.QVT" "$work/built/BOOT.QVT" || fail "the installed capture differs from the build tree's"
qvtimage verify "$work/installed/BOOT.QVT" --against "$disk" >/dev/null || fail "the installed qvtimage does not verify the capture"

# A diskless PC boots through the installed boot program, an image that the
# installed qvtboot captured.
python3 tests/package/installed_boot.py --qvtboot /usr/bin/qvtboot --pxe /usr/lib/qvtboot/qvtpxe.0 \
  --work "$work/boot" || fail "no diskless PC booted through /usr/lib/qvtboot/qvtpxe.0"

for page in qvtboot qvtimage; do
  [ "$(man -w "$page" 2>/dev/null)" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page gives '$(man -w "$page" 2>&1)'"
done

# The installed program's default image goes to the current directory, never
# beside the program in /usr/bin. QVTFILES chooses another place.
as_user() { setpriv --reuid=nobody --regid=nogroup --clear-groups env -u QVTFILES "$@"; }
mkdir -m 777 "$work/user-cwd"
status=0
(cd "$work/user-cwd" && as_user QVTBOOT_DRIVE_A="$disk" qvtboot A: /B) >"$work/user" 2>&1 || status=$?
[ "$status" = 0 ] || fail "a capture by an unprivileged user into its current directory ended with $status: $(cat "$work/user")"
cmp "$work/user-cwd/BOOT.QVT" "$work/built/BOOT.QVT" || fail "the capture into the current directory differs"
[ -z "$(ls -A /usr/bin | grep -i 'boot\.qvt')" ] || fail "something is left in /usr/bin: $(ls -A /usr/bin | grep -i 'boot\.qvt')"
# Where the user cannot write, the screen says so and standard error why.
status=0
(cd / && as_user QVTBOOT_DRIVE_A="$disk" qvtboot A:) >"$work/user" 2>"$work/user-err" || status=$?
[ "$status" = 3 ] || fail "a capture into / by an unprivileged user ended with $status, not 3: $(cat "$work/user")"
grep -qx "Can't create BOOT.QVT" "$work/user" || fail "no \"Can't create BOOT.QVT\": $(cat "$work/user")"
grep -qx "qvtboot: cannot create BOOT.QVT: Permission denied" "$work/user-err" ||
  fail "no reason on standard error: $(cat "$work/user-err")"
mkdir -m 777 "$work/user-images"
status=0
(cd / && as_user QVTFILES="$work/user-images/" QVTBOOT_DRIVE_A="$disk" qvtboot A: /B) || status=$?
[ "$status" = 0 ] || fail "a capture to \$QVTFILES by an unprivileged user ended with $status"
cmp "$work/user-images/BOOT.QVT" "$work/built/BOOT.QVT" || fail "the capture to \$QVTFILES differs"

# --- Removed -----------------------------------------------------------------
dpkg -L qvtboot >"$work/listed"
dpkg_waiting -r qvtboot
case "$(state)" in "" | not-installed) ;; *) fail "dpkg -r left qvtboot in state '$(state)'" ;; esac
while read -r path; do
  [ "$path" = /. ] && continue
  if [ -e "$path" ] && ! grep -qx "$path" "$work/dirs-before"; then
    fail "dpkg -r left $path"
  fi
done <"$work/listed"

[ "$failures" = 0 ]
