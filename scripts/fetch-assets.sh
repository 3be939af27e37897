#!/usr/bin/env bash
# Puts the five font files the build embeds into assets/fonts/ (never committed): Inter Medium and the symbol
# fallback Symbola from the Debian packages fonts-inter and fonts-symbola, Roboto Mono Regular and the Phosphor
# icon fonts from npm.
# The npm tarballs are kept in .cache/npm so a second run needs no network. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

ROBOTO_MONO_PKG="@expo-google-fonts/roboto-mono@0.4.2"
PHOSPHOR_PKG="@phosphor-icons/web@2.1.2"
INTER=/usr/share/fonts/opentype/inter/Inter-Medium.otf
SYMBOLA=/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf

out=assets/fonts
cache=.cache/npm
mkdir -p "$out" "$cache"

wanted=("$out/Inter-Medium.otf" "$out/RobotoMono-Regular.ttf" "$out/Phosphor.ttf" "$out/Phosphor-Fill.ttf" "$out/Symbola.ttf")
all_there=1
for f in "${wanted[@]}"; do [ -s "$f" ] || all_there=0; done
[ "$all_there" = 1 ] && exit 0

# Copies a font file that a Debian package installs.
from_package() {
  local file=$1 package=$2 dest=$3
  if [ ! -f "$file" ]; then
    echo "fetch-assets: $file is missing; install the Debian package $package (scripts/install-deps.sh)" >&2
    exit 1
  fi
  cp "$file" "$dest"
}
from_package "$INTER" fonts-inter "$out/Inter-Medium.otf"
from_package "$SYMBOLA" fonts-symbola "$out/Symbola.ttf"

# Unpacks one file of an npm package tarball (downloaded once into the cache) to a destination.
extract() {
  local spec=$1 member=$2 dest=$3
  local tarball
  tarball=$(ls "$cache"/"$(echo "${spec%@*}" | sed 's|^@||; s|/|-|')"-*.tgz 2>/dev/null | head -n1 || true)
  if [ -z "$tarball" ]; then
    (cd "$cache" && npm pack --silent "$spec" >/dev/null)
    tarball=$(ls "$cache"/"$(echo "${spec%@*}" | sed 's|^@||; s|/|-|')"-*.tgz | head -n1)
  fi
  tar -xzOf "$tarball" "package/$member" >"$dest.tmp"
  mv "$dest.tmp" "$dest"
}

extract "$ROBOTO_MONO_PKG" 400Regular/RobotoMono_400Regular.ttf "$out/RobotoMono-Regular.ttf"
extract "$PHOSPHOR_PKG" src/regular/Phosphor.ttf "$out/Phosphor.ttf"
extract "$PHOSPHOR_PKG" src/fill/Phosphor-Fill.ttf "$out/Phosphor-Fill.ttf"

for f in "${wanted[@]}"; do
  [ -s "$f" ] || { echo "fetch-assets: $f was not produced" >&2; exit 1; }
done
