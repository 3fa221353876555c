# Sent to "sh -s" on the remote machine by the desktop, which fills in the feed base and the pairing switch
# first. Installs `kavri` under ~/.kavricode when neither there nor on PATH, reuses the user's running server
# or starts one on the loopback interface, optionally asks it for an owner-device pairing credential, and
# prints the three KAVRICODE_* lines the desktop reads. Failures end with a message on standard error.
set -eu

if [ -n "${HOME:-}" ]; then HOME_DIR=$HOME; else HOME_DIR=$(cd && pwd); fi
BIN_DIR="$HOME_DIR/.kavricode/bin"
USERDATA="$HOME_DIR/.kavricode/userdata"
RUNTIME="$USERDATA/kavri-runtime.json"
LOG="$USERDATA/logs"
FEED='@@FEED@@'
WANT_PAIRING='@@PAIRING@@'
mkdir -p "$BIN_DIR" "$USERDATA"

# The quoted value of member $1 on the first line of file $2 that has one (the later one when the line has two).
json_text() {
  sed -n "/\"$1\"[[:space:]]*:[[:space:]]*\"/{s/.*\"$1\"[[:space:]]*:[[:space:]]*\"\([^\"]*\)\".*/\1/p;q;}" "$2"
}
# The bare digits of member $1 on the first line of file $2 that has them.
json_number() {
  sed -n "/\"$1\"[[:space:]]*:[[:space:]]*[0-9]/{s/.*\"$1\"[[:space:]]*:[[:space:]]*\([0-9][0-9]*\).*/\1/p;q;}" "$2"
}
# Whether our server answers on port $1: a reused process id must not receive the token.
answers() {
  [ "$(curl -sS -o /dev/null -w '%{http_code}' --max-time 5 "http://127.0.0.1:$1/.well-known/kavricode/environment" 2>/dev/null)" = 200 ]
}

KAVRI="$BIN_DIR/kavri"
if { [ ! -f "$KAVRI" ] || [ ! -x "$KAVRI" ]; } && command -v kavri >/dev/null 2>&1; then
  KAVRI=$(command -v kavri)
fi

if [ ! -f "$KAVRI" ] || [ ! -x "$KAVRI" ]; then
  case "$(uname -s)" in Darwin) OS=macos ;; *) OS=linux ;; esac
  case "$(uname -m)" in aarch64 | arm64) ARCH=arm64 ;; *) ARCH=x64 ;; esac
  RELEASES="$FEED/kavri/$OS/$ARCH"
  TMP_DIR=$(mktemp -d)
  # A failed download says what is missing and where it was looked for, with curl's own reason.
  fetch() {
    curl -fsSL "$1" -o "$2" 2>"$TMP_DIR/curl.err" && return 0
    STATUS=$?
    echo "The KavriCode server program (kavri) is not installed on $(uname -n 2>/dev/null || echo this machine), and downloading it from $1 failed: $(cat "$TMP_DIR/curl.err" 2>/dev/null)" >&2
    exit "$STATUS"
  }
  fetch "$RELEASES/latest.json" "$TMP_DIR/latest.json"
  ARTIFACT=$(json_text artifact "$TMP_DIR/latest.json")
  DIGEST=$(json_text sha256 "$TMP_DIR/latest.json")
  if [ -z "$ARTIFACT" ] || [ -z "$DIGEST" ]; then
    echo "kavri release manifest is unreadable" >&2
    exit 1
  fi
  fetch "$RELEASES/$ARTIFACT" "$TMP_DIR/$ARTIFACT"
  if command -v sha256sum >/dev/null 2>&1; then
    ACTUAL=$(sha256sum "$TMP_DIR/$ARTIFACT" | cut -d ' ' -f 1)
  else
    ACTUAL=$(shasum -a 256 "$TMP_DIR/$ARTIFACT" | cut -d ' ' -f 1)
  fi
  if [ "$ACTUAL" != "$DIGEST" ]; then
    echo "kavri download digest mismatch" >&2
    exit 1
  fi
  tar -xzf "$TMP_DIR/$ARTIFACT" -C "$TMP_DIR"
  FOUND=$(find "$TMP_DIR" -type f -name kavri | head -n 1)
  if [ -z "$FOUND" ]; then
    echo "kavri binary missing from archive" >&2
    exit 1
  fi
  mv "$FOUND" "$BIN_DIR/kavri"
  chmod 755 "$BIN_DIR/kavri"
  rm -rf "$TMP_DIR"
  KAVRI="$BIN_DIR/kavri"
fi

PORT=
KIND=external
if [ -f "$RUNTIME" ]; then
  PID=$(json_number pid "$RUNTIME")
  FOUND_PORT=$(json_number port "$RUNTIME")
  if [ -n "$PID" ] && [ -n "$FOUND_PORT" ] && kill -0 "$PID" 2>/dev/null && answers "$FOUND_PORT"; then
    PORT=$FOUND_PORT
  fi
fi

if [ -z "$PORT" ]; then
  KIND=managed
  mkdir -p "$LOG"
  rm -f "$RUNTIME"
  nohup setsid "$KAVRI" serve --bind 127.0.0.1:0 --state-dir "$USERDATA" </dev/null >>"$LOG/kavri-ssh.log" 2>&1 &
  TRIES=0
  while [ "$TRIES" -lt 200 ]; do
    if [ -f "$RUNTIME" ]; then
      FOUND_PORT=$(json_number port "$RUNTIME")
      if [ -n "$FOUND_PORT" ] && answers "$FOUND_PORT"; then
        PORT=$FOUND_PORT
        break
      fi
    fi
    sleep 0.1
    TRIES=$((TRIES + 1))
  done
  if [ -z "$PORT" ]; then
    echo "kavri serve did not report a port" >&2
    tail -n 20 "$LOG/kavri-ssh.log" >&2 || true
    exit 1
  fi
fi

TOKEN=$(cat "$USERDATA/server-token")
PAIRING=
if [ "$WANT_PAIRING" = 1 ]; then
  # The token reaches curl on its own input from this shell, never in an argument list. The link is for the
  # owner's own device: the desktop that runs this script has a shell here as this user, and only this
  # server's own token may ask for such a link.
  ANSWER=$(curl -fsS -X POST -H 'Content-Type: application/json' -H @- \
    --data '{"label":"KavriCode desktop over SSH","ownerDevice":true}' "http://127.0.0.1:$PORT/api/auth/pairing-token" <<HEADERS
Authorization: Bearer $TOKEN
HEADERS
  ) || ANSWER=
  if [ -n "$ANSWER" ]; then
    PAIRING=$(printf '%s\n' "$ANSWER" | sed -n "/\"credential\"[[:space:]]*:[[:space:]]*\"/{s/.*\"credential\"[[:space:]]*:[[:space:]]*\"\([^\"]*\)\".*/\1/p;q;}")
  fi
fi

printf 'KAVRICODE_PORT=%s\nKAVRICODE_KIND=%s\nKAVRICODE_PAIRING=%s\n' "$PORT" "$KIND" "$PAIRING"
