#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent: packages already present are skipped. Must run as root.
# Packages named as arguments are installed as well (a tool one script needs).
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: run as root (apt-get needs it)" >&2
    exit 1
fi

packages=(
    # toolchain
    build-essential g++ cmake ninja-build pkg-config ccache git
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev lld
    # libraries
    liblinphone-dev libgloox-dev libprotobuf-dev protobuf-compiler
    nlohmann-json3-dev libtinyxml2-dev libxml2-dev libsqlcipher-dev sqlcipher
    uuid-dev zlib1g-dev libssl-dev libsodium-dev libcurl4-openssl-dev libzip-dev
    libphonenumber-dev libplist-dev libhidapi-dev libsecret-1-dev libsecret-tools
    qt6-base-dev libfmt-dev libicu-dev libgl-dev
    # voicemail playback: decoding and the sound server's client library
    libavformat-dev libavcodec-dev libswresample-dev libpulse-dev
    # a font for text metrics of widgets drawn offscreen in tests
    fonts-dejavu-core
    # benchmark comparison only, never linked into the product
    libspdlog-dev libsignal-protocol-c-dev
    # second opinion for the committed signature test vectors (generator script only)
    python3-axolotl-curve25519
    # independent oracle for the chunk files of encrypted attachments
    python3-cryptography
    # real peers for the integration tests
    kamailio kamailio-tls-modules sip-tester prosody lua-sec python3-slixmpp
    python3 openssl dbus dbus-x11 gnome-keyring iproute2 procps
    # a private sound server with a null sink for playback tests, and its recorder
    pulseaudio pulseaudio-utils
    # the notification server of the desktop-notification tests
    python3-dbus python3-gi
    # the desktop entry's check and a virtual display for starting the program
    desktop-file-utils xvfb xauth
)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: everything is installed"
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"

# The packaged servers must not run as system services: the tests start
# their own instances on free loopback ports.
for svc in kamailio prosody; do
    if command -v systemctl >/dev/null 2>&1; then
        systemctl disable --now "$svc" >/dev/null 2>&1 || true
    fi
    if [ -x "/etc/init.d/$svc" ]; then
        "/etc/init.d/$svc" stop >/dev/null 2>&1 || true
    fi
done
