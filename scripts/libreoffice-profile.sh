#!/usr/bin/env bash
# Makes the LibreOffice user profile the benchmarks run their peer on, once, and prints its URL for
# -env:UserInstallation. A user's LibreOffice starts on a profile it has opened before; a profile never
# opened makes every start run the first start's work again (in 7.4 its graphics render checks, about
# ten seconds of processor time and 200 MB), so a peer timed on a fresh profile each run looks several
# times slower than it is. The profile is made by one headless start and then marked as set up for the
# installed version (ooSetupLastVersion), which is what a user's second start sees.
#
#   bash scripts/libreoffice-profile.sh      prints file:///…/libreoffice-profile (status 1 without soffice)
#
# The folder is TESSARY_LO_PROFILE, else ${XDG_CACHE_HOME:-~/.cache}/tessary/libreoffice-profile; it is
# made again when the installed LibreOffice's version changes.
set -euo pipefail
folder=${TESSARY_LO_PROFILE:-${XDG_CACHE_HOME:-$HOME/.cache}/tessary/libreoffice-profile}
if ! command -v soffice > /dev/null; then
  echo "libreoffice-profile: soffice is not installed" >&2
  exit 1
fi
# "LibreOffice 7.4.7.2 40(Build:2)": the setup records the major and minor version.
version=$(soffice --version 2> /dev/null | awk '/LibreOffice/ { split($2, v, "."); print v[1] "." v[2]; exit }')
if [ -z "$version" ]; then
  echo "libreoffice-profile: soffice --version names no version" >&2
  exit 1
fi
mkdir -p "$(dirname "$folder")"
stamp=$folder/tessary-profile-version
# Benchmarks started side by side make it once.
exec 9> "$folder.lock"
flock 9
if [ "$(cat "$stamp" 2> /dev/null || true)" != "$version" ]; then
  rm -rf "$folder"
  mkdir -p "$folder"
  soffice "-env:UserInstallation=file://$folder" --headless --invisible --nologo --norestore \
    --terminate_after_init > /dev/null 2>&1 || true
  settings=$folder/user/registrymodifications.xcu
  if [ ! -f "$settings" ]; then
    echo "libreoffice-profile: soffice made no profile in $folder" >&2
    exit 1
  fi
  item="<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" oor:op=\"fuse\"><value>$version</value></prop></item>"
  grep -v 'ooSetupLastVersion' "$settings" | sed "s|</oor:items>|$item\n</oor:items>|" > "$settings.new"
  mv "$settings.new" "$settings"
  echo "$version" > "$stamp"
fi
echo "file://$folder"
