#!/bin/sh
# Tarvex monitor agent: installs itself, then reports CPU, memory and disk use to the
# monitoring backend every few seconds.
#   agent.sh --monitor-token-file FILE --backend-url URL --host-id N --monitor-id N
#   tarvex-monitor-agent run ENV_FILE
# Run as root where systemd runs, it installs the system layout (a systemd unit,
# /usr/local/bin, /etc/tarvex); otherwise the per-user layout under ~/.tarvex (a launchd
# agent on macOS, a background loop elsewhere). The token never stands on a command line:
# it comes in a file and stays in the agent's own 0600 env file.
set -u
umask 077

agent_version=1.0.0
unit_name=tarvex-monitor-agent.service

fail() {
  printf 'tarvex monitor agent: %s\n' "$*" >&2
  exit 1
}

# KEY=value lines of the env file, read without evaluating anything in them.
env_value() {
  sed -n "s/^$1=//p" "$2" | head -n 1
}

cpu_sample() {
  awk '/^cpu /{ idle = $5 + $6; total = 0; for (i = 2; i <= NF; i++) total += $i; print total, idle; exit }' /proc/stat
}

add_metric() {
  case "$2" in
  '' | *[!0-9.]*) return ;;
  esac
  parts="$parts${parts:+,}\"$1\":{\"usage_percent\":$2}"
}

# One JSON object of the three metrics; a metric that cannot be read is left out.
metrics_json() {
  parts=''
  case "$(uname -s)" in
  Darwin)
    cpu=$(ps -A -o %cpu= | awk -v n="$(sysctl -n hw.ncpu 2>/dev/null || echo 1)" '{ s += $1 } END { if (n > 0) printf "%.2f", s / n }')
    ram=$(vm_stat 2>/dev/null | awk -v total="$(sysctl -n hw.memsize 2>/dev/null || echo 0)" '
      /page size of/ { size = $8 }
      /Pages active/ { used += $3 } /Pages wired/ { used += $4 } /occupied by compressor/ { used += $5 }
      END { if (total > 0 && size > 0) printf "%.2f", used * size * 100 / total }')
    ;;
  *)
    now=$(cpu_sample)
    if [ -n "${cpu_last-}" ] && [ -n "$now" ]; then
      cpu=$(printf '%s %s\n' "$cpu_last" "$now" | awk '{ dt = $3 - $1; di = $4 - $2; if (dt > 0) printf "%.2f", (dt - di) * 100 / dt; else print "0.00" }')
    else
      cpu=$(printf '%s\n' "$now" | awk '{ if ($1 > 0) printf "%.2f", ($1 - $2) * 100 / $1 }')
    fi
    cpu_last=$now
    ram=$(awk '/^MemTotal:/ { t = $2 } /^MemAvailable:/ { a = $2 } END { if (t > 0) printf "%.2f", (t - a) * 100 / t }' /proc/meminfo)
    ;;
  esac
  disk=$(df -P / 2>/dev/null | awk 'NR == 2 { if ($3 + $4 > 0) printf "%.2f", $3 * 100 / ($3 + $4) }')
  add_metric cpu "${cpu-}"
  add_metric ram "${ram-}"
  add_metric disk "$disk"
  printf '{%s}' "$parts"
}

# Posts one heartbeat. The token goes to curl in its configuration on standard input,
# never in its arguments. Prints the HTTP status, then the body.
beat() {
  body=$(printf '{"host_id":%s,"monitor_id":%s,"agent_version":"%s","metrics":%s}' \
    "$host_id" "$monitor_id" "$agent_version" "$(metrics_json)")
  escaped=$(printf '%s' "$body" | sed 's/\\/\\\\/g; s/"/\\"/g')
  printf 'header = "Authorization: Bearer %s"\nheader = "Content-Type: application/json"\ndata = "%s"\n' \
    "$token" "$escaped" |
    curl -sS --max-time 10 --proto "$curl_proto" --config - -o - -w '\n%{http_code}' "$backend_url/monitor/agent/heartbeat"
}

