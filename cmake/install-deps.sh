#!/bin/sh
# Installs what the builds and tests need on a Debian machine, as root. Quiet and
# quick when everything is already there, so `make test` can always run it.
set -e

packages="cmake ninja-build g++ clang g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386
  xvfb xauth libgtest-dev libgmock-dev googletest libbenchmark-dev libjpeg62-turbo-dev
  libjpeg-turbo-progs imagemagick llvm lld pkgconf zip libstb-dev netpbm clang-format strace"

missing=""
for package in $packages; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0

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
apt-get install -y -qq $missing >/dev/null
