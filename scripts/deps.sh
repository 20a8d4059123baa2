#!/usr/bin/env bash
# Installs the Debian packages the build, tests and tools need, when missing.
set -euo pipefail

packages=(cmake g++ make pkg-config libjsoncpp-dev libre2-dev libsimdjson-dev
          libgtest-dev libgmock-dev
          libbenchmark-dev clang clang-format clang-tidy libclang-rt-14-dev
          valgrind)
# The tool's manual page is made from its --help; the install test reads it.
packages+=(help2man man-db)
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$package")
  fi
done
if ((${#missing[@]})); then
  echo "Installing missing packages: ${missing[*]}" >&2
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi
