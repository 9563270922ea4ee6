#!/usr/bin/env bash
# Installs the Debian packages that Vesk needs and that are missing. Non-interactive and
# idempotent: when everything is there it changes nothing and asks no package server.
#   deps.sh          build and run
#   deps.sh --test   also what the test suite needs (X server, tools, servers it starts) and the
#                    benchmarks' baselines (jq)
set -euo pipefail

build_pkgs=(
  build-essential cmake pkg-config
  freeglut3-dev libglu1-mesa-dev libgl1-mesa-dri
  libfreeimage-dev libsoil-dev libassimp-dev liboscpack-dev libjansson-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4 libmariadb3
  zenity
  xdg-utils
)
test_pkgs=(xvfb xauth xdotool x11-utils libx11-dev clang libclang-rt-dev assimp-testmodels mariadb-server mariadb-client python3 jq)

want=("${build_pkgs[@]}")
if [[ "${1:-}" == "--test" ]]; then want+=("${test_pkgs[@]}"); fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
