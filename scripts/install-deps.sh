#!/usr/bin/env bash
# The one list of Debian packages Tarvex needs to build, run and test.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache lld pkg-config git python3 vim
  libgtest-dev libgmock-dev
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-svg-dev
  qt6-websockets-dev qt6-charts-dev qt6-httpserver-dev
  qt6-translations-l10n libqt6sql6-sqlite
  qcoro-qt6-dev
  libsodium-dev libssh-dev libsqlite3-dev libvterm-dev libutf8proc-dev
  libpq-dev libmariadb-dev libhiredis-dev libmongoc-dev libbson-dev freetds-dev libssl-dev
  postgresql-15 postgresql-client-15 mariadb-server-core mariadb-client-core mariadb-client redis-server redis-tools openssl
  qtkeychain-qt6-dev
  dbus dbus-x11 gnome-keyring
  xvfb xdotool imagemagick xterm xclip libx11-dev libxtst-dev libxdamage-dev
  desktop-file-utils appstream dpkg-dev file curl
  fonts-inter fonts-dejavu-core fonts-wqy-microhei
  tmux g++-mingw-w64-x86-64 wine wine64
  openssh-server openssh-client libpam-oath oathtool tinysshd ucspi-tcp
  clang-14 libclang-rt-14-dev
  freerdp2-x11 tigervnc-viewer tigervnc-standalone-server tigervnc-tools
  sudo iproute2 procps xrdp freerdp2-shadow-x11 winpr-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
