#!/usr/bin/env bash
# Installs the Debian packages (Debian 12 and 13) that building, running and testing need:
#   tools/install-deps.sh           all of them: what the test command uses
#   tools/install-deps.sh --build   only what building the presets and their packages and
#                                   running the programs need (tools/demo.sh, the packages)
#   --list                          prints the packages instead, one a line
# Idempotent: when everything is present it does nothing (no apt-get update, no network).
set -euo pipefail

build_only=false
list=false
for arg in "$@"; do
  case $arg in
    --build) build_only=true ;;
    --list) list=true ;;
    *) echo "usage: tools/install-deps.sh [--build] [--list]" >&2; exit 2 ;;
  esac
done

packages=(
  build-essential cmake ninja-build pkg-config
  ccache                              # compiler cache the presets use when it is present
  zstd                                # the Qt-for-Windows archive (tools/build-qt-windows.sh)
  qt6-base-dev libudev-dev            # desktop program, port list and hot-plug
  libcli11-dev nlohmann-json3-dev     # command-line front end
  libinih-dev                         # the internal-mode setting on Linux, read without Qt
  nettle-dev                          # SHA-256 of the update record and the fault campaign
  libgtest-dev libgmock-dev           # unit tests (every preset configures them)
  libxcb1-dev                         # window tests read the captions from the X server
  help2man man-db librsvg2-bin        # the packages' manual pages (man-db checks them) and icon sizes
)
if ! $build_only; then
  packages+=(
    clang libclang-rt-dev             # fuzz preset (libFuzzer; the runtime of the default clang)
    srecord                           # outside Intel HEX decoder used by a test
    xvfb xauth imagemagick xdotool    # window tests and screenshots
    tmux                              # the live table of several ports through a real terminal
    fonts-dejavu-core
    g++-mingw-w64-x86-64-posix googletest  # Windows cross build (preset windows), GoogleTest sources
    wine wine64                       # runs the Windows build's programs and tests
    dpkg-dev                          # apt-get source (Qt for Windows), dpkg-shlibdeps
    qt6-documentation-tools           # qtattributionsscanner: the notices of Qt for Windows
    nsis unzip                        # Windows installer; the zip's check
    wixl msitools                     # the MSI for Group Policy and Intune; reading it back
    python3                           # the Windows stage reads ctest's JUnit file
    python3-jsonschema                # --json's objects checked against the shipped schema
    bash-completion zsh fish          # the shell completions, completed and parsed by their shells
    osslsigncode openssl              # Authenticode signatures; the Windows test's throw-away certificate
    lintian desktop-file-utils appstream  # checks of the Debian packages
    devscripts                        # hardening-check on the packaged programs
    debootstrap                       # clean Debian roots the packages are installed into
    qemu-system-x86 qemu-utils        # the Debian guest with real serial drivers (guest-test.sh)
  )
fi

if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
