#!/usr/bin/env bash
# Installs every Debian package that the build, the programs and the tests need.
# Idempotent: only what is missing is installed, and the package lists are
# refreshed once, only when something must be installed.
set -euo pipefail

PACKAGES=(
  # build
  cmake g++ make pkg-config ccache zlib1g-dev
  libsdl2-dev libcairo2-dev libfreetype-dev libfontconfig-dev libpng-dev libjpeg-dev
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libharfbuzz-dev
  libgtest-dev libgmock-dev libbenchmark-dev libgif-dev
  # fonts
  fontconfig fonts-dejavu-core fonts-liberation2 fonts-crosextra-carlito fonts-crosextra-caladea
  fonts-urw-base35 fonts-wine
  # build-time and test tools, independent peers
  python3 zip unzip python3-olefile python3-cryptography python3-fonttools python3-pil python3-cairo
  libexpat1-dev libgsf-bin qpdf mupdf-tools xvfb xauth imagemagick
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Another install (unattended upgrades on a fresh machine) may hold the lock: wait for it.
APT=(apt-get -o DPkg::Lock::Timeout=900)
$SUDO "${APT[@]}" update -qq
$SUDO "${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}"
