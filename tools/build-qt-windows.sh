#!/usr/bin/env bash
# Builds the Qt for Windows (mingw-w64) that the desktop program's Windows build links: Core,
# Gui, Widgets and Test with the windows platform plugin, from the sources of the Qt that Debian
# ships, cross-built with the host's own Qt tools of the same version. No Qt for Windows can be
# downloaded here.
#
# Qt is built as DLLs: Qt is used under the LGPL, which lets a user put a Qt of their own in
# place of the one shipped, and DLLs beside the program are how that is done on Windows. The
# GCC and mingw-w64 runtimes are linked into each DLL (-static at link time), as into our
# programs, so that no runtime DLL has to ship; Qt's own -static-runtime is for static builds only.
#
# Installs into $VEK_QT_WINDOWS_DIR (default /var/cache/vek720-qt-windows), outside the clone,
# so that later builds and CI runs reuse it; does nothing when the stamp there names the same
# Qt version and configure line. About 30 minutes on a 2-core machine; the build folder
# (1.8 GB) is removed after the install, the installed prefix is about 100 MB.
#
# A new machine need not build it: VEK_QT_WINDOWS_ARCHIVE=FILE names a .tar.zst of the cache
# folder as this script leaves it (stamp.txt, qt/), with its SHA-256 in FILE.sha256. It is
# unpacked when that sum matches and its stamp is the one this script would write; otherwise the
# script says why and builds. `tools/build-qt-windows.sh --pack FILE` writes such an archive (and
# its .sha256) from the cache folder; `--no-build` stops with the reason where it would build
# or fetch the Qt sources; `--stamp` prints the stamp this script writes.
#
# The licence notices in qt/licenses/ are versioned on their own (licenses/notices-version.txt,
# `--notices-version` prints the one this script writes), not in the stamp: a Qt folder, installed
# or just unpacked, whose notices an older version of this script collected keeps its Qt and
# only has its notices collected again from the Qt sources (apt-get source, a minute).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

cache=${VEK_QT_WINDOWS_DIR:-/var/cache/vek720-qt-windows}
prefix=$cache/qt
stamp=$cache/stamp.txt

# The host tools (moc, rcc, uic) must be of the very version whose sources are built.
host_qt() { dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true; }
version=$(host_qt)
if [ -z "$version" ]; then
  tools/install-deps.sh
  version=$(host_qt)
fi

configure_args=(
  -xplatform win32-g++ -qt-host-path /usr -release -shared
  -nomake examples -nomake tests
  # What a Widgets program does not need.
  -no-opengl -no-dbus -no-icu -no-feature-direct2d -no-feature-sql -no-feature-network
  -no-feature-xml -no-feature-concurrent -no-feature-printsupport -no-feature-vulkan
  -no-freetype -no-fontconfig
  -qt-zlib -qt-pcre -qt-libpng -qt-harfbuzz
  # Debian's source tarball leaves out the wintab headers the windows plugin includes.
  -no-feature-tabletevent
  # Without Direct2D, 6.4 leaves QWindowsDirectWriteFontDatabase undefined at link time;
  # fonts come through GDI instead.
  -no-feature-directwrite3
)

# The licence texts of Qt and the attributions of the code of others in the Qt parts that ship,
# into $prefix/licenses. Collected from the Qt sources on their own, also into a Qt built or
# unpacked earlier: notices_version names this recipe, in licenses/notices-version.txt, so that a
# Qt folder whose notices an older recipe collected gets them again without a rebuild of Qt.
# Raise it whenever what install_notices collects changes.
notices_version=2
notices_marker=$prefix/licenses/notices-version.txt
# The source folders of the Qt parts that ship: Core, Gui, Widgets, the windows platform plugin
# and the windowsvista style.
qt_shipped_folders=(src/corelib src/gui src/widgets src/plugins/platforms/windows src/plugins/styles/windowsvista)
# The folders of src/3rdparty that those name, but that the configure line above leaves out of
# a Windows build; every other one they name is taken as compiled in.
qt_3rdparty_not_compiled=(
  dbus-ifaces            # -no-dbus
  forkfd                 # Unix process start-up
  freetype               # -no-freetype (the gray raster taken from it has an attribution of its own)
  pixman                 # ARM NEON code
  VulkanMemoryAllocator  # -no-feature-vulkan
  wintab                 # -no-feature-tabletevent
  xkbcommon              # X11 keyboards
)
notices_current() { [ -f "$notices_marker" ] && [ "$(cat "$notices_marker")" = "$notices_version" ]; }

