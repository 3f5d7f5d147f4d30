#!/usr/bin/env bash
# The built application on a real X server with a system tray, as a person meets it: a fresh
# home, Xvfb with trayer and a session bus of its own, the application started while Alt is held
# (so its debug log is on and the launch modifiers come from the X server), its icon embedded in
# the tray, a left click opening its window, Ctrl+Q in that window ending it cleanly.
#
#   tray_check.sh <application executable> <folder for the screenshot and the logs>
#
# Every wait is a bounded poll; every process started here is ended by its pid.
set -uo pipefail

app=$1
out=$2
mkdir -p "$out"
shot="$out/tray_check.png"
stdout_log="$out/tray_check.stdout.log"
stderr_log="$out/tray_check.stderr.log"
rm -f "$shot" "$stdout_log" "$stderr_log"

for program in Xvfb trayer xdotool xwininfo import convert dbus-daemon; do
  if ! command -v "$program" >/dev/null; then
    echo "tray_check: $program is not installed (./test installs it)" >&2
    exit 1
  fi
done

tmp=$(mktemp -d /tmp/vx-tray-check-XXXXXX)
xvfb_pid='' tray_pid='' bus_pid='' app_pid='' alt_down=''
engine_pids=()

stop_pid() {  # SIGTERM, then SIGKILL after three seconds
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 60); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}

cleanup() {
  [ -n "$alt_down" ] && xdotool keyup Alt_L 2>/dev/null
  stop_pid "$app_pid"
  for pid in "${engine_pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  stop_pid "$tray_pid"
  stop_pid "$bus_pid"
  stop_pid "$xvfb_pid"
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "tray_check: FAILED: $*" >&2
  if [ -s "$stdout_log" ]; then echo "--- application output (last lines):" >&2; tail -40 "$stdout_log" >&2; fi
  if [ -s "$stderr_log" ]; then echo "--- application errors (last lines):" >&2; tail -20 "$stderr_log" >&2; fi
  exit 1
}