check_backend_url() {
  case "$1" in
  https://*) curl_proto='=https' ;;
  http://127.0.0.1:* | http://127.0.0.1/* | http://localhost:* | http://localhost/* | http://\[::1\]:* | http://\[::1\]/*)
    curl_proto='=http' ;;
  *) fail "the backend address must be https (plain http only to this machine's loopback address)" ;;
  esac
}

load_env() {
  token=$(env_value TARVEX_MONITOR_TOKEN "$1")
  backend_url=$(env_value TARVEX_MONITOR_BACKEND_URL "$1")
  host_id=$(env_value TARVEX_MONITOR_HOST_ID "$1")
  monitor_id=$(env_value TARVEX_MONITOR_ID "$1")
  interval=$(env_value TARVEX_MONITOR_INTERVAL "$1")
  [ -n "$token" ] || fail "no token in $1"
  check_backend_url "$backend_url"
}

run_loop() {
  load_env "$1"
  while :; do
    reply=$(beat 2>/dev/null)
    status=$(printf '%s\n' "$reply" | tail -n 1)
    # A stopped monitor's token is refused: this agent has nothing left to report.
    [ "$status" = 401 ] && exit 0
    next=$(printf '%s\n' "$reply" | sed -n 's/.*"interval_seconds":\([0-9][0-9]*\).*/\1/p' | head -n 1)
    if [ -n "$next" ] && [ "$next" -ge 1 ] && [ "$next" -le 3600 ]; then
      interval=$next
    fi
    sleep "${interval:-30}"
  done
}

if [ "${1-}" = run ]; then
  run_loop "$2"
fi

token_file='' backend_url='' host_id='' monitor_id=''
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || fail "option $1 needs a value"
  case "$1" in
  --monitor-token-file) token_file=$2 ;;
  --backend-url) backend_url=${2%/} ;;
  --host-id) host_id=$2 ;;
  --monitor-id) monitor_id=$2 ;;
  *) fail "unknown option $1" ;;
  esac
  shift 2
done
[ -r "$token_file" ] || fail "--monitor-token-file must name a readable file"
token=$(head -n 1 "$token_file")
case "$token" in
'' | *[!A-Za-z0-9_.-]*) fail "the install token is missing or malformed" ;;
esac
case "$host_id$monitor_id" in
*[!0-9]*) fail "--host-id and --monitor-id must be numbers" ;;
esac
if [ -z "$host_id" ] || [ -z "$monitor_id" ]; then fail "--host-id and --monitor-id are required"; fi
check_backend_url "$backend_url"
command -v curl >/dev/null 2>&1 || fail "curl is needed to report to $backend_url"

# The first heartbeat before anything is written: a host that cannot reach the backend
# keeps nothing of the agent.
reply=$(beat) || fail "could not reach $backend_url"
status=$(printf '%s\n' "$reply" | tail -n 1)
[ "$status" = 200 ] || fail "the backend refused the agent (HTTP $status)"
interval=$(printf '%s\n' "$reply" | sed -n 's/.*"interval_seconds":\([0-9][0-9]*\).*/\1/p' | head -n 1)

if [ "$(uname -s)" = Darwin ]; then
  layout=launchd
elif [ "$(id -u)" = 0 ] && command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
  layout=system
else
  layout=user
fi
case "$layout" in
system)
  bin=/usr/local/bin/tarvex-monitor-agent
  env_file=/etc/tarvex/monitor-agent.env
  unit=/etc/systemd/system/$unit_name
  ;;
*)
  bin=$HOME/.tarvex/bin/tarvex-monitor-agent
  env_file=$HOME/.tarvex/monitor-agent.env
  logs=$HOME/.tarvex/logs
  plist=$HOME/Library/LaunchAgents/com.tarvex.monitor-agent.plist
  ;;
esac

