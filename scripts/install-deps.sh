#!/usr/bin/env bash
# Installs every system package the build, the game and the tests need.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git python3
  clang libclang-rt-14-dev
  libglfw3-dev libglew-dev libgl1-mesa-dev libgl1-mesa-dri libglu1-mesa-dev
  libopenal-dev libopenal1
  libenet-dev libdeflate-dev liblodepng-dev libstb-dev libcglm-dev libinih-dev
  nlohmann-json3-dev libsndfile1-dev
  libtomlplusplus-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils libxtst-dev
  # The conformance tests press the game's keys in a display of their own.
  xdotool
  fonts-terminus fonts-dotgothic16
  python3-enet
  # The two-host tests: network namespaces, a virtual link and a firewall.
  iproute2 nftables
  # The install and the Debian package, and their checks (systemd only for
  # systemd-analyze: installing it in a container starts nothing).
  dpkg-dev desktop-file-utils lintian man-db shared-mime-info systemd
)

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${packages[@]}"
