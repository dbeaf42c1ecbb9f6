#!/usr/bin/env bash
# scripts/package twice, under two time zones far apart: both releases hold
# an MSI, a zip and a debug zip per architecture, and are the same to the
# byte. Each run also checks what it packed under Wine.
#
#   check_package.sh SCRATCH
set -euo pipefail
scratch=$1
root=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$scratch"
for zone in Asia/Tokyo America/Los_Angeles; do
  KX7_BUILT=1 KX7_DIST="$scratch/$zone" TZ=$zone "$root/scripts/package" >"$scratch-$(basename "$zone").log" 2>&1 ||
    { cat "$scratch-$(basename "$zone").log" >&2; exit 1; }
done
version=$(sed -n 's/^project(kx7mode VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
expected=$(for bits in 32 64; do printf 'kx7mode-%s-win%s%s\n' "$version" "$bits" .msi "$version" "$bits" .zip \
  "$version" "$bits" -debug.zip; done | sort)
listed=$(awk '{ print $2 }' "$scratch/Asia/Tokyo/SHA256SUMS" | sort)
[ "$listed" = "$expected" ] || { echo "package: SHA256SUMS lists $listed" >&2; exit 1; }
(cd "$scratch/Asia/Tokyo" && sha256sum --quiet -c SHA256SUMS)
cmp "$scratch/Asia/Tokyo/SHA256SUMS" "$scratch/America/Los_Angeles/SHA256SUMS" ||
  { echo "package: the releases built in two time zones differ" >&2; exit 1; }
echo "package: the same release from Asia/Tokyo and America/Los_Angeles"
