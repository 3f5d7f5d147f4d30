# Shared by ./run and ./test: installs the Debian packages the build needs and configures a build folder.

VX_PACKAGES=(build-essential cmake ninja-build pkg-config
  libplist-dev libssl-dev qt6-base-dev libasound2-dev
  libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-core)

vx_install_packages() {
  local missing=()
  for p in "${VX_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then return 0; fi
  echo "Installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# vx_build <folder> [extra cmake arguments...]
vx_build() {
  local dir=$1; shift
  cmake -S "$VX_ROOT" -B "$VX_ROOT/$dir" -G Ninja "$@" >/dev/null
  cmake --build "$VX_ROOT/$dir" --parallel "$(nproc)"
}
