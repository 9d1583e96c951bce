#!/usr/bin/env bash
# Installs the build tree twice into temporary folders — with the prefix /usr,
# where CUPS looks, and with another prefix — and checks what lands where.
# cupstestppd then checks every installed PPD against the installed filter.
#   usage: install_test.sh <build folder>
set -euo pipefail

build="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

models=(marlo sable pindar ostrel velin brask fennic tamsin)
folders=(Marlo Sable Pindar Ostrel Velin Brask Fennic Tamsin)
config_root="$(sed -n 's/^VORTAN_CONFIG_ROOT:[A-Z]*=//p' "$build/CMakeCache.txt")"
[ -n "$config_root" ] || fail "no VORTAN_CONFIG_ROOT in $build/CMakeCache.txt"
serverbin="$(cups-config --serverbin)"
datadir="$(cups-config --datadir)"

# check_tree <root> <prefix>: the layout below DESTDIR <root>.
check_tree() {
  local root="$1" prefix="$2"
  local filter="$root$prefix/${serverbin#/usr/}/filter/rastertovortan"
  [ -f "$filter" ] || fail "no filter at $filter"
  [ "$(stat -c %a "$filter")" = 755 ] || fail "$filter has mode $(stat -c %a "$filter"), not 755"
  local backend="$root$prefix/${serverbin#/usr/}/backend/vortansim"
  [ -f "$backend" ] || fail "no backend at $backend"
  [ "$(stat -c %a "$backend")" = 755 ] || fail "$backend has mode $(stat -c %a "$backend"), not 755"
  # One description per model for lpinfo -m: the PPDs, not the .drv as well.
  [ ! -e "$root$prefix/${datadir#/usr/}/drv/vortan.drv" ] || fail "vortan.drv installed below $root$prefix"
  for tool in vortan-decode vortan-mkicc; do
    [ -x "$root$prefix/bin/$tool" ] || fail "no $tool below $root$prefix/bin"
  done
  for model in "${models[@]}"; do
    [ -s "$root$prefix/share/ppd/vortan/vortan-$model.ppd" ] || fail "no PPD for $model below $root$prefix"
  done
  # Each configuration folder holds the two profiles; the rewritable models'
  # folders also one erase mask per "Erase" choice, 1-bit bitmaps of their
  # rewritable layer's width. No other masks.
  local profiles="cms.icc sRGB.icc "
  local masks="erasing_AFNOR.bmp erasing_ISO.bmp erasing_Magnetic.bmp erasing_black.bmp erasing_white.bmp "
  for folder in "${folders[@]}"; do
    local dir="$root$config_root${folder}Driver/Filter" want="$profiles" width=""
    case "$folder" in
      Sable) want="$profiles$masks" width=648 ;;
      Tamsin) want="$profiles$masks" width=656 ;;
    esac
    [ "$(LC_ALL=C ls "$dir" 2>/dev/null | tr '\n' ' ')" = "$(tr ' ' '\n' <<<"$want" | LC_ALL=C sort | grep . | tr '\n' ' ')" ] ||
      fail "$dir holds '$(ls "$dir" 2>/dev/null | tr '\n' ' ')', not '$want'"
    [ -n "$width" ] || continue
    for mask in $masks; do
      # BITMAPINFOHEADER: width at byte 18, height at 22, bits per pixel at 28.
      local fields
      fields="$(od -An -t u4 -j 18 -N 8 "$dir/$mask" | xargs) $(od -An -t u2 -j 28 -N 2 "$dir/$mask" | xargs)"
      [ "$fields" = "$width 1016 1" ] || fail "$dir/$mask is '$fields', not '$width 1016 1'"
    done
  done
  [ -x "$root$prefix/bin/vortan-mkmask" ] || fail "no vortan-mkmask below $root$prefix/bin"
}

DESTDIR="$tmp/usr-root" cmake --install "$build" --prefix /usr >/dev/null
check_tree "$tmp/usr-root" /usr

DESTDIR="$tmp/opt-root" cmake --install "$build" --prefix /opt/vortan >/dev/null
check_tree "$tmp/opt-root" /opt/vortan

# cupstestppd insists that filters belong to root; an install by anyone else
# can only be checked for the filter's presence.
ppdtest=(cupstestppd -v -R "$tmp/usr-root")
[ "$(id -u)" -eq 0 ] || ppdtest+=(-W filters)
for model in "${models[@]}"; do
  ppd="$tmp/usr-root/usr/share/ppd/vortan/vortan-$model.ppd"
  out="$(env -u CUPS_SERVERBIN "${ppdtest[@]}" "$ppd")" || fail "cupstestppd on $model: $out"
  ! grep -q 'Missing cupsFilter' <<<"$out" || fail "cupstestppd on $model: $out"
done

# And the check has teeth: without the filter it is reported missing.
mkdir "$tmp/empty"
out="$(env -u CUPS_SERVERBIN cupstestppd -v -R "$tmp/empty" "$tmp/usr-root/usr/share/ppd/vortan/vortan-marlo.ppd" || true)"
grep -q 'Missing cupsFilter' <<<"$out" || fail "cupstestppd did not look for the filter: $out"
echo "install layout and PPDs: PASS"