written=''
rollback() {
  case "$layout" in
  system) systemctl stop "$unit_name" >/dev/null 2>&1; systemctl disable "$unit_name" >/dev/null 2>&1 ;;
  launchd) launchctl unload "$plist" >/dev/null 2>&1 ;;
  esac
  pkill -f '[t]arvex-monitor-agent run' >/dev/null 2>&1
  # Each path on its own line; none holds a line break.
  printf '%s' "$written" | while IFS= read -r path; do [ -n "$path" ] && rm -f "$path"; done
  [ "$layout" = system ] && systemctl daemon-reload >/dev/null 2>&1
}
write_file() {
  written="$written$1
"
}
trap 'rollback; exit 1' INT TERM HUP

# A new install replaces an older agent of the same layout.
case "$layout" in
system) systemctl stop "$unit_name" >/dev/null 2>&1 ;;
launchd) launchctl unload "$plist" >/dev/null 2>&1 ;;
esac
pkill -f '[t]arvex-monitor-agent run' >/dev/null 2>&1

step() {
  "$@" || { rollback; fail "installing the agent failed at: $1 $2"; }
}
step mkdir -p "$(dirname "$bin")" "$(dirname "$env_file")"
write_file "$bin"
step cp "$0" "$bin"
step chmod 0755 "$bin"
write_file "$env_file"
step touch "$env_file"
step chmod 0600 "$env_file"
printf 'TARVEX_MONITOR_TOKEN=%s\nTARVEX_MONITOR_BACKEND_URL=%s\nTARVEX_MONITOR_HOST_ID=%s\nTARVEX_MONITOR_ID=%s\nTARVEX_MONITOR_INTERVAL=%s\n' \
  "$token" "$backend_url" "$host_id" "$monitor_id" "${interval:-30}" > "$env_file" || { rollback; fail "could not write $env_file"; }

case "$layout" in
system)
  write_file "$unit"
  cat > "$unit" <<UNIT || { rollback; fail "could not write $unit"; }
[Unit]
Description=Tarvex monitor agent
After=network-online.target
Wants=network-online.target

[Service]
ExecStart=/bin/sh $bin run $env_file
Restart=on-failure
RestartSec=10

[Install]
WantedBy=multi-user.target
UNIT
  chmod 0644 "$unit"
  step systemctl daemon-reload
  step systemctl enable --now "$unit_name"
  ;;
launchd)
  step mkdir -p "$logs" "$(dirname "$plist")"
  write_file "$plist"
  cat > "$plist" <<PLIST || { rollback; fail "could not write $plist"; }
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>Label</key><string>com.tarvex.monitor-agent</string>
  <key>ProgramArguments</key>
  <array><string>/bin/sh</string><string>$bin</string><string>run</string><string>$env_file</string></array>
  <key>RunAtLoad</key><true/>
  <key>KeepAlive</key><dict><key>SuccessfulExit</key><false/></dict>
  <key>StandardOutPath</key><string>$logs/monitor-agent.log</string>
  <key>StandardErrorPath</key><string>$logs/monitor-agent.err.log</string>
</dict>
</plist>
PLIST
  step launchctl load "$plist"
  ;;
user)
  step mkdir -p "$logs"
  write_file "$logs/monitor-agent.log"
  write_file "$logs/monitor-agent.err.log"
  # Its own session, so the agent outlives the SSH session that installed it.
  if command -v setsid >/dev/null 2>&1; then
    setsid /bin/sh "$bin" run "$env_file" </dev/null >>"$logs/monitor-agent.log" 2>>"$logs/monitor-agent.err.log" &
  else
    nohup /bin/sh "$bin" run "$env_file" </dev/null >>"$logs/monitor-agent.log" 2>>"$logs/monitor-agent.err.log" &
  fi
  sleep 1
  pgrep -f '[t]arvex-monitor-agent run' >/dev/null 2>&1 || { rollback; fail "the agent did not keep running"; }
  ;;
esac
printf 'tarvex-monitor-layout: %s\n' "$layout"
