#!/usr/bin/env bash
# The README's main job: builds the korvel tool, starts the local Postfix and
# Dovecot (scripts/mail-servers.sh), sends a Japanese message with "korvel send"
# (AUTH LOGIN on the submission port, Japanese subject, sender name and body),
# shows the delivered file and its decoded form, then sends HTML with an inline
# image and a Japanese-named attachment and a message split into message/partial
# fragments, shows what arrived, and stops the servers.
#
#   scripts/demo.sh
#
# Installs what is missing on Debian 12 first (root, or a user with sudo). The
# build goes to build/demo; KORVEL_MAIL_STATE and KORVEL_MAIL_PORT_BASE are
# passed on to mail-servers.sh.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

source scripts/lib/packages.sh
korvel_install_build_packages

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo --preserve-env=KORVEL_MAIL_STATE,KORVEL_MAIL_PORT_BASE)

step() { printf '\n== %s\n' "$*"; }

step "building the korvel tool (build/demo)"
build_log=$(mktemp)
if ! { cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DKORVEL_TESTS=OFF &&
    cmake --build build/demo -j "$(nproc)" --target korvel_tool; } >"$build_log" 2>&1; then
    cat "$build_log" >&2
    exit 1
fi
rm -f "$build_log"
korvel=build/demo/tools/korvel/korvel

step "starting Postfix and Dovecot on loopback"
"${as_root[@]}" scripts/mail-servers.sh install
"${as_root[@]}" scripts/mail-servers.sh start
files=$(mktemp -d)
trap 'rm -rf "$files"; "${as_root[@]}" scripts/mail-servers.sh stop >/dev/null 2>&1 || true' EXIT

state=${KORVEL_MAIL_STATE:-$root/.state/mail-servers}
# shellcheck source=/dev/null
source "$state/env"
maildir=$KORVEL_MAILDIR2
count_messages() { find "$maildir/new" "$maildir/cur" -type f 2>/dev/null | wc -l; }
wait_for_messages() { # COUNT: until the Maildir holds COUNT messages, at most 10 s
    for _ in $(seq 100); do
        [[ $(count_messages) -ge $1 ]] && return 0
        sleep 0.1
    done
    echo "demo: fewer than $1 messages arrived" >&2
    exit 1
}
newest() { find "$maildir/new" "$maildir/cur" -type f -printf '%T@ %p\n' | sort -n | tail -"$1" | cut -d' ' -f2-; }
before=$(count_messages)

step "sending with korvel send (AUTH LOGIN as $KORVEL_USER1 to $KORVEL_ADDR2)"
set -x
KORVEL_PASSWORD=$KORVEL_PASS1 "$korvel" send \
    --server "$KORVEL_SMTP_HOST" --port "$KORVEL_SMTP_SUBMIT_PORT" --domain client.example.test \
    --auth login --user "$KORVEL_USER1" \
    --from "$KORVEL_ADDR1" --from-name "山田太郎" --to "$KORVEL_ADDR2" \
    --subject "会議の件（ﾃﾞﾓ）" --date --message-id \
    --body $'はなこさん\n\n明日の会議は十時から第二会議室です。\n資料をお持ちください。\n\n太郎'
{ set +x; } 2>/dev/null

step "waiting for the delivery into $maildir"
wait_for_messages $((before + 1))
delivered=$(newest 1)

step "the delivered file: $delivered (ESC shown as ^[)"
sed $'s/\x1b/^[/g' "$delivered"

step "decoded by Python's email package (tests/integration/tools/mailparse.py)"
python3 tests/integration/tools/mailparse.py "$delivered" | python3 -c '
import json, sys
m = json.load(sys.stdin)
print("Subject:", m["subject"])
print("From:   ", m["from"]["name"], "<" + m["from"]["address"] + ">")
print("To:     ", ", ".join(a["address"] for a in m["to"]))
print("Type:   ", m["content_type"], m["content_type_params"].get("charset", ""))
print()
print("".join(m["text"]), end="")'

# The same sender and recipient for the next two messages.
send_as_taro() {
    KORVEL_PASSWORD=$KORVEL_PASS1 "$korvel" send \
        --server "$KORVEL_SMTP_HOST" --port "$KORVEL_SMTP_SUBMIT_PORT" --domain client.example.test \
        --auth login --user "$KORVEL_USER1" --from "$KORVEL_ADDR1" --to "$KORVEL_ADDR2" "$@"
}
printf '%%PDF-1.4\n%% a stand-in for a real quotation\n%%%%EOF\n' >"$files/見積書.pdf"
# A 1x1 PNG.
base64 -d >"$files/logo.png" <<<'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='
head -c 200000 /dev/urandom >"$files/data.bin"

step "sending HTML with an inline image (--image) and a Japanese-named PDF (--attach)"
before=$(count_messages)
set -x
send_as_taro --subject "お見積りの件" --html \
    --body '<p>お見積書を添付します。</p><p><img src="cid:logo@demo"></p>' \
    --image "$files/logo.png:logo@demo" --attach "$files/見積書.pdf:application/pdf"
{ set +x; } 2>/dev/null
wait_for_messages $((before + 1))
python3 tests/integration/tools/mailparse.py "$(newest 1)" | python3 -c '
import json, sys
m = json.load(sys.stdin)
print("Subject:", m["subject"], "  Type:", m["content_type"])
for a in m["attachments"]:
    print("  part %-4s %-16s %-10s %5d bytes  name %s  id %s" % (a["path"], a["content_type"],
          a["disposition"] or "", a["size"], a["filename"], a["content_id"]))'

step "sending a 200 KB attachment as numbered message/partial fragments (--partial)"
before=$(count_messages)
set -x
send_as_taro --subject "分割送信" --body "200 KB の添付ファイルを分割して送ります。" \
    --attach "$files/data.bin" --partial
{ set +x; } 2>/dev/null
wait_for_messages $((before + 1))
# Every fragment says how many there are.
fragments=$(grep -a -m1 -o 'total=[0-9]*' "$(newest 1)" | cut -d= -f2)
wait_for_messages $((before + fragments))
echo "$fragments fragments arrived:"
newest "$fragments" | while read -r fragment; do
    number=$(grep -a -m1 -o 'number=[0-9]*' "$fragment" | cut -d= -f2)
    printf '%s\t  %s   %s\n' "$number" \
        "$(python3 tests/integration/tools/mailparse.py "$fragment" --get subject)" \
        "$(grep -a -m1 -o 'number=[0-9]*; total=[0-9]*' "$fragment")"
done | sort -n | cut -f2-

step "done; stopping the servers"
