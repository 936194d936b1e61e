#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev lld
  libwxgtk3.2-dev
  libpcre2-dev
  libsysfs-dev
  libsqlite3-dev sqlite3
  libpng-dev
  libcurl4-openssl-dev
  libssl-dev openssl
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  python3
  xvfb xauth
  librsvg2-bin fonts-dejavu-core libx11-dev libxext-dev
  wvdial ppp
  xdg-utils
  locales-all
  util-linux
  iproute2
)

# One query for all of them: every CI step runs this script.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk '/ install ok installed$/ { print $1 }' || true)
missing=()
for p in "${packages[@]}"; do
  if [[ $'\n'$installed$'\n' != *$'\n'$p$'\n'* ]]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
