# Debian 12 packages that Kiravo needs, sourced by run.sh and test.sh.
# kiravo_install PACKAGE...: installs the missing ones (apt-get as root, else through sudo), or
# says exactly what is missing and how to install it, and fails.

KIRAVO_BUILD_PACKAGES=(cmake ninja-build g++ libfast-float-dev qt6-base-dev qt6-qpa-plugins
    libqcustomplot-dev libqt6svg6-dev libsndfile1-dev libzip-dev)
KIRAVO_TEST_PACKAGES=(libgtest-dev xvfb xdotool xclip x11-apps imagemagick openbox python3)
KIRAVO_SANITIZER_PACKAGES=(clang-14 libclang-rt-14-dev clang-format-14 clang-tidy-14)

kiravo_install() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [[ ${#missing[@]} -eq 0 ]] && return 0
    echo "Kiravo needs these packages, which are not installed: ${missing[*]}"
    local runner=()
    if [[ $(id -u) -ne 0 ]]; then
        if command -v sudo >/dev/null 2>&1; then
            runner=(sudo)  # asks for a password if it needs one
        else
            echo "Cannot install them: not root and sudo is not available." >&2
            echo "Ask an administrator to run: apt-get install ${missing[*]}" >&2
            return 1
        fi
    fi
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "Cannot install them: this is not a Debian-like system (no apt-get)." >&2
        echo "Install the equivalents of: ${missing[*]}" >&2
        return 1
    fi
    echo "Installing: ${missing[*]}"
    if ! "${runner[@]}" apt-get update -q ||
        ! DEBIAN_FRONTEND=noninteractive "${runner[@]}" apt-get install -y -q "${missing[@]}"; then
        echo "Installing failed. Run by hand: ${runner[*]} apt-get install ${missing[*]}" >&2
        return 1
    fi
}
