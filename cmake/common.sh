# Shared by ./run and ./test: installs the Debian packages the build needs and configures a build folder.

VX_PACKAGES=(build-essential cmake ninja-build pkg-config
  libplist-dev libssl-dev qt6-base-dev libasound2-dev
  libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-core
  # images drawn as SVG and rendered at build time; global shortcuts and outside clicks on X11
  qt6-svg-dev libxcb1-dev libxcb-keysyms1-dev libx11-dev libxi-dev
  # real-desktop tests: a private X server with a system tray, input, screenshots, a session bus
  xvfb xauth trayer xdotool x11-utils imagemagick dbus-daemon
  # the application walk reads the widgets through the accessibility bus
  at-spi2-core python3-pyatspi
  # the comma-decimal locale the number tests run under
  locales
  # the preferences menu opens the maker's FAQ and contact pages in the desktop's browser
  xdg-utils
  # the user-data export and import write and read zip archives
  zip unzip)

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
  local launcher=()
  # A compiler cache, when the machine has one, only speeds up rebuilds; nothing depends on it.
  # Paths under the source root are hashed relative to it, so a checkout anywhere (a clean clone
  # in /tmp, another worktree) reuses what any other compiled.
  if command -v ccache >/dev/null; then
    local cache="env;CCACHE_BASEDIR=$VX_ROOT;ccache"
    launcher=("-DCMAKE_C_COMPILER_LAUNCHER=$cache" "-DCMAKE_CXX_COMPILER_LAUNCHER=$cache")
  fi
  cmake -S "$VX_ROOT" -B "$VX_ROOT/$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
  cmake --build "$VX_ROOT/$dir" --parallel "${VX_JOBS:-$(nproc)}"
}
