# Sourced by journeys and checks that need a desktop's session bus: a private one, with the
# configuration tests/support/dbus_session.conf (nothing started on demand), and the D-Bus
# stand-ins of tests/support/ on it.
#
#   dbus_session <folder>          starts dbus-daemon with its socket in the folder; exports
#                                  DBUS_SESSION_BUS_ADDRESS and adds the daemon to $dbus_pids
#   dbus_standin <build> <program> <record file>
#                                  starts <build>/tests/bin/<program> (notify_standin,
#                                  sni_watcher_standin) on that bus and waits until it owns its
#                                  name; adds it to $dbus_pids
#   dbus_a11y                      the accessibility bus on that bus, as a desktop starts it
#                                  for a screen reader; adds it to $dbus_pids
#   dbus_session_end               ends everything in $dbus_pids, the bus last
# Each returns non-zero when it failed; every wait is bounded (10 s).

dbus_pids=""

# dbus_wait_line <file> <pattern>: up to 10 s until a line of the file matches.
dbus_wait_line() {
  for _ in $(seq 1 50); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}

dbus_session() {
  local conf
  conf="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/support/dbus_session.conf"
  mkdir -p "$1" || return 1
  dbus-daemon --config-file="$conf" --nofork --print-address=1 --address="unix:dir=$1" \
    >"$1/address" 2>"$1/dbus-daemon.log" &
  dbus_pids="$! $dbus_pids"
  dbus_wait_line "$1/address" '^unix:' || return 1
  DBUS_SESSION_BUS_ADDRESS=$(head -1 "$1/address")
  export DBUS_SESSION_BUS_ADDRESS
}

dbus_standin() {
  local out="$3.out"
  "$1/tests/bin/$2" "$3" >"$out" 2>&1 &
  dbus_pids="$! $dbus_pids"
  dbus_wait_line "$out" '^ready$'
}

dbus_a11y() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  dbus_pids="$! $dbus_pids"
  for _ in $(seq 1 50); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true' && return 0
    sleep 0.2
  done
  return 1
}

dbus_session_end() {
  for pid in $dbus_pids; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  dbus_pids=""
  true
}
