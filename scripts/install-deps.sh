#!/usr/bin/env bash
# Installs the Debian packages the build needs (and those that build and check the Debian
# package: dpkg-dev, desktop-file-utils, lintian, groff), only those missing.
set -euo pipefail
pkgs=(
  g++ make cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev libudev-dev libssl-dev
  clang libclang-rt-14-dev llvm-14
  dpkg-dev desktop-file-utils lintian groff
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
