#!/usr/bin/env bash
# Installs what the game needs, builds it, starts a local game server with a
# few bots and opens the game's server browser, where that server is listed.
# Closing the game (or Ctrl+C here) stops the server.
#   scripts/play.sh              a match against bots on this machine
#   scripts/play.sh FILE.vxl     open a map file offline (no server)
#   scripts/play.sh ARGS...      the game with these arguments (no server)
#
# For the script's own tests only: PITCHMOOR_PLAY_CLIENT runs that program in
# place of the game and skips the set-up and the build, PITCHMOOR_PLAY_NO_SETUP
# skips them for the real game (the test suite has built it already),
# PITCHMOOR_PLAY_RUN_DIR names the run directory of an existing build,
# PITCHMOOR_PLAY_SERVER_ARGS adds arguments for the server.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
run="${PITCHMOOR_PLAY_RUN_DIR:-$root/build/run}"
client="${PITCHMOOR_PLAY_CLIENT:-./pitchmoor}"
bots=6
bot_skill=easy # a newcomer's first match: bots that react slowly and aim wide
game_port=32887 # the server's default, which the listing names

if [ -z "${PITCHMOOR_PLAY_CLIENT:-}" ] && [ -z "${PITCHMOOR_PLAY_NO_SETUP:-}" ]; then
  cd "$root"
  bash scripts/install-deps.sh
  bash scripts/build.sh build
fi

# With arguments: the game alone. A map file's path is taken from where the
# user stands, before the game starts in its run directory.
if [ $# -gt 0 ]; then
  args=()
  for a in "$@"; do
    if [ -f "$a" ]; then args+=("$(cd "$(dirname "$a")" && pwd)/$(basename "$a")"); else args+=("$a"); fi
  done
  cd "$run"
  exec "$client" "${args[@]}"
fi

# The browser reads the server list from the address in the game's config.ini
# (the shipped one: 127.0.0.1:32886); the server serves it on that port, and
# on that loopback address (any of 127.0.0.0/8) it also listens for the game.
config="$run/config.ini"
[ -f "$config" ] || config="$root/data/config.ini"
list_url=$(sed -n 's/^server_list_url *= *//p' "$config" | tr -d '\r' | head -n 1)
http_host=$(printf '%s' "$list_url" | sed -n 's#^http://\([^/:]*\).*#\1#p')
http_port=$(printf '%s' "$list_url" | sed -n 's#^http://[^/:]*:\([0-9]*\).*#\1#p')
http_port=${http_port:-32886}
host=127.0.0.1
if printf '%s' "$http_host" | grep -Eq '^127\.[0-9]+\.[0-9]+\.[0-9]+$'; then
  host=$http_host
elif [ "$http_host" != "localhost" ]; then
  echo "play.sh: config.ini takes the server list from $list_url, so the local server is not listed there;"
  echo "         join it by typing kro://127.0.0.1:$game_port into the browser's address box."
  http_port=32886
fi

server_pid=""
client_pid=""
stop() {
  trap - EXIT INT TERM
  if [ -n "$client_pid" ] && kill -0 "$client_pid" 2>/dev/null; then
    kill -TERM "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
  fi
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    echo "play.sh: the local server has stopped"
  fi
}
trap stop EXIT
trap 'stop; exit 130' INT
trap 'stop; exit 143' TERM

mkdir -p "$run/logs"
log="$run/logs/play-server.log"
# shellcheck disable=SC2086 # the test's extra arguments are words
"$run/pitchmoor-server" --bind "$host" --port "$game_port" --http "$http_port" --bots "$bots" \
  --bot-skill "$bot_skill" --name "Local game with bots" ${PITCHMOOR_PLAY_SERVER_ARGS:-} >"$log" 2>&1 &
server_pid=$!
echo "play.sh: started pitchmoor-server (pid $server_pid) on $host:$game_port" \
  "with $bots $bot_skill bots; its log is $log"

# Up once it says it listens (the terrain is generated first).
for _ in $(seq 1 600); do
  if grep -q "listening on" "$log"; then break; fi
  if ! kill -0 "$server_pid" 2>/dev/null; then
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
    if grep -q -e "cannot listen" -e "cannot serve HTTP" "$log"; then
      echo "play.sh: port $game_port (UDP, the game) or $http_port (TCP, the server list) is in use on $host:" >&2
      echo "         is another pitchmoor-server running? Stop it and try again." >&2
    else
      echo "play.sh: pitchmoor-server did not start:" >&2
    fi
    sed 's/^/    /' "$log" >&2
    exit 1
  fi
  sleep 0.1
done
if ! grep -q "listening on" "$log"; then
  echo "play.sh: pitchmoor-server did not start within a minute; see $log" >&2
  exit 1
fi

cd "$run"
"$client" &
client_pid=$!
# Waiting in the background lets Ctrl+C reach the trap at once.
status=0
wait "$client_pid" || status=$?
client_pid=""
exit "$status"
