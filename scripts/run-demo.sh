#!/usr/bin/env bash
# `make run`: starts the chat-server fixture on loopback with two demo
# accounts and their company, and the object-store fixture (a throw-away CA
# made by tests/fixtures/oss/make-ca.sh); signs orvane-cli in to it in a fresh
# home folder and prints what the client reports (one JSON object per line):
# the sign-in, the organisation of the account's two companies, one person's
# records, a file sent to a colleague through the object store. Then the
# colleague signs in in a home of their own and fetches that file. Ends what it started.
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CLI="$ROOT/$BUILD/apps/cli/orvane-cli"
ACCOUNT=13800000000
PASSWORD=demo-password
COLLEAGUE=13800000002
COLLEAGUE_PASSWORD=colleague-password
SALT=PK3Vdhln
# KEEP_WORK=1 keeps the work folder (home, log, fixture output) for a look afterwards.
WORK=$(mktemp -d)

# Ends a fixture started here: its input closes, then a signal if it stays.
stop_fixture() {
  local pid="$1"
  [[ -n "$pid" ]] || return 0
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" 2>/dev/null || true
}
cleanup() {
  exec {FIXTURE_IN}>&- 2>/dev/null || true
  exec {OSS_IN}>&- 2>/dev/null || true
  stop_fixture "${FIXTURE_PID:-}"
  stop_fixture "${OSS_PID:-}"
  [[ -n "${KEEP_WORK:-}" ]] || rm -rf "$WORK"
}
trap cleanup EXIT

mkfifo "$WORK/to-fixture"
node "$ROOT/tests/fixtures/chat-server/server.js" "$ROOT/src/wire" --quiet --max-seconds 120 \
  < "$WORK/to-fixture" > "$WORK/fixture.out" 2>&1 &
FIXTURE_PID=$!
exec {FIXTURE_IN}>"$WORK/to-fixture"

for _ in $(seq 200); do grep -q '"ready"' "$WORK/fixture.out" 2>/dev/null && break; sleep 0.1; done
SERVER_LIST_PORT=$(sed -n 's/.*"serverlist":\([0-9]*\).*/\1/p' "$WORK/fixture.out" | head -1)
[[ -n "$SERVER_LIST_PORT" ]] || { echo "the chat-server fixture did not start:" >&2; cat "$WORK/fixture.out" >&2; exit 1; }

# The object store: its CA and server certificate, then the HTTPS server on an
# ephemeral port of 127.0.0.1 (the store's host names resolve to loopback).
mkdir -p "$WORK/oss/root"
bash "$ROOT/tests/fixtures/oss/make-ca.sh" "$WORK/oss"
mkfifo "$WORK/to-oss"
node "$ROOT/tests/fixtures/oss/server.js" --root "$WORK/oss/root" --cert "$WORK/oss/server.pem" \
  --key "$WORK/oss/server-key.pem" --log "$WORK/oss/requests.log" < "$WORK/to-oss" > "$WORK/oss.out" 2>&1 &
OSS_PID=$!
exec {OSS_IN}>"$WORK/to-oss"
for _ in $(seq 200); do grep -q '^PORT ' "$WORK/oss.out" 2>/dev/null && break; sleep 0.1; done
OSS_PORT=$(sed -n 's/^PORT \([0-9]*\).*/\1/p' "$WORK/oss.out" | head -1)
[[ -n "$OSS_PORT" ]] || { echo "the object-store fixture did not start:" >&2; cat "$WORK/oss.out" >&2; exit 1; }

