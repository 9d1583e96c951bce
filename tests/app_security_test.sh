#!/usr/bin/env bash
# The printer application as a network service is safe by default:
#   - it listens on localhost only;
#   - the administrator password is made at the first start, kept as a hash in
#     the state file and given to the administrator in STATE.password (0600);
#   - over HTTP and IPP, a change without the password (or with a wrong one)
#     is refused and leaves the setting as it was; with it, it is made;
#   - printing and reading need no password;
#   - a web form without PAPPL's session token changes nothing;
#   - state, settings, password file, spool and socket folder are the
#     service's alone.
#
#   usage: app_security_test.sh <build folder> <source folder>
source "$(dirname "$0")/app_lib.sh" "$1" "$2" app-security
require gs curl
start=$SECONDS
cd "$tmp"
start_server
add_printer card vortan-170 "vortansim:$tmp/out/card"
password="$(admin_password)"
[ "${#password}" -ge 16 ] || fail "no administrator password in state.password"
grep -q "^Password [0-9a-f]*~[0-9a-f]*$" state || fail "the state file does not hold the password's hash"
grep -qF "$password" state && fail "the state file holds the password itself"

# --- Listening: localhost only --------------------------------------------------------
listening="$(ss -Htln "sport = :$port" | awk '{ print $4 }' | sort -u | tr '\n' ' ')"
for addr in $listening; do
  case "$addr" in 127.0.0.1:"$port"|"[::1]:$port") ;; *) fail "the server listens on $addr" ;; esac
done
[ -n "$listening" ] || fail "the server does not listen on port $port"

# --- Files: the service's alone ---------------------------------------------------------
mode() { stat -c %a "$1"; }
[ "$(mode state)" = 600 ] && [ "$(mode state.password)" = 600 ] || fail "state files are not 0600"
[ "$(mode run)" = 700 ] || fail "the socket folder is not 0700"
cat >"$tmp/tests/set-sharpening.test" <<'T'
{ NAME "Set-Printer-Attributes"
  OPERATION Set-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  GROUP printer-attributes-tag
  ATTR integer sharpening-default $value
  STATUS successful-ok }
T
cat >"$tmp/tests/get-sharpening.test" <<'T'
{ NAME "Get-Printer-Attributes"
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes sharpening-default
  STATUS successful-ok
  EXPECT sharpening-default WITH-VALUE $value }
T
sharpening_is() { ipp "$base/ipp/print/card" get-sharpening -q -d "value=$1" || fail "sharpening-default is not $1 ($2)"; }

# --- IPP: administrative operations ----------------------------------------------------
# A refused request: ipptool gets HTTP 401, which it reports as
# client-error-not-authenticated.
refused() {  # uri test [options...]
  local out
  if out="$(ipp "$@" -t 2>&1)"; then fail "$2 on $1 was not refused"; fi
  grep -q 'client-error-not-authenticated' <<<"$out" || fail "$2 on $1 failed otherwise: $out"
}
refused "$base/ipp/print/card" set-sharpening -d value=7
refused "ipp://admin:wrong-Passw0rd@localhost:$port/ipp/print/card" set-sharpening -d value=7
ipp "ipp://admin:$password@localhost:$port/ipp/print/card" set-sharpening -q -d value=5 ||
  fail "the administrator's Set-Printer-Attributes failed"
sharpening_is 5 "only the administrator's change is made"
cat >"$tmp/tests/create-printer.test" <<'T'
{ NAME "Create-Printer"
  OPERATION Create-Printer
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri system-uri $uri
  ATTR keyword printer-service-type print
  ATTR keyword smi55357-driver vortan-170
  ATTR uri smi55357-device-uri vortansim:/tmp/intruder
  GROUP printer-attributes-tag
  ATTR name printer-name intruder
  STATUS successful-ok }
T
refused "$base/ipp/system" create-printer
[ -z "$(curl -sf "http://localhost:$port/intruder/" | head -c 1)" ] || fail "a printer was created without a password"

# --- Printing and reading need no password ---------------------------------------------
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=jpeg -r100 -dFirstPage=1 -dLastPage=1 -sOutputFile=card.jpg \
  "$src/scripts/sample-card.ps"
print_job card anyone open card.jpg image/jpeg >/dev/null || fail "printing without a password was refused"

# --- Web: pages and forms ----------------------------------------------------------------
code() { curl -s -o /dev/null -w '%{http_code}' "$@"; }
[ "$(code "http://localhost:$port/")" = 200 ] || fail "the status page is not open"
for page in config security addprinter card/cards card/config card/printing card/media card/delete; do
  [ "$(code "http://localhost:$port/$page")" = 401 ] || fail "/$page opens without a password"
  [ "$(code -u "admin:wrong-Passw0rd" "http://localhost:$port/$page")" = 401 ] || fail "/$page opens with a wrong password"
done
headers="$(curl -s -D - -o /dev/null "http://localhost:$port/config")"
grep -qi '^WWW-Authenticate: Basic' <<<"$headers" || fail "no login challenge for a browser"
page="$(curl -sf -u "admin:$password" "http://localhost:$port/card/cards")" || fail "the administrator cannot open Card Settings"
session="$(sed -n 's/.*name="session" value="\([0-9a-f]*\)".*/\1/p' <<<"$page" | head -n 1)"
[ -n "$session" ] || fail "no session token on the Card Settings form"
grep -q 'name="compress-data"[^>]* checked' <<<"$page" && fail "compress-data is on before the test"
compressed() { curl -sf -u "admin:$password" "http://localhost:$port/card/cards" | grep -c 'name="compress-data"[^>]* checked' || true; }
post() { curl -s -u "$1" --data "$2" "http://localhost:$port/card/cards" || true; }
# No password, a wrong one, no token, a wrong token: nothing changes.
[ "$(code --data "session=$session&compress-data=true" "http://localhost:$port/card/cards")" = 401 ] ||
  fail "a form without a password was not refused"
post "admin:wrong-Passw0rd" "session=$session&compress-data=true" >/dev/null
post "admin:$password" "compress-data=true" | grep -q 'Invalid form data' || fail "a form without a token was not refused"
post "admin:$password" "session=0123456789abcdef&compress-data=true" | grep -q 'Invalid form data' ||
  fail "a form with a wrong token was not refused"
[ "$(compressed)" = 0 ] || fail "a refused form changed compress-data"
post "admin:$password" "session=$session&compress-data=true" | grep -q 'Changes saved' || fail "the administrator's form was not saved"
[ "$(compressed)" = 1 ] || fail "the administrator's form did not change compress-data"

# --- A restart keeps the password, and a stale password file goes --------------------------
stop_server || fail "the server did not stop"
start_server
[ "$(admin_password)" = "$password" ] || fail "the password changed over a restart"
ipp "ipp://admin:$password@localhost:$port/ipp/print/card" set-sharpening -q -d value=6 ||
  fail "the password does not work after a restart"
sharpening_is 6 "after the restart"
stop_server || fail "the server did not stop"
echo "not-the-password" >state.password
start_server
[ ! -e state.password ] || fail "a password file that does not match the state was kept"
[ "$(mode spool)" = 700 ] || fail "the spool folder is not 0700"
echo "App security: PASS ($((SECONDS - start)) s): localhost only; IPP and web changes need the administrator" \
  "password (refused ones change nothing); forms need the session token; printing is open; files 0600/0700"