# poll <seconds> <command...>: runs the command every 50 ms until it succeeds or time runs out.
poll() {
  local bound=$1; shift
  local deadline=$((SECONDS + bound))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

printed() { grep -qF -- "$1" "$stdout_log" 2>/dev/null; }

# A home of its own, with the data, configuration and runtime folders in it.
export HOME="$tmp/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY QT_QPA_PLATFORMTHEME

# The X server picks a free display and writes its number to fd 3. -noreset: each poll by a
# short-lived client (xwininfo) would otherwise reset the server when it leaves first, and a tray
# still connecting then loses its display.
Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
poll 30 grep -qs '^[0-9]' "$tmp/display" || fail "Xvfb gave no display number"
export DISPLAY=":$(head -1 "$tmp/display")"

# A session bus of our own, so nothing reaches the session of whoever runs the check (and no bus
# is autostarted behind our back). It has no StatusNotifier host: the tray is trayer's XEmbed.
dbus-daemon --session --nofork --print-address=3 3>"$tmp/bus" 2>/dev/null &
bus_pid=$!
poll 30 grep -qs . "$tmp/bus" || fail "dbus-daemon gave no address"
export DBUS_SESSION_BUS_ADDRESS=$(head -1 "$tmp/bus")

trayer --edge top --align right --widthtype pixel --width 200 --height 22 --SetDockType true \
  --transparent false --tint 0x404040 >/dev/null 2>&1 &
tray_pid=$!
panel_line='"panel": ("panel" "trayer")'
panel_shown() { xwininfo -root -tree 2>/dev/null | grep -qF "$panel_line"; }
poll 30 panel_shown || fail "trayer's panel did not appear"

# Alt held while the application starts: the debug log is on for the run.
xdotool keydown Alt_L && alt_down=1
QT_QPA_PLATFORM=xcb "$app" >"$stdout_log" 2>"$stderr_log" &
app_pid=$!
poll 60 printed "GUI:  - applicationDidFinishLaunching: firstLaunch-true" || fail "no launch lines in the debug log"
xdotool keyup Alt_L && alt_down=''

poll 60 printed "GUI:  - setupStatusBarItem: OK" || fail "the status item was not set up"
poll 90 printed "GUI:  - startOutputDeviceMonitor" || fail "the virtual device never appeared"
poll 60 printed "GUI:  - .engineConnectionEstablished" || fail "the engine never greeted the application"

engines() {  # the engine processes the application started
  local task child
  for task in /proc/"$app_pid"/task/*; do
    for child in $(cat "$task/children" 2>/dev/null); do
      [ "$(basename "$(readlink "/proc/$child/exe" 2>/dev/null)")" = com.quillmere.Voxtrel-Engine ] && echo "$child"
    done
  done
}
mapfile -t engine_pids < <(engines)
[ "${#engine_pids[@]}" -gt 0 ] || fail "no engine process of the application runs"

[ -d "$XDG_DATA_HOME/Audio/Plug-Ins/HAL/Voxtrel Driver.driver" ] || fail "the plug-in was not installed"
poll 30 test -f "$XDG_DATA_HOME/Voxtrel/Presets/Default Preset.plist" || fail "no Default Preset.plist in the presets folder"

# The icon: the application's window that lies inside trayer's panel in the window tree.
app_windows() { xdotool search --pid "$app_pid" 2>/dev/null | while read -r id; do printf '0x%x\n' "$id"; done; }
panel_windows() {  # every window below the panel, by the indentation of the tree
  xwininfo -root -tree | awk -v panel="$panel_line" '
    index($0, panel) { depth = match($0, /[^ ]/); inside = 1; next }
    inside { if (match($0, /[^ ]/) <= depth) { inside = 0; next } print $1 }'
}
icon_window() { comm -12 <(app_windows | sort) <(panel_windows | sort) | head -1; }
icon_embedded() { [ -n "$(icon_window)" ]; }
poll 30 icon_embedded || fail "no window of the application is embedded in the tray's panel"
icon=$(icon_window)
geometry() { xwininfo -id "$1" | awk -v key="$2" 'index($0, key) { print $NF }'; }
icon_x=$(geometry "$icon" "Absolute upper-left X:")
icon_y=$(geometry "$icon" "Absolute upper-left Y:")
icon_w=$(geometry "$icon" "Width:")
icon_h=$(geometry "$icon" "Height:")

# The icon's pixels differ from the panel's background beside it. Embedded is not yet drawn: on a
# busy machine the first paint comes later, so screenshots are taken until it shows.
icon_drawn() {
  import -window root "$shot" 2>/dev/null || return 1
  panel_colour=$(convert "$shot" -format "%[pixel:p{$((icon_x - 4)),$((icon_y + icon_h / 2))}]" info:)
  local others
  others=$(convert "$shot" -crop "${icon_w}x${icon_h}+${icon_x}+${icon_y}" +repage -unique-colors txt:- |
    awk 'NR > 1 { print $NF }' | grep -cvxF "$panel_colour")
  [ "$others" -gt 0 ]
}
panel_colour=''
poll 60 icon_drawn || fail "the icon shows nothing but the panel's background ($panel_colour)"

# A left click on the icon opens a visible top-level window of the application.
top_level_window() {
  local id hex
  for id in $(xdotool search --pid "$app_pid" --onlyvisible 2>/dev/null); do
    hex=$(printf '0x%x' "$id")
    [ "$hex" = "$icon" ] && continue
    xwininfo -id "$id" -children 2>/dev/null | grep -q '^  Parent window id: .*(the root window)' || continue
    echo "$id"
    return 0
  done
  return 1
}
xdotool mousemove --sync $((icon_x + icon_w / 2)) $((icon_y + icon_h / 2)) click 1
poll 30 top_level_window >/dev/null || fail "a click on the icon opened no window"
window=$(top_level_window)
import -window root "$shot" 2>/dev/null

# Ctrl+Q in that window ends the application with status 0.
xdotool windowfocus --sync "$window" key --clearmodifiers ctrl+q
app_ended() { ! kill -0 "$app_pid" 2>/dev/null || grep -q '^State:.*Z' "/proc/$app_pid/status" 2>/dev/null; }
poll 60 app_ended || fail "Ctrl+Q did not end the application"
wait "$app_pid"
status=$?
app_pid=''
[ "$status" -eq 0 ] || fail "the application ended with status $status"
printed "GUI:  - quitVoxtrel: EXIT" || fail "the quit sequence did not run to its end"
[ -f "$XDG_DATA_HOME/Voxtrel/Settings/Voxtrel Defaults.plist" ] || fail "the settings file was not written"
engine_gone() { ! kill -0 "$1" 2>/dev/null; }
for pid in "${engine_pids[@]}"; do
  poll 30 engine_gone "$pid" || fail "the engine process $pid outlived the application"
done
engine_pids=()

echo "tray_check: passed; screenshot $shot"
