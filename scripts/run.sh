#!/usr/bin/env bash
# Installs, builds what it runs (the app, its terminal engine, the session agent and the
# local cloud; scripts/test.sh builds the rest), starts the local cloud on 127.0.0.1 and
# opens Tarvex against it. TARVEX_CLOUD_PORT chooses the port (8787 by default); the app
# is pointed at it through the environment (see src/config/app_config.h).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
BUILD_TARGETS="tarvex tarvex_vt tarvex-agent tarvex-cloud" ./scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
DATA_DIR="${XDG_DATA_HOME:-$HOME/.local/share}/tarvex-cloud"
PORT=${TARVEX_CLOUD_PORT:-8787}
ORIGIN="http://127.0.0.1:$PORT"
export TARVEX_API_URL="$ORIGIN/api" TARVEX_WEB_APP_URL="$ORIGIN" TARVEX_GOOGLE_AUTH_URL="$ORIGIN"
LOG="$DATA_DIR/cloud.log"
# The log holds every mailed code and the local-admin secret: the owner's alone, from its creation.
(umask 077 && mkdir -p "$DATA_DIR" && touch "$LOG")
chmod 700 "$DATA_DIR"
chmod 600 "$LOG"
# Only this run's lines count when waiting for the server.
FIRST_LINE=$(( $(wc -l <"$LOG") + 1 ))
"$BUILD_DIR/platform/cloud/tarvex-cloud" --data "$DATA_DIR" --port "$PORT" >>"$LOG" 2>&1 &
CLOUD_PID=$!
trap 'kill $CLOUD_PID 2>/dev/null || true' EXIT
started=""
for _ in $(seq 100); do
  if tail -n +"$FIRST_LINE" "$LOG" | grep -q "listening"; then started=1; break; fi
  kill -0 "$CLOUD_PID" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$started" ]; then
  echo "The local cloud did not start; see $LOG" >&2
  exit 1
fi
echo "Local cloud on $TARVEX_API_URL (log: $DATA_DIR/cloud.log; e-mailed codes are written there)"
"$BUILD_DIR/src/tarvex" "$@"
