#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs to build, run and test,
# and only those that are missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache lld clang-format
  clang libclang-rt-14-dev
  qtbase5-dev
  libapr1-dev libaprutil1-dev libexpat1-dev
  gsoap libgsoap-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  libfaad-dev libopencore-amrnb-dev libgsm1-dev
  zlib1g-dev uuid-dev libssl-dev openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg sox libspandsp-dev libxml2-utils
  libqt5opengl5-dev libplist-dev libopenal-dev qt5keychain-dev libdbus-1-dev
  xvfb xauth libgl1-mesa-dri fonts-dejavu-core
  dbus-daemon gnome-keyring
  # The keyring's prompter, the prompt windows seen on the virtual display,
  # and the keys a user types into them (the keyring prompt tests).
  gcr x11-utils xdotool
  # The openers of a sentrova: link outside a known desktop (the desktop
  # entry's tests).
  xdg-utils libglib2.0-bin
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