# The server checks the digest the client makes: MD5 of the salt and the password.
printf '%s\n' '{"op":"signin.data"}' >&"$FIXTURE_IN"
DIGEST=$(printf '%s%s' "$SALT" "$PASSWORD" | md5sum | cut -d' ' -f1)
COLLEAGUE_DIGEST=$(printf '%s%s' "$SALT" "$COLLEAGUE_PASSWORD" | md5sum | cut -d' ' -f1)
printf '%s\n' "{\"op\":\"accounts\",\"accounts\":{\"$ACCOUNT\":{\"digest\":\"$DIGEST\",\"uid\":1001,\"name\":\"Demo User\",\"companies\":[{\"cid\":7,\"short_name\":\"Demo Company\",\"is_admin\":1,\"oa_url\":\"https://oa.example/7\"},{\"cid\":9,\"short_name\":\"Demo Partner\",\"is_admin\":0,\"oa_url\":\"\"}]},\
\"$COLLEAGUE\":{\"digest\":\"$COLLEAGUE_DIGEST\",\"uid\":1002,\"name\":\"Colleague\",\"companies\":[{\"cid\":7,\"short_name\":\"Demo Company\",\"is_admin\":0,\"oa_url\":\"https://oa.example/7\"}]}}}" >&"$FIXTURE_IN"
# The organisation of the two companies: departments with people, and one
# person in no department (shown under "其他").
cat >&"$FIXTURE_IN" <<'ORGANISATION'
{"op":"chat.load","data":{"organizations":[{"company":{"cid":7,"full_name":"Demo Company Ltd.","short_name":"Demo Company","update_time":"1700000000000"},"department":[{"cid":7,"pid":71,"name":"Sales","ppid":0,"update_time":"1700000000000"},{"cid":7,"pid":72,"name":"Sales North","ppid":71,"update_time":"1700000000000"},{"cid":7,"pid":73,"name":"Engineering","ppid":0,"update_time":"1700000000000"}],"companyUser":[{"cid":7,"uid":1001,"username":"Demo User","belong_department":"73,","update_time":"1700000000000"},{"cid":7,"uid":1002,"username":"Colleague","belong_department":"72,","update_time":"1700000000000"},{"cid":7,"uid":1003,"username":"Visitor","update_time":"1700000000000"}]},{"company":{"cid":9,"full_name":"Demo Partner GmbH","short_name":"Demo Partner","update_time":"1700000000000"},"department":[{"cid":9,"pid":91,"name":"Support","ppid":0,"update_time":"1700000000000"}],"companyUser":[{"cid":9,"uid":1001,"username":"Demo User","belong_department":"91,","update_time":"1700000000000"},{"cid":9,"uid":1004,"username":"Partner","belong_department":"91,","update_time":"1700000000000"}]}]}}
ORGANISATION

# Three sessions with some history: one with a colleague, two groups.
T=1766800000000
# The object-store token the chat service hands out is the fixture's test credential.
printf '%s\n' "{\"op\":\"chat.load\",\"data\":{\"token\":{\"accessKeyId\":\"test-id\",\"accessKeySecret\":\"test-secret\",\"securityToken\":\"test-token\",\"expire_seconds\":\"3600\"},\"sessions\":[\
{\"session_id\":2001,\"session_type\":1,\"members\":[1001,1002],\"messages\":[\
{\"from_id\":1002,\"msg_content\":\"Good morning!\",\"msg_time\":\"$((T+1000))\"},\
{\"from_id\":1001,\"msg_content\":\"Morning. The report is ready.\",\"msg_time\":\"$((T+2000))\"},\
{\"from_id\":1002,\"msg_content\":\"Thanks, I will read it today.\",\"msg_time\":\"$((T+3000))\"}]},\
{\"session_id\":2002,\"session_type\":2,\"members\":[1001,1002],\"name\":\"Project Orvane\",\"messages\":[\
{\"from_id\":1002,\"msg_type\":11,\"msg_content\":\"1002,\",\"msg_time\":\"$((T+4000))\"},\
{\"from_id\":1002,\"msg_content\":\"Release on Friday?\",\"msg_time\":\"$((T+5000))\"}]},\
{\"session_id\":2003,\"session_type\":2,\"members\":[1001,1002],\"messages\":[\
{\"from_id\":1001,\"msg_content\":\"Lunch at noon.\",\"msg_time\":\"$((T+6000))\"}]}]}}" >&"$FIXTURE_IN"

