#!/usr/bin/env bash
# Installs what building, running and testing need on a fresh Debian machine.
# With --clang also what the Clang build needs: the compiler, the sanitizers' and libFuzzer's runtimes
# (libclang-rt-dev, only recommended by clang) and llvm-symbolizer for readable sanitizer reports.
set -euo pipefail
packages=(g++ cmake ninja-build qt6-base-dev qt6-base-dev-tools qt6-httpserver-dev qt6-websockets-dev
          qt6-translations-l10n libcurl4-openssl-dev fonts-wqy-microhei lld xvfb xauth openbox libxml2-utils openvpn openssl freerdp2-x11 clang-format
          desktop-file-utils)
if [ "${1:-}" = "--clang" ]; then
    packages+=(clang libclang-rt-dev llvm)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=""
    [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
