#!/usr/bin/env bash
# Checks the Debian package built in BUILD (`make package`) and an installation of BUILD into
# a temporary root:
#   check-package.sh BUILD
# - lintian reports no error;
# - the package holds exactly the expected files, with their modes; the configuration files
#   are its conffiles, the access-code table byte for byte the shipped one;
# - Depends names the linked libraries (dpkg-shlibdeps) and the Qt platform plugins;
# - the desktop entry validates, the manual pages render without a warning;
# - `cmake --install` with DESTDIR (twice: the second keeps a changed configuration), then
#   the installed korvotool runs (--version, a headless script on a virtual scanner, the about
#   box in windows off screen) with the source and build trees out of reach, so it finds its
#   templates, pictures and access codes only through the installed paths;
# - the virtual scanner's systemd user unit verifies and its command runs the installed daemon.
# The machine's own /etc is never written: staging and installing go below DESTDIR.
set -euo pipefail

build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

etc_before=$( [ -e /etc/korvotool ] && echo present || echo absent )
work=$(mktemp -d /tmp/korvo-package-check.XXXXXX)
trap 'rm -rf "$work"' EXIT

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$build/korvotool_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "no package $deb: run make package first" >&2; exit 1; }

# --- lintian -------------------------------------------------------------------------------
if lintian --fail-on error --tag-display-limit 0 "$deb" > "$work/lintian.txt" 2>&1; then
  pass "lintian: no errors ($(grep -c '^W:' "$work/lintian.txt" || true) warnings)"
else
  fail "lintian:"; grep '^E:' "$work/lintian.txt" >&2 || cat "$work/lintian.txt" >&2
fi

