#!/usr/bin/env bash
# nginx with the quelta-server site as shipped (packaging/server/nginx-site.conf), run as a
# plain process in a folder of its own for tests and benchmarks: the site's port, folders,
# certificate and upstream servers are put in; its locations, cache and limits stay as they are.
# Usage: scripts/nginx_front.sh start DIR DATA_FOLDER CERT KEY HOST:PORT...
#          prints the https port; QUELTA_NGINX_RATE (e.g. 100000r/s), QUELTA_NGINX_BURST and
#          QUELTA_NGINX_CONNECTIONS replace the per-client request rate, its burst and the
#          connections at once, for a benchmark whose clients all come from one address; the
#          dashboard's server block gets a free port of its own, written to DIR/admin_port,
#          and proxies to QUELTA_NGINX_ADMIN (HOST:PORT, default the site's 127.0.0.1:8090)
#        scripts/nginx_front.sh stop DIR
set -euo pipefail
cd "$(dirname "$0")/.."
action=${1:-}
dir=${2:-}
[ -n "$action" ] && [ -n "$dir" ] || { echo "usage: $0 start DIR DATA CERT KEY HOST:PORT... | stop DIR" >&2; exit 2; }

if [ "$action" = stop ]; then
  [ -f "$dir/nginx.pid" ] && nginx -p "$dir" -c "$dir/nginx.conf" -s quit 2>/dev/null || true
  for _ in $(seq 1 100); do [ -f "$dir/nginx.pid" ] || exit 0; sleep 0.1; done
  exit 0
fi
[ "$action" = start ] && [ $# -ge 6 ] || { echo "usage: $0 start DIR DATA CERT KEY HOST:PORT..." >&2; exit 2; }
data=$3 cert=$4 key=$5
shift 5
mkdir -p "$dir/logs" "$dir/cache" "$dir/tmp"
dir=$(cd "$dir" && pwd)
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port=$(free_port)
admin_port=$(free_port)
upstreams=""
for server in "$@"; do upstreams+="    server $server;\n"; done

sed -e "s|listen 443 ssl;|listen 127.0.0.1:$port ssl;|" -e '/listen \[::\]:443 ssl;/d' \
    -e "s|listen 8443 ssl;|listen 127.0.0.1:$admin_port ssl;|" -e '/listen \[::\]:8443 ssl;/d' \
    -e "s|proxy_pass http://127.0.0.1:8090;|proxy_pass http://${QUELTA_NGINX_ADMIN:-127.0.0.1:8090};|" \
    -e "s|/var/cache/nginx/quelta|$dir/cache|" -e "s|/var/lib/quelta-server/data|$data|" \
    -e "s|/etc/ssl/certs/quelta-server.pem|$cert|" -e "s|/etc/ssl/private/quelta-server.key|$key|" \
    -e "s|^    server 127.0.0.1:8080;|$upstreams|" \
    -e "s|rate=5r/s|rate=${QUELTA_NGINX_RATE:-5r/s}|" \
    -e "s|burst=20 nodelay;|burst=${QUELTA_NGINX_BURST:-20} nodelay;|" \
    -e "s|limit_conn quelta_connections 16;|limit_conn quelta_connections ${QUELTA_NGINX_CONNECTIONS:-16};|" \
    packaging/server/nginx-site.conf >"$dir/site.conf"

# Run as root (CI), the workers stay root: the test's folders are its own and not open to others.
user_line=""
[ "$(id -u)" -ne 0 ] || user_line="user root;"
cat >"$dir/nginx.conf" <<CONF
$user_line
worker_processes 2;
pid $dir/nginx.pid;
error_log $dir/logs/error.log;
events { worker_connections 2048; }
http {
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  access_log off;
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  include $dir/site.conf;
}
CONF
nginx -p "$dir" -c "$dir/nginx.conf" -t -q || exit 1
nginx -p "$dir" -c "$dir/nginx.conf" || { cat "$dir/logs/error.log" >&2; exit 1; }
echo "$admin_port" >"$dir/admin_port"
echo "$port"
