#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent: packages already present are skipped, and root is asked for
# only when some are missing: directly when run as root (CI, a container),
# through sudo otherwise. Packages named as arguments are installed as well
# (a tool one script needs).
set -euo pipefail

packages=(
    # toolchain
    build-essential g++ cmake ninja-build pkg-config ccache git
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev lld
    # drops the SIP engine's libraries from the program's start (cmake/EngineLibraries.cmake)
    patchelf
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
    kamailio kamailio-tls-modules kamailio-presence-modules sip-tester prosody lua-sec python3-slixmpp
    # the independent SIP phone of the call and tone tests (its core: no desktop front end)
    baresip-core
    python3 openssl dbus dbus-x11 gnome-keyring iproute2 procps
    # a private sound server with a null sink for playback tests, and its recorder
    pulseaudio pulseaudio-utils
    # the notification server of the desktop-notification tests
    python3-dbus python3-gi
    # a desktop's own notification daemon, whose D-Bus activation file every
    # run then has installed: the tests' private buses must never start it
    dunst
    # the desktop entry's check and a virtual display for starting the program
    desktop-file-utils xvfb xauth
)

# The packages of the list and the arguments that are not installed, one a line.
missing_packages() {
    local p status
    for p in "${packages[@]}" "$@"; do
        status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) || true
        if [ "$status" != "install ok installed" ]; then
            echo "$p"
        fi
    done
}

# How packages get installed: prints "root" when this runs as root, "sudo"
# for a user who can ask sudo. A user without sudo gets what to do instead
# on standard error and status 1.
install_route() {
    if [ "$(id -u)" -eq 0 ]; then
        echo root
    elif command -v sudo >/dev/null 2>&1; then
        echo sudo
    else
        echo "install-deps: installing the missing packages needs root, and sudo is not installed;" \
            "run this script once as root (su -c 'bash scripts/install-deps.sh'), then again as yourself" >&2
        return 1
    fi
}

# Runs a command as root by the given route.
as_root() {
    local route=$1
    shift
    if [ "$route" = root ]; then
        "$@"
    else
        sudo "$@"
    fi
}

main() {
    local missing
    mapfile -t missing < <(missing_packages "$@")
    if [ ${#missing[@]} -eq 0 ]; then
        echo "install-deps: everything is installed"
        return 0
    fi

    local route
    route=$(install_route) || return 1
    if [ "$route" = sudo ]; then
        echo "install-deps: asking sudo for root, to install the missing Debian packages ${missing[*]}"
    else
        echo "install-deps: installing ${missing[*]}"
    fi
    if ! as_root "$route" env DEBIAN_FRONTEND=noninteractive apt-get update -qq ||
        ! as_root "$route" env DEBIAN_FRONTEND=noninteractive \
            apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
        if [ "$route" = sudo ]; then
            echo "install-deps: sudo did not install the packages (only a user sudo lets run apt-get can);" \
                "ask an administrator to run: sudo bash scripts/install-deps.sh" >&2
        else
            echo "install-deps: apt-get could not install ${missing[*]}" >&2
        fi
        return 1
    fi

    # The packaged servers must not run as system services: the tests start
    # their own instances on free loopback ports. Only a fresh install of
    # them starts one.
    local svc
    for svc in kamailio prosody; do
        case " ${missing[*]} " in *" $svc "*) ;; *) continue ;; esac
        if command -v systemctl >/dev/null 2>&1; then
            as_root "$route" systemctl disable --now "$svc" >/dev/null 2>&1 || true
        fi
        if [ -x "/etc/init.d/$svc" ]; then
            as_root "$route" "/etc/init.d/$svc" stop >/dev/null 2>&1 || true
        fi
    done
}

# Sourced by its test, which calls the functions with faked commands.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    main "$@"
fi
