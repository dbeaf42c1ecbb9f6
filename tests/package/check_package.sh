#!/usr/bin/env bash
# scripts/package twice, under two time zones far apart: both releases hold
# an MSI, a zip and a debug zip per architecture, each zip what an
# administrator needs (the programs, every fleet recipe, the batch ones
# with CRLF line ends, the task, the policy templates, the guide, the
# licence), with the policy templates beside the MSIs too, and are the same
# to the byte. Each run also checks what it packed under Wine, and leaves
# no process of its prefixes running.
#
#   check_package.sh SCRATCH
set -euo pipefail
scratch=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$scratch"
for zone in Asia/Tokyo America/Los_Angeles; do
  KX7_BUILT=1 KX7_DIST="$scratch/$zone" TZ=$zone "$root/scripts/package" >"$scratch-$(basename "$zone").log" 2>&1 ||
    { cat "$scratch-$(basename "$zone").log" >&2; exit 1; }
  for bits in 32 64; do
    left=$("$root/scripts/kx7-wine" "$root/build/package-prefix$bits" "$bits" processes | tr '\n' ' ')
    [ -z "$left" ] || { echo "package: processes of its $bits-bit prefix outlive it: $left" >&2; exit 1; }
  done
done
version=$(sed -n 's/^project(kx7mode VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
expected=$({ for bits in 32 64; do printf 'kx7mode-%s-win%s%s\n' "$version" "$bits" .msi "$version" "$bits" .zip \
  "$version" "$bits" -debug.zip; done; printf '%s\n' policy/kx7mode.admx policy/en-US/kx7mode.adml; } | sort)
listed=$(awk '{ print $2 }' "$scratch/Asia/Tokyo/SHA256SUMS" | sort)
[ "$listed" = "$expected" ] || { echo "package: SHA256SUMS lists $listed" >&2; exit 1; }
(cd "$scratch/Asia/Tokyo" && sha256sum --quiet -c SHA256SUMS)
expected_zip='LICENSE.txt README.txt SHA256SUMS kx7mode-detect.cmd kx7mode-detect.ps1 kx7mode-remediate.cmd
kx7mode-remediate.ps1 kx7mode-task.xml kx7mode.exe kx7modes.exe kx7modesw.exe policy/en-US/kx7mode.adml
policy/kx7mode.admx'
for bits in 32 64; do
  zip=$scratch/Asia/Tokyo/kx7mode-$version-win$bits
  [ "$(unzip -Z1 "$zip.zip" | LC_ALL=C sort | tr '\n' ' ')" = "$(tr '\n' ' ' <<<"$expected_zip")" ] ||
    { echo "package: win$bits's zip holds $(unzip -Z1 "$zip.zip" | tr '\n' ' ')" >&2; exit 1; }
  [ "$(unzip -Z1 "$zip-debug.zip" | LC_ALL=C sort | tr '\n' ' ')" = "kx7mode.exe.debug kx7modes.exe.debug kx7modesw.exe.debug " ] ||
    { echo "package: win$bits's debug zip holds $(unzip -Z1 "$zip-debug.zip" | tr '\n' ' ')" >&2; exit 1; }
  # The policy templates, as policy/ holds them.
  for template in policy/kx7mode.admx policy/en-US/kx7mode.adml; do
    unzip -p "$zip.zip" "$template" | cmp - "$root/$template" ||
      { echo "package: win$bits's $template is not policy/'s" >&2; exit 1; }
  done
  # The batch recipes as cmd reads labels, goto and call reliably: CRLF on
  # every line, as the zip holds them.
  for recipe in kx7mode-detect.cmd kx7mode-remediate.cmd; do
    unzip -p "$zip.zip" "$recipe" >"$scratch/$recipe"
    ! grep -qv $'\r$' "$scratch/$recipe" && [ "$(tail -c 1 "$scratch/$recipe" | od -An -tx1)" = ' 0a' ] ||
      { echo "package: win$bits's $recipe has a line that does not end in CRLF" >&2; exit 1; }
  done
done
cmp "$scratch/Asia/Tokyo/SHA256SUMS" "$scratch/America/Los_Angeles/SHA256SUMS" ||
  { echo "package: the releases built in two time zones differ" >&2; exit 1; }
echo "package: the same release from Asia/Tokyo and America/Los_Angeles"
