#!/usr/bin/env bash
# Installs every Debian package that the build, the programs and the tests need.
# Idempotent: only what is missing is installed, and the package lists are
# refreshed once, only when something must be installed.
set -euo pipefail

PACKAGES=(
  # build
  cmake g++ make ninja-build mold pkg-config ccache zlib1g-dev
  libsdl2-dev libcairo2-dev libfreetype-dev libfontconfig-dev libpng-dev libjpeg-dev
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libharfbuzz-dev
  libgtest-dev libgmock-dev libbenchmark-dev libgif-dev
  # the fuzz targets and their short runs in the tests (clang with its fuzzer and sanitizer runtimes)
  clang libclang-rt-dev
  # fonts
  fontconfig fonts-dejavu-core fonts-liberation2 fonts-crosextra-carlito fonts-crosextra-caladea
  fonts-urw-base35 fonts-wine
  # a font for the CJK scripts that lacks the Latin punctuation they count in (its glyphs are linked)
  fonts-droid-fallback
  # build-time and test tools, independent peers
  python3 zip unzip python3-olefile python3-cryptography python3-fonttools python3-pil python3-cairo
  libexpat1-dev libgsf-bin qpdf mupdf-tools xvfb xauth imagemagick locales libxml2-utils antiword catdoc
  python3-docx
  # the peers that read back unchanged saves of workbooks
  python3-xlrd python3-openpyxl
  # Tallion's sample .xls
  python3-xlwt
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# Readers and writers must give the same numbers whatever LC_NUMERIC says; the tests check that
# under a locale whose decimal separator is a comma.
ensure_test_locale() {
  if command -v localedef >/dev/null && ! locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8'; then
    echo "install-deps: generating the de_DE.UTF-8 locale"
    $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "install-deps: de_DE.UTF-8 not generated"
  fi
}

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  ensure_test_locale
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Another install (unattended upgrades on a fresh machine) may hold the lock: wait for it.
APT=(apt-get -o DPkg::Lock::Timeout=900)
$SUDO "${APT[@]}" update -qq
$SUDO "${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}"
ensure_test_locale