install_notices() {  # Qt source folder
  local src=$1 folders=() name flag
  rm -rf "$prefix/licenses"
  mkdir -p "$prefix/licenses"
  cp "$src"/LICENSES/*.txt "$prefix/licenses/"
  # The 3rdparty code they compile in: the folders their sources and build files name, and the
  # libraries the configure line bundles (-qt-pcre is src/3rdparty/pcre2, -qt-harfbuzz harfbuzz-ng).
  for name in $(cd "$src" && grep -rhoE '3rdparty/[A-Za-z0-9_.-]+' "${qt_shipped_folders[@]}"); do
    folders+=("${name#3rdparty/}")
  done
  for flag in "${configure_args[@]}"; do
    [[ $flag == -qt-* && $flag != -qt-host-path ]] || continue
    name=$(cd "$src/src/3rdparty" && compgen -G "${flag#-qt-}*" || true)
    [ "$(wc -w <<<"$name")" -eq 1 ] ||
      { echo "$flag: not one folder src/3rdparty/${flag#-qt-}* in the Qt sources, but: $name" >&2; exit 1; }
    folders+=("$name")
  done
  local scanned=("${qt_shipped_folders[@]}")
  for name in $(printf '%s\n' "${folders[@]}" | sort -u); do
    [ -d "$src/src/3rdparty/$name" ] || continue  # a header such as 3rdparty/valgrind_p.h
    [[ " ${qt_3rdparty_not_compiled[*]} " == *" $name "* ]] && continue
    scanned+=("src/3rdparty/$name")
  done
  local IFS=';'
  cmake -DSCANNER=/usr/lib/qt6/libexec/qtattributionsscanner -DSOURCE="$src" -DFOLDERS="${scanned[*]}" \
    -DDESTINATION="$prefix/licenses" -P "$root/tools/collect-qt-notices.cmake"
  # Last: a run cut off before it collects them again.
  printf '%s\n' "$notices_version" >"$notices_marker"
}

# libstdc++, libgcc and winpthread linked into each DLL and plugin.
runtime_link_args=(-DCMAKE_SHARED_LINKER_FLAGS=-static -DCMAKE_MODULE_LINKER_FLAGS=-static)

want=$(printf 'qt6-base %s\nconfigure %s %s\n' "$version" "${configure_args[*]}" "${runtime_link_args[*]}")

if [ "${1:-}" = "--stamp" ]; then
  printf '%s\n' "$want"
  exit 0
fi
if [ "${1:-}" = "--notices-version" ]; then
  printf '%s\n' "$notices_version"
  exit 0
fi

installed() { [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && [ -f "$prefix/lib/cmake/Qt6/qt.toolchain.cmake" ]; }

if [ "${1:-}" = "--pack" ]; then
  out=${2:?"usage: tools/build-qt-windows.sh --pack FILE.tar.zst"}
  installed || { echo "no complete Qt for Windows $version in $cache to pack" >&2; exit 1; }
  notices_current || { echo "the notices in $prefix/licenses are not those of this script: run it once before --pack" >&2; exit 1; }
  tar -C "$cache" --zstd -cf "$out.partial" stamp.txt qt
  mv "$out.partial" "$out"
  (cd "$(dirname "$out")" && sha256sum "$(basename "$out")") >"$out.sha256"
  echo "packed $prefix into $out ($(du -h "$out" | cut -f1)); SHA-256 in $out.sha256"
  exit 0
fi

# Unpacks the archive into the cache folder when it holds this very build; otherwise says why
# and returns non-zero, and the caller builds.
unpack_archive() {  # archive
  local archive=$1 sums expected actual unpacked
  [ -f "$archive" ] || { echo "$archive: no such file" >&2; return 1; }
  sums=$archive.sha256
  [ -f "$sums" ] || { echo "$archive: no $sums beside it" >&2; return 1; }
  expected=$(awk 'NR == 1 { print $1 }' "$sums")
  actual=$(sha256sum "$archive" | cut -d' ' -f1)
  [ "$expected" = "$actual" ] || { echo "$archive: SHA-256 $actual, but $sums says $expected" >&2; return 1; }
  unpacked=$(mktemp -d "$cache/unpack.XXXXXX")
  if ! tar -C "$unpacked" --zstd -xf "$archive" stamp.txt qt; then
    rm -rf "$unpacked"
    echo "$archive: cannot be unpacked" >&2
    return 1
  fi
  if [ "$(cat "$unpacked/stamp.txt")" != "$want" ]; then
    echo "$archive: built from another Qt or configure line; its stamp:" >&2
    sed 's/^/    /' "$unpacked/stamp.txt" >&2
    rm -rf "$unpacked"
    return 1
  fi
  # Its notices may be older than this script's: they are collected again below.
  [ -f "$unpacked/qt/lib/cmake/Qt6/qt.toolchain.cmake" ] ||
    { rm -rf "$unpacked"; echo "$archive: holds no complete Qt" >&2; return 1; }
  rm -rf "$prefix" "$stamp"
  mv "$unpacked/qt" "$prefix"
  # The stamp last: a run cut off before it builds or unpacks again.
  mv "$unpacked/stamp.txt" "$stamp"
  rmdir "$unpacked"
}

if ! installed && [ -n "${VEK_QT_WINDOWS_ARCHIVE:-}" ]; then
  mkdir -p "$cache"
  if unpack_archive "$VEK_QT_WINDOWS_ARCHIVE"; then
    echo "Qt for Windows $version unpacked from $VEK_QT_WINDOWS_ARCHIVE into $prefix"
    notices_current && exit 0
  else
    [ "${1:-}" = "--no-build" ] && exit 1
    echo "so Qt for Windows is built from the sources" >&2
  fi
fi

notices_only=false
if ! installed && [ "${1:-}" = "--no-build" ]; then
  echo "no Qt for Windows $version in $prefix, and --no-build" >&2
  exit 1
fi
if installed; then
  notices_current && { echo "Qt for Windows $version is already in $prefix"; exit 0; }
  having="no notices-version.txt"
  [ -f "$notices_marker" ] && having="notices version $(cat "$notices_marker")"
  echo "Qt for Windows $version is in $prefix, but its licenses/ has $having, not $notices_version:" \
    "they are collected again from the Qt sources (Qt itself is kept)" >&2
  if [ "${1:-}" = "--no-build" ]; then
    echo "--no-build: the Qt sources are not fetched" >&2
    exit 1
  fi
  notices_only=true
fi

tools/install-deps.sh
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# apt-get source needs source entries; derive them from the machine's own entries for its
# Debian release, so that no mirror is named here.
deb_src=/etc/apt/sources.list.d/vek720-deb-src.sources
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
if ! apt-get source --print-uris "qt6-base=$version" >/dev/null 2>&1; then
  if [ ! -f "$deb_src" ]; then
    entries=$(
      for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # One stanza a paragraph: keep those that carry binary packages of this release.
        awk -v RS= -v ORS='\n\n' -v codename="$codename" \
          '/(^|\n)Types:[^\n]*deb/ && $0 ~ "Suites:[^\n]*" codename {
             sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
      done
      for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        grep -E "^deb[[:space:]].*[[:space:]]$codename" "$f" | sed 's/^deb[[:space:]]/deb-src /' |
          while read -r _ uri suite components; do
            printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n\n' "$uri" "$suite" "$components"
          done
      done
    )
    [ -n "$entries" ] || { echo "no Debian $codename entry in the apt sources" >&2; exit 1; }
    printf '%s\n' "$entries" | $sudo tee "$deb_src" >/dev/null
  fi
  $sudo apt-get update -q
fi

work=$cache/work
$sudo rm -rf "$work"
$sudo mkdir -p "$work"
$sudo chown "$(id -u):$(id -g)" "$cache" "$work"
cd "$work"
apt-get source -q "qt6-base=$version" >/dev/null
src=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'qt6-base-*' | head -n 1)
if $notices_only; then
  install_notices "$src"
  cd "$cache"
  rm -rf "$work"
  echo "Licence notices of version $notices_version collected into $prefix/licenses"
  exit 0
fi

echo "Building Qt for Windows from qt6-base $version into $prefix" >&2
rm -rf "$prefix" "$stamp"
mkdir build
cd build
"$src/configure" -prefix "$prefix" "${configure_args[@]}" -- \
  -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64-compilers.cmake" \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  "${runtime_link_args[@]}"
cmake --build . --parallel
cmake --install .
install_notices "$src"
cd "$cache"
rm -rf "$work"
printf '%s\n' "$want" >"$stamp"
echo "Qt for Windows $version installed in $prefix"
