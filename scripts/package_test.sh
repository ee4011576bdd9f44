#!/usr/bin/env bash
# Builds the Debian packages from a build tree and checks them: every program, tool, data file
# and picture where the installed programs look for it, nothing outside /usr, dependencies
# found from the linked libraries, the firmware installer's polkit action, and no lintian errors.
# Usage: scripts/package_test.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rm -rf "$build/packages"
cpack --config "$build/CPackConfig.cmake" >"$build/cpack.log" || { cat "$build/cpack.log"; exit 1; }

version=$(sed -n 's/^project(quelta VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
status=0
fail() { echo "package test: $*" >&2; status=1; }

check() {  # check <package> <path>...: the package holds each path, and nothing outside /usr
           # but a service's settings in /etc/default
  local deb="$build/packages/$1_${version}-1_${arch}.deb"
  shift
  [ -f "$deb" ] || { fail "no $deb"; return; }
  local list
  list=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for path in "$@"; do
    grep -qx "\./$path" <<<"$list" || fail "$(basename "$deb") lacks /$path"
  done
  grep -vE '^\./(usr/.*|etc/|etc/default/|etc/default/quelta-server)?$' <<<"$list" &&
    fail "$(basename "$deb") installs outside /usr (above)"
  dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "$(basename "$deb") has no library dependencies"
  lintian --fail-on error "$deb" || fail "lintian errors in $(basename "$deb")"
}

lib=usr/lib/quelta
quelta=(usr/bin/quelta-setup usr/share/applications/quelta.desktop
        usr/share/icons/hicolor/48x48/apps/quelta.png usr/share/metainfo/quelta.metainfo.xml
        usr/share/doc/quelta/copyright usr/share/doc/quelta/changelog.Debian.gz
        "$lib/msg_lang.ini" "$lib/server.dat" "$lib/image/fw.ico" "$lib/image/traybox.bmp"
        "$lib/image/hand.png" usr/share/polkit-1/actions/org.quelta.flashrun.policy)
for program in corvell pellix norrid drvprobe privtest flashrun swaptool; do
  quelta+=("$lib/$program" "usr/share/man/man1/$program.1.gz")
done
quelta+=(usr/share/man/man1/quelta-setup.1.gz)
for lang in deu eng esn fra ita jpn kor plk ptg; do quelta+=("$lib/read_$lang.txt"); done
# Every picture the build drew, in the install folder's image/.
for picture in "$build"/image/*; do quelta+=("$lib/image/$(basename "$picture")"); done
check quelta "${quelta[@]}"
# pkexec reads the action as shipped: it must parse, and its exec.path must name the installed
# flashrun, or pkexec asks for no action of ours and refuses.
quelta_deb="$build/packages/quelta_${version}-1_${arch}.deb"
policy=./usr/share/polkit-1/actions/org.quelta.flashrun.policy
if policy_text=$(dpkg-deb --fsys-tarfile "$quelta_deb" 2>/dev/null | tar -xOf - "$policy" 2>/dev/null); then
  if xmllint --noout --nonet - <<<"$policy_text"; then
    exec_path=$(xmllint --nonet --xpath \
      'string(//action[@id="org.quelta.flashrun"]/annotate[@key="org.freedesktop.policykit.exec.path"])' - \
      <<<"$policy_text")
    [ "$exec_path" = /usr/lib/quelta/flashrun ] ||
      fail "the polkit action's exec.path is '$exec_path', not /usr/lib/quelta/flashrun"
  else
    fail "the polkit action is not well-formed XML (above)"
  fi
fi
dpkg-deb -f "$quelta_deb" Recommends 2>/dev/null | grep -qw pkexec || fail "quelta does not recommend pkexec"
check quelta-server usr/bin/fwserver usr/share/man/man1/fwserver.1.gz \
  usr/share/doc/quelta-server/copyright usr/share/doc/quelta-server/changelog.Debian.gz \
  usr/lib/systemd/system/quelta-server.service usr/lib/quelta-server/fwserver-service etc/default/quelta-server \
  usr/share/doc/quelta-server/examples/nginx-quelta-server.conf
server_deb="$build/packages/quelta-server_${version}-1_${arch}.deb"
for script in postinst prerm postrm conffiles; do
  dpkg-deb -I "$server_deb" "$script" >/dev/null 2>&1 || fail "quelta-server lacks its $script"
done
# The unit's command line is one fwserver takes, with the shipped settings.
command -v systemd-analyze >/dev/null &&
  { systemd-analyze verify --man=no packaging/server/quelta-server.service 2>&1 | grep -v 'is not executable' &&
    fail "systemd-analyze finds fault with quelta-server.service (above)"; }

[ "$status" -eq 0 ] && echo "package test: quelta and quelta-server passed"
exit "$status"
