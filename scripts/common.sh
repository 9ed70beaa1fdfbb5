# What the scripts share. Sourcing it moves to the project's root.

set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

jobs=${QEL_JOBS:-$(nproc)}

install_packages() {
    local package missing=() sudo=()
    for package in $(grep -v '^#' scripts/packages.txt); do
        [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) == installed ]] || missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    ((EUID == 0)) || sudo=(sudo)
    echo "Installing ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# build PRESET [TARGET...]. It talks on the standard error stream, which leaves the output to the caller.
build() {
    local preset=$1
    shift
    {
        install_packages
        [[ -f build/$preset/build.ninja ]] || cmake --preset "$preset"
        cmake --build "build/$preset" --parallel "$jobs" --target "${@:-all}"
    } >&2
}
