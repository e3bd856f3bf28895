#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages the build and the tests need; a no-op when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6printsupport6 libgl-dev
  qt6-xdgdesktopportal-platformtheme
  libicu-dev libxxhash-dev libglib2.0-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  fonts-liberation fontconfig
  poppler-utils binutils e2fsprogs util-linux desktop-file-utils
  hyperfine rsync xxhash xauth xvfb locales tzdata
  clang-format
  # The packaging: man page check, AppStream check, the icon's PNGs, the Debian package.
  mandoc appstream librsvg2-bin bash-completion dpkg-dev file lintian
  # The copy tests on the file systems people copy to: NTFS ignoring case, FAT, through FUSE.
  fuse3 ntfs-3g fusefat dosfstools
  # The copy test on file systems that share blocks between files.
  btrfs-progs xfsprogs
)
# In CI the printing system too: the tests that need a printer run a print server of their own
# (cupsd), and the machine gets a printer of its own, a cups-pdf queue, as a desktop has one,
# so that the suite shows it never sees or prints to the host's printers.
if [ "${CI:-}" = "true" ]; then
  packages+=(cups-daemon cups-client printer-driver-cups-pdf)
fi

# Locales the tests format dates and sizes under; generated once.
ensure_locales() {
  local need=()
  for l in en_US de_DE; do
    locale -a 2>/dev/null | grep -qi "^$l.utf-\?8$" || need+=("$l")
  done
  [ ${#need[@]} -eq 0 ] && return 0
  for l in "${need[@]}"; do $sudo localedef -i "$l" -f UTF-8 "$l.UTF-8" || true; done
}

# CI only: the host's print server running, with a default cups-pdf queue.
# (lpstat -r exits 0 either way: only its words tell.)
scheduler_runs() { lpstat -r 2>/dev/null | grep -qx 'scheduler is running'; }
ensure_host_printer() {
  [ "${CI:-}" = "true" ] || return 0
  if ! scheduler_runs; then
    $sudo cupsd || { echo "setup-deps.sh: cupsd did not start; the host has no printer" >&2; return 0; }
    for _ in $(seq 100); do scheduler_runs && break; sleep 0.1; done
  fi
  lpstat -p CI_Host_PDF >/dev/null 2>&1 && return 0
  local ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
  [ -f "$ppd" ] || { echo "setup-deps.sh: no cups-pdf PPD; the host has no printer" >&2; return 0; }
  $sudo lpadmin -p CI_Host_PDF -E -v cups-pdf:/ -P "$ppd" 2>/dev/null &&
    $sudo lpadmin -d CI_Host_PDF ||
    echo "setup-deps.sh: the cups-pdf queue could not be added; the host has no printer" >&2
}

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  ensure_locales
  ensure_host_printer
  exit 0
fi

echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
ensure_locales
ensure_host_printer
