#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages the build and the tests need; a no-op when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6printsupport6 libgl-dev
  qt6-xdgdesktopportal-platformtheme
  libicu-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  fonts-liberation fontconfig
  poppler-utils binutils e2fsprogs util-linux desktop-file-utils
  hyperfine rsync xauth xvfb locales tzdata
  clang-format
  # The packaging: man page check, AppStream check, the icon's PNGs, the Debian package.
  mandoc appstream librsvg2-bin bash-completion dpkg-dev file lintian
  # The copy tests on the file systems people copy to: NTFS ignoring case, FAT, through FUSE.
  fuse3 ntfs-3g fusefat dosfstools
)

# Locales the tests format dates and sizes under; generated once.
ensure_locales() {
  local need=()
  for l in en_US de_DE; do
    locale -a 2>/dev/null | grep -qi "^$l.utf-\?8$" || need+=("$l")
  done
  [ ${#need[@]} -eq 0 ] && return 0
  for l in "${need[@]}"; do $sudo localedef -i "$l" -f UTF-8 "$l.UTF-8" || true; done
}

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  ensure_locales
  exit 0
fi

echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
ensure_locales
