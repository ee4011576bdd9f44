# Sourced by the demo and the journey: an installed updater in a new sandbox, with the demo's
# four simulated drives, and fwserver serving the demo data. Every variable of the platform
# layer points into the sandbox, so nothing touches the user's settings, drives or session.
#
#   demo_sandbox <name> <build folder> [version]
#                                        sets $sandbox, makes the demo server's online key
#                                        pair in keys/ and the maker's release key pair in
#                                        release-key/, signs the demo's catalogue and program
#                                        release with the release key, installs the programs
#                                        there as that program version (default 1.0.1, the
#                                        server's) trusting both keys
#   demo_server <build folder> [option...]
#                                        starts fwserver signing with the key, with the further
#                                        options given (e.g. --stall-after N); sets $site and
#                                        $server_pid and writes the address into server.dat
# Both return non-zero when a step failed.

demo_sandbox() {
  local root
  root=$(pwd)
  sandbox=$(mktemp -d "/tmp/quelta-$1.XXXXXX") || return 1
  mkdir -p "$sandbox"/{windows,install,drive,config,data,runtime,screens,server}
  chmod 700 "$sandbox/runtime"
  export QUELTA_WINDIR="$sandbox/windows" QUELTA_SYSDIR="$sandbox/windows/system"
  export QUELTA_DRIVE_ROOT="$sandbox/drive/" QUELTA_REGISTRY="$sandbox/windows/registry.ini"
  export XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data" XDG_RUNTIME_DIR="$sandbox/runtime"
  export QUELTA_TRAY_STATE="$sandbox/tray.ini" QUELTA_SCREENSHOT_DIR="$sandbox/screens"
  export QUELTA_SHUTDOWN_COMMAND="sh -c 'echo shutdown requested >> $sandbox/shutdown.txt'"
  export QUELTA_OPEN_COMMAND="sh -c 'echo \"\$0\" >> $sandbox/opened.txt'"
  cp "$root/data/demo/optical.ini" "$sandbox/optical.ini"
  export QUELTA_OPTICAL="$sandbox/optical.ini"
  cp -r "$root/data/demo/server/." "$sandbox/server/"
  rm -f "$sandbox/server/reports.sqlite"*
  # Both key pairs are made fresh for each sandbox: a secret key never sits in the source
  # tree. The maker signs the release away from the server; the server only seals replies.
  "$root/$2/bin/fwserver" keygen "$sandbox/keys" >/dev/null || return 1
  "$root/$2/bin/fwserver" keygen --release "$sandbox/release-key" >/dev/null || return 1
  "$root/$2/bin/fwserver" sign-release --key "$sandbox/release-key/secret.key" "$sandbox/server" >/dev/null ||
    return 1
  # The product's setup, as an installed system has it; the installed program version
  # matches the server's, so a run goes straight to the firmware.
  "$root/$2/bin/quelta-setup" --programs "$root/$2/bin" --data "$root/data" --images "$root/$2/image" \
    --opt 1 --filever "${3:-1.0.1}" --public-key "$sandbox/keys/public.key" \
    --release-key "$sandbox/release-key/public.key" "$sandbox/install" >/dev/null
}

demo_server() {
  local first_line
  coproc SERVER {
    exec "$(pwd)/$1/bin/fwserver" --sign-key "$sandbox/keys/secret.key" "${@:2}" "$sandbox/server" 2>"$sandbox/fwserver.log"
  }
  server_pid=$SERVER_PID
  read -r -t 10 first_line <&"${SERVER[0]}" || return 1
  site="http://127.0.0.1:${first_line#port=}"
  echo "$site" > "$sandbox/install/server.dat"
}
