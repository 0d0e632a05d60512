#!/usr/bin/env bash
# Installs the Debian packages the build needs, and only those that are missing.
set -euo pipefail
pkgs=(g++ cmake ninja-build ccache libgtest-dev libgmock-dev libbenchmark-dev antlr libantlr-dev
      qt6-base-dev qt6-translations-l10n libjpeg-dev libboost-dev libxxhash-dev fonts-wqy-microhei xvfb xauth python3)
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq || true
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
