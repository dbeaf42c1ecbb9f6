# Shared by the scripts: installs what a fresh Debian machine lacks and builds
# the presets. Sourced, not run.

KX7_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

KX7_PACKAGES=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev valgrind cppcheck clang-tidy clang-format
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64 osslsigncode openssl libxml2-utils wixl msitools faketime)

kx7_missing_packages() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' || echo "$package"
  done
}

# Installs the packages given (default: what building and testing need).
kx7_ensure_packages() {
  local wanted=("$@")
  [ ${#wanted[@]} -gt 0 ] || wanted=("${KX7_PACKAGES[@]}")
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  local missing
  missing=$(kx7_missing_packages "${wanted[@]}")
  if [ -n "$missing" ]; then
    echo "Installing: $missing"
    apt-get update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
  fi
}

kx7_build() {
  local preset
  for preset in "$@"; do
    cmake --preset "$preset" -S "$KX7_ROOT" >/dev/null
    cmake --build --preset "$preset"
  done
}
