#!/usr/bin/env bash
# Builds the Debian packages printer-driver-vortan and vortan-tools and checks
# them:
#   1. installs the packaging tools and the build dependencies of
#      debian/control (mk-build-deps);
#   2. builds with dpkg-buildpackage -us -uc -b in a clean copy of the tree
#      (git archive of the committed tree plus uncommitted changes to tracked
#      files; untracked files are left out, as from a packager's checkout);
#   3. lintian: no error and no warning (overrides carry their reason);
#   4. hardening-check on every executable the packages install.
# The packages land in build-package/.
#
#   scripts/package.sh [--nocheck]    --nocheck: without the test suite
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"

nocheck=0
case "${1:-}" in
  "") ;;
  --nocheck) nocheck=1 ;;
  *) echo "usage: $0 [--nocheck]" >&2; exit 2 ;;
esac

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
APT=(apt-get -o DPkg::Lock::Timeout=600 -y -q --no-install-recommends)

# --- 1. tools and build dependencies ---------------------------------------
tools=(dpkg-dev debhelper devscripts equivs lintian git)
installed="$(dpkg-query -W -f='${Package} ${Status}\n' "${tools[@]}" 2>/dev/null |
             sed -n 's/ install ok installed$//p' || true)"
if [ "$(wc -w <<<"$installed")" -ne ${#tools[@]} ]; then
  echo "Installing the packaging tools"
  $SUDO "${APT[@]}" update >/dev/null
  $SUDO "${APT[@]}" install "${tools[@]}" >/dev/null
fi

# A fixed place (not a new temporary folder each time), so that a compiler
# cache set up in the environment finds the same paths again.
work="$ROOT/build-package"
rm -rf "$work"
mkdir -p "$work"
profiles=()
[ "$nocheck" -eq 0 ] || profiles=(-Pnocheck)
if ! dpkg-checkbuilddeps "${profiles[@]}" debian/control 2>/dev/null; then
  echo "Installing the build dependencies"
  (cd "$work" && $SUDO mk-build-deps --install --remove \
     --tool "${APT[*]}" "$ROOT/debian/control" >/dev/null)
fi

# --- 2. the build, from a clean copy ----------------------------------------
src="$work/rastertovortan"
mkdir -p "$src"
rev="$(git stash create)"
git archive "${rev:-HEAD}" | tar -x -C "$src"
echo "Building the packages (dpkg-buildpackage) ..."
if [ "$nocheck" -eq 1 ]; then
  export DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}"
fi
export DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}"
if ! (cd "$src" && dpkg-buildpackage -us -uc -b "${profiles[@]}" >"$work/build.log" 2>&1); then
  tail -n 60 "$work/build.log" >&2
  echo "package.sh: dpkg-buildpackage failed" >&2
  exit 1
fi

out="$work"
changes="$(ls "$out"/*.changes)"

# --- 3. lintian -------------------------------------------------------------
echo "lintian ..."
lintian --fail-on error,warning --display-info "$changes" | tee "$out/lintian.log"

# --- 4. hardening-check on every executable ---------------------------------
echo "hardening-check ..."
for deb in "$out"/*.deb; do
  dpkg-deb -x "$deb" "$work/root"
done
checked=0
while IFS= read -r -d '' f; do
  [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  # Control-flow protection is compiled in (-fcf-protection), but Debian 12's
  # C start files carry no CET note, so no program linked there shows it to
  # hardening-check (Debian's own cupsd neither): not required.
  hardening-check --nocfprotection "$f" | sed 's/^/  /'
  checked=$((checked + 1))
done < <(find "$work/root" -type f -perm -u+x -print0)
[ "$checked" -gt 0 ] || { echo "package.sh: no executable found to check" >&2; exit 1; }

echo
echo "Packages ($checked executables hardened, lintian clean):"
ls -1 "$out"/*.deb
