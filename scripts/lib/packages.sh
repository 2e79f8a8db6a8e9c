# Installs the Debian packages the build and the tests need, when any is missing.
korvel_apt_install() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    ((${#missing[@]} == 0)) && return 0
    local sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    echo "installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}

korvel_install_build_packages() {
    korvel_apt_install build-essential cmake pkg-config git ca-certificates \
        libgtest-dev libgmock-dev googletest \
        clang clang-format clang-tidy libclang-rt-14-dev \
        python3 util-linux media-types \
        libssl-dev openssl \
        doxygen groff-base dpkg-dev
}