# --- contents and modes --------------------------------------------------------------------
# Every file, as "mode path"; directories are left out.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $6}' | sort -k2 > "$work/contents.txt"
{
  echo "-rw-r--r-- ./etc/korvotool/access-codes"
  echo "-rw-r--r-- ./etc/korvotool/korvotool.ini"
  echo "-rw-r--r-- ./etc/korvotool/machine.ini"
  echo "-rw-r--r-- ./lib/udev/rules.d/70-korvotool.rules"
  echo "-rwxr-xr-x ./usr/bin/korvo-vscannerd"
  echo "-rwxr-xr-x ./usr/bin/korvotool"
  echo "-rw-r--r-- ./usr/lib/systemd/user/korvo-vscannerd@.service"
  echo "-rw-r--r-- ./usr/share/applications/korvotool.desktop"
  for f in README.md changelog.gz copyright; do echo "-rw-r--r-- ./usr/share/doc/korvotool/$f"; done
  for s in 16 24 32 48 64 128 256; do
    echo "-rw-r--r-- ./usr/share/icons/hicolor/${s}x${s}/apps/korvotool.png"
  done
  echo "-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/korvotool.svg"
  for f in "$src"/resources/dialogs/*.dlg; do
    case $(basename "$f") in 9*_AllControls*) continue ;; esac
    echo "-rw-r--r-- ./usr/share/korvotool/dialogs/$(basename "$f")"
  done
  for f in "$src"/resources/pictures/*; do
    echo "-rw-r--r-- ./usr/share/korvotool/pictures/$(basename "$f")"
    case $f in *.svg)
      for s in 16 24 32 48 64 128 256; do
        echo "-rw-r--r-- ./usr/share/korvotool/pictures/$(basename "$f" .svg)-$s.png"
      done ;;
    esac
  done
  echo "-rw-r--r-- ./usr/share/metainfo/korvotool.metainfo.xml"
  echo "-rw-r--r-- ./usr/share/man/man1/korvo-vscannerd.1.gz"
  echo "-rw-r--r-- ./usr/share/man/man1/korvotool.1.gz"
} | sort -k2 > "$work/expected.txt"
if diff -u "$work/expected.txt" "$work/contents.txt" > "$work/contents.diff"; then
  pass "contents: $(wc -l < "$work/contents.txt") files with the expected modes"
else
  fail "contents differ from the expected files and modes (- expected, + packaged):"
  grep '^[-+][-dl]' "$work/contents.diff" >&2 || cat "$work/contents.diff" >&2
fi

# --- conffiles, the table, dependencies ----------------------------------------------------
dpkg-deb -e "$deb" "$work/control"
conffiles=$(sort "$work/control/conffiles")
expected_conffiles=$(printf '%s\n' /etc/korvotool/access-codes /etc/korvotool/korvotool.ini /etc/korvotool/machine.ini)
[ "$conffiles" = "$expected_conffiles" ] && pass "conffiles: $(echo $conffiles)" ||
  fail "conffiles are '$(echo $conffiles)', expected '$(echo $expected_conffiles)'"
unlisted=$(awk '{print substr($2, 2)}' "$work/contents.txt" | grep '^/etc/' | grep -vxF "$conffiles" || true)
[ -z "$unlisted" ] || fail "files in /etc that are not conffiles: $unlisted"

dpkg-deb -x "$deb" "$work/root"
cmp -s "$src/resources/access-codes" "$work/root/etc/korvotool/access-codes" &&
  pass "the access-code table is the shipped one, byte for byte" ||
  fail "the packaged access-code table differs from resources/access-codes"

depends=$(dpkg-deb -f "$deb" Depends)
for dep in qt6-qpa-plugins libc6 libqt6widgets6 libudev1 libssl3; do
  case ", $depends," in *", $dep "*|*", $dep,"*) ;; *) fail "Depends lacks $dep: $depends" ;; esac
done
pass "Depends: $depends"

# --- desktop entry, manual pages -----------------------------------------------------------
if desktop-file-validate "$work/root/usr/share/applications/korvotool.desktop" > "$work/desktop.txt" 2>&1 &&
   [ ! -s "$work/desktop.txt" ]; then
  pass "desktop entry valid"
else
  fail "desktop-file-validate:"; cat "$work/desktop.txt" >&2
fi
for page in "$work"/root/usr/share/man/man1/*.1.gz; do
  if zcat "$page" | LC_ALL=C.UTF-8 groff -man -ww -z > "$work/groff.txt" 2>&1 && [ ! -s "$work/groff.txt" ]; then
    pass "$(basename "$page") renders without warnings"
  else
    fail "$(basename "$page"):"; cat "$work/groff.txt" >&2
  fi
done

# --- an installation into a temporary root, run with the trees out of reach -----------------
root="$work/install"
DESTDIR="$root" cmake --install "$build" > "$work/install.txt" 2>&1 || { fail "cmake --install:"; cat "$work/install.txt" >&2; }
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
# Installing again keeps what the administrator changed in the configuration.
echo "# changed by the administrator" >> "$root/etc/korvotool/machine.ini"
cp "$root/etc/korvotool/machine.ini" "$work/machine.ini.changed"
DESTDIR="$root" cmake --install "$build" > "$work/install.txt" 2>&1 || { fail "cmake --install again:"; cat "$work/install.txt" >&2; }
cmp -s "$work/machine.ini.changed" "$root/etc/korvotool/machine.ini" &&
  pass "a second cmake --install kept the changed machine.ini" ||
  fail "a second cmake --install replaced the changed machine.ini"
mkdir -p "$work/home" "$work/tmp" "$work/run" && chmod 0700 "$work/tmp" "$work/run"
cp "$src/tests/app/scripts/run-headless.txt" "$work/script.txt"
# A private mount namespace hides the source and build trees (and an installation of the
# machine's own, /etc/korvotool) behind empty folders; nothing outside it changes.
hide="mount -t tmpfs none '$src'"
case $build in "$src"/*) ;; *) hide="$hide && mount -t tmpfs none '$build'" ;; esac
[ -d /etc/korvotool ] && hide="$hide && mount -t tmpfs none /etc/korvotool"
run_installed() {
  unshare -rm sh -c "$hide && cd '$work' && exec env -i PATH=/usr/bin:/bin HOME='$work/home' TMPDIR='$work/tmp' \
    XDG_RUNTIME_DIR='$work/run' QT_QPA_PLATFORM=offscreen '$root$prefix/bin/korvotool' $*"
}
if out=$(run_installed --version 2>&1) && [ "$out" = "korvotool $version" ]; then
  pass "installed korvotool --version: $out"
else
  fail "installed korvotool --version printed '$out'"
fi
if run_installed --headless --virtual-scanner QF-7410A --profile-dir "'$work/profile'" --script "'$work/script.txt'" \
     > "$work/headless.txt" 2>&1 &&
   grep -q '^dialog "7010_7410_M840_845_850 Tool"' "$work/headless.txt" &&
   grep -q '^8 button "&Close"' "$work/headless.txt"; then
  pass "installed korvotool ran the headless script (the default service code, the main dialog)"
else
  fail "installed korvotool, headless script:"; cat "$work/headless.txt" >&2
fi
# The windows (Qt, off screen): the about box shows the application icon from the installed
# pictures; a picture that is not found is reported on standard error.
printf '%s\n' 'type 1000 PLOVER' 'click OK' 'wait-for "7010_7410_M840_845_850 Tool"' 'click "A&bout..."' \
  'wait-for "About 7010_7410_M840_845_850 Tool" 0' "screenshot $work/about.png" 'end' > "$work/about.txt"
if run_installed --virtual-scanner QF-7410A --profile-dir "'$work/profile'" --script "'$work/about.txt'" \
     > "$work/windows.txt" 2>&1 && ! grep -q 'not found' "$work/windows.txt" && [ -s "$work/about.png" ]; then
  pass "installed korvotool drew the about box in windows with the installed pictures"
else
  fail "installed korvotool, windows off screen:"; cat "$work/windows.txt" >&2
fi
# The virtual scanner's user unit: systemd reads it without a complaint, and its command line
# (instance QF-7410A, state folder in the temporary root) starts the installed daemon, which
# saves the device's state file when stopped as systemd stops it (SIGTERM).
unit="$work/korvo-vscannerd@QF-7410A.service"
sed "s#^ExecStart=$prefix/bin/#ExecStart=$root$prefix/bin/#" "$root$prefix/lib/systemd/user/korvo-vscannerd@.service" > "$unit"
if XDG_RUNTIME_DIR="$work/run" systemd-analyze --user --man=no verify "$unit" > "$work/verify.txt" 2>&1 &&
   [ ! -s "$work/verify.txt" ]; then
  pass "systemd user unit verified"
else
  fail "systemd-analyze verify:"; cat "$work/verify.txt" >&2
fi
command=$(sed -n 's/^ExecStart=//p' "$unit" | sed "s#%i#QF-7410A#g; s#%S#$work/state#g")
mkdir -p "$work/state/korvotool"
coproc daemon { exec env -i XDG_RUNTIME_DIR="$work/run" $command 2> "$work/daemon.txt"; }
daemon_pid=$daemon_PID
if read -r -t 20 ready <&"${daemon[0]}" && [[ $ready == ready* ]]; then
  kill -TERM "$daemon_pid"; wait "$daemon_pid" && status=0 || status=$?
  if [ "$status" -eq 0 ] && [ -s "$work/state/korvotool/QF-7410A.state" ]; then
    pass "the unit's command started the installed daemon ($ready) and saved its state when stopped"
  else
    fail "the unit's daemon ended with $status, state file: $(ls -l "$work/state/korvotool" 2>&1)"; cat "$work/daemon.txt" >&2
  fi
else
  kill -TERM "$daemon_pid" 2>/dev/null || true
  fail "the unit's command ($command) did not get ready:"; cat "$work/daemon.txt" >&2
fi

etc_after=$( [ -e /etc/korvotool ] && echo present || echo absent )
[ "$etc_before" = "$etc_after" ] || fail "/etc/korvotool was $etc_before before the check and is $etc_after now"

if [ "$failures" -ne 0 ]; then
  echo "check-package: $failures check(s) failed" >&2
  exit 1
fi
echo "check-package: $deb passed"