# With a display: the real client in an installation of its own under the
# work folder, its settings pointing at the fixtures; its login window opens
# on the display, and closing it ends the demo. ORV_DEMO_HEADLESS=1 keeps to
# the headless demo below.
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" && -z "${ORV_DEMO_HEADLESS:-}" ]]; then
  INSTALL="$WORK/install"
  mkdir -p "$INSTALL/App" "$INSTALL/App/data"
  cp "$ROOT/$BUILD/apps/portable/portable" "$INSTALL/portable"
  cp "$ROOT/$BUILD/App/orvane" "$ROOT/$BUILD/App/libUI.so" "$ROOT/$BUILD/App/libORVImageMagick.so" "$INSTALL/App/"
  ln -s "$ROOT/$BUILD/skin" "$INSTALL/App/skin"
  ln -s "$ROOT/$BUILD/module" "$INSTALL/App/module"
  chmod 700 "$INSTALL/App/data"
  printf '[SETTING]\r\nSERVER=127.0.0.1\r\nPORT=%s\r\nLOG=TRUE\r\n' "$SERVER_LIST_PORT" > "$INSTALL/App/data/setting.ini"
  echo "the client's login window opens on the display (accounts $ACCOUNT / $PASSWORD and $COLLEAGUE);"
  echo "the chat server's list is on 127.0.0.1:$SERVER_LIST_PORT; close the window to end the demo."
  ORV_UI_BACKEND=gtk "$INSTALL/App/orvane" --portable userdir=\"data\" tempdir=\"temp\"
  exit 0
fi

# Settings are read at start: set in a first run of each home, used by the next.
cat > "$WORK/setup" <<SETUP
config set IP_DISTRIBUTOR_SERVICENAME 127.0.0.1
config set IP_DISTRIBUTOR_SERVICEPORT $SERVER_LIST_PORT
config set ENABLE_LOGGING 1
config set OSS_ENDPOINT https://oss.localhost:$OSS_PORT
config set OSS_CA_FILE $WORK/oss/ca.pem
config set OSS_PATH_STYLE 1
SETUP
# The file the demo user sends: a small report.
REPORT="$WORK/report.txt"
for i in $(seq 2000); do echo "line $i of the quarterly report"; done > "$REPORT"
REPORT_SIZE=$(stat -c %s "$REPORT")
cat > "$WORK/session" <<SESSION
login $ACCOUNT --password-fd 3
wait 100003 --timeout 10
status
org 7 9
user 1001
sessions --net
history 2001 --count 5
file send 2001 $REPORT --url quarterly-report.txt
wait 50005 --timeout 30
history 2001 --count 1 --db-only
quit
SESSION
"$CLI" --home "$WORK/home" --script "$WORK/setup" > /dev/null
"$CLI" --home "$WORK/colleague" --script "$WORK/setup" > /dev/null
echo "orvane-cli signs in as $ACCOUNT on 127.0.0.1 (server list on port $SERVER_LIST_PORT, object store on port $OSS_PORT):"
"$CLI" --home "$WORK/home" --script "$WORK/session" 3< <(printf '%s\n' "$PASSWORD") | tee "$WORK/session.out"

# The sent file message's key, from the last history page the demo user printed.
KEY=$(node -e '
  const lines = require("fs").readFileSync(process.argv[1], "utf8").split("\n");
  let key = "";
  for (const line of lines) {
    let v;
    try { v = JSON.parse(line); } catch (e) { continue; }
    if (v.event !== "result" || v.command !== "history") continue;
    for (const m of v.messages || [])
      if ((m.contents || []).some((c) => c.file_url === "quarterly-report.txt")) key = m.msg_id + ":" + m.msg_unsent_seq;
  }
  process.stdout.write(key);' "$WORK/session.out")
[[ -n "$KEY" ]] || { echo "the file message was not sent" >&2; exit 1; }

cat > "$WORK/colleague-session" <<SESSION
login $COLLEAGUE --password-fd 3
wait 100003 --timeout 10
sessions --net
history 2001 --count 5
file get 2001 $KEY quarterly-report.txt $WORK/received/quarterly-report.txt $REPORT_SIZE
wait 50005 --timeout 30
quit
SESSION
echo "the colleague ($COLLEAGUE) signs in and fetches the file:"
"$CLI" --home "$WORK/colleague" --script "$WORK/colleague-session" 3< <(printf '%s\n' "$COLLEAGUE_PASSWORD")
if cmp -s "$REPORT" "$WORK/received/quarterly-report.txt"; then
  echo "the received file is identical to the one sent ($REPORT_SIZE bytes)"
else
  echo "the received file differs from the one sent" >&2
  exit 1
fi
