#!/bin/sh
# Installs what the builds and tests need on a Debian machine, as root. Quiet and
# quick when everything is already there, so `make test` can always run it.
set -e

packages="cmake ninja-build g++ clang g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386
  xvfb xauth libgtest-dev libgmock-dev googletest libbenchmark-dev libjpeg62-turbo-dev
  libjpeg-turbo-progs imagemagick llvm lld pkgconf zip libstb-dev netpbm clang-format strace"
# Wanted, not needed: the contact sheet's browser test runs in headless Chromium
# and is skipped, with a message, where it cannot be installed.
optional="chromium"

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"
}

install_optional() {
  for package in $optional; do
    installed "$package" && continue
    if [ "$(id -u)" != 0 ]; then
      echo "install-deps: $package is not installed (run as root to install it)" >&2
      continue
    fi
    echo "install-deps: installing $package"
    [ -n "$updated" ] || apt-get update -qq || true
    updated=1
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$package" >/dev/null ||
      echo "install-deps: $package could not be installed; the tests that need it skip" >&2
  done
}

missing=""
for package in $packages; do
  installed "$package" || missing="$missing $package"
done
if [ -z "$missing" ]; then
  install_optional
  exit 0
fi

if [ "$(id -u)" != 0 ]; then
  echo "install-deps: missing packages:$missing (run as root to install them)" >&2
  exit 1
fi
echo "install-deps: installing$missing"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
updated=1
apt-get install -y -qq $missing >/dev/null
install_optional
