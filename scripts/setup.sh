#!/usr/bin/env bash
# Installs every build and test dependency from Debian packages, once.
# Quick when everything is present; waits while another apt holds the lock.
set -euo pipefail

PACKAGES=(
  cmake g++ make pkg-config
  libcups2-dev libcupsimage2-dev liblcms2-dev liblzo2-dev libpng-dev
  libgtest-dev googletest libbenchmark-dev
  cups cups-client cups-ppdc cups-filters ghostscript libpappl-dev
  clang libclang-rt-14-dev
  chromium nodejs
)
# npm from Debian, unless the installed nodejs carries its own.
command -v npm >/dev/null || PACKAGES+=(npm)

# One dpkg-query for all: packages it does not know are left out of its output.
installed="$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null |
             sed -n 's/ install ok installed$//p' || true)"
missing=()
for pkg in "${PACKAGES[@]}"; do
  grep -qxF "$pkg" <<<"$installed" || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
APT_OPTS=(-o DPkg::Lock::Timeout=600 -y -q)
$SUDO apt-get "${APT_OPTS[@]}" update
$SUDO apt-get "${APT_OPTS[@]}" install --no-install-recommends "${missing[@]}"
