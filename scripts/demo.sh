#!/usr/bin/env bash
# The README's main job, a round trip through real local servers with the korvel
# tool: starts Postfix and Dovecot (scripts/mail-servers.sh); sends a Japanese
# message with a Japanese-named attachment, an HTML message with an inline image
# and a large attachment split into message/partial fragments (korvel send); lists
# the maildrop over POP3 with the fragments grouped and retrieves the first message
# into files (korvel pop3); over IMAP finds the message by a Japanese subject word,
# saves its attachment, and merges the fragments into one message whose attachment
# it saves too (korvel imap); then shows side by side what was sent and what came
# back (subjects, names, SHA-256 of every attachment), says "identical" for each
# item or what differs, and stops the servers.
#
#   scripts/demo.sh
#
# Installs what is missing on Debian 12 first (root, or a user with sudo). The
# build goes to build/demo; KORVEL_MAIL_STATE and KORVEL_MAIL_PORT_BASE are
# passed on to mail-servers.sh. Exits 1 when anything came back different.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

source scripts/lib/packages.sh
korvel_install_build_packages

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo --preserve-env=KORVEL_MAIL_STATE,KORVEL_MAIL_PORT_BASE)

step() { printf '\n== %s\n' "$*"; }
# Shows a korvel command as it runs (the password comes from the environment).
run() {
    printf '$ korvel'
    printf ' %q' "$@"
    printf '\n'
    "$korvel" "$@"
}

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
"${as_root[@]}" scripts/mail-servers.sh clear >/dev/null
files=$(mktemp -d)
trap 'rm -rf "$files"; "${as_root[@]}" scripts/mail-servers.sh stop >/dev/null 2>&1 || true' EXIT

state=${KORVEL_MAIL_STATE:-$root/.state/mail-servers}
# shellcheck source=/dev/null
source "$state/env"
maildir=$KORVEL_MAILDIR2
count_messages() { find "$maildir/new" "$maildir/cur" -type f 2>/dev/null | wc -l; }
wait_for_messages() { # COUNT: until the Maildir holds COUNT messages, at most 20 s
    for _ in $(seq 200); do
        [[ $(count_messages) -ge $1 ]] && return 0
        sleep 0.1
    done
    echo "demo: fewer than $1 messages arrived" >&2
    exit 1
}

# ---------------------------------------------------------------- sending

printf '%%PDF-1.4\n%% a stand-in for a real quotation\n%%%%EOF\n' >"$files/見積書.pdf"
head -c 30000 /dev/urandom >>"$files/見積書.pdf"
# A 1x1 PNG.
base64 -d >"$files/logo.png" <<<'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='
head -c 300000 /dev/urandom >"$files/記録データ.bin"

send() {
    run send --server "$KORVEL_SMTP_HOST" --port "$KORVEL_SMTP_SUBMIT_PORT" \
        --domain client.example.test --tls starttls --cafile "$KORVEL_TLS_CA_FILE" \
        --auth login --user "$KORVEL_USER1" \
        --from "$KORVEL_ADDR1" --from-name "山田太郎" --to "$KORVEL_ADDR2" --date --message-id "$@"
}
export KORVEL_PASSWORD=$KORVEL_PASS1

step "sending three messages with korvel send (STARTTLS, AUTH LOGIN as $KORVEL_USER1 to $KORVEL_ADDR2)"
subject1="お見積りの件（第2版）"
subject2="ロゴの確認"
subject3="記録データの送付"
send --subject "$subject1" --body $'はなこさん\n\nお見積書を添付します。\nご確認ください。\n\n太郎' \
    --attach "$files/見積書.pdf:application/pdf"
wait_for_messages 1
send --subject "$subject2" --html \
    --body '<p>新しいロゴです。</p><p><img src="cid:logo@demo"></p>' --image "$files/logo.png:logo@demo"
wait_for_messages 2
send --subject "$subject3" --body "300 KB のデータを分割して送ります。" \
    --attach "$files/記録データ.bin" --partial
# Every fragment says how many there are.
fragments=
for _ in $(seq 200); do
    fragments=$(find "$maildir/new" "$maildir/cur" -type f -exec grep -a -h -o 'total=[0-9]*' {} + 2>/dev/null |
        head -n 1 | cut -d= -f2 || true)
    [[ -n $fragments ]] && break
    sleep 0.1
done
[[ -n $fragments ]] || { echo "demo: no fragment arrived" >&2; exit 1; }
wait_for_messages $((2 + fragments))
echo "delivered: 2 messages and $fragments fragments"

# ---------------------------------------------------------------- POP3

export KORVEL_PASSWORD=$KORVEL_PASS2
pop3=(--server "$KORVEL_POP3_HOST" --port "$KORVEL_POP3_PORT" --user "$KORVEL_USER2")
imap=(--server "$KORVEL_IMAP_HOST" --port "$KORVEL_IMAP_PORT" --user "$KORVEL_USER2")

step "POP3: the maildrop, message by message, and with the fragments grouped (--partial)"
run pop3 stat "${pop3[@]}"
run pop3 list --format '%Subject/34 %From/30' "${pop3[@]}"
run pop3 list --partial --format '%Subject/34 %From/30' "${pop3[@]}"

step "POP3: messages 1 and 2 retrieved and decomposed into files"
mkdir -p "$files/pop3" "$files/pop3-html"
run pop3 retrieve 1 --dir "$files/pop3" "${pop3[@]}"
run pop3 info 1 "${pop3[@]}"
run pop3 retrieve 2 --dir "$files/pop3-html" "${pop3[@]}"

step "IMAP: the message found by a Japanese subject word, and its attachment saved"
run imap select "${imap[@]}"
search_output=$(run imap search "SUBJECT 見積り" "${imap[@]}")
echo "$search_output"
found=$(tail -n 1 <<<"$search_output")
run imap structure "$found" "${imap[@]}"
mkdir -p "$files/imap"
run imap save "$found" 2 --dir "$files/imap" "${imap[@]}"

step "IMAP: the fragments copied in part order into a mailbox of their own and merged"
run imap create "分割" "${imap[@]}"
for part in $(seq "$fragments"); do
    for number in $(seq 3 $((2 + fragments))); do
        if "$korvel" imap fetch "$number" --header "${imap[@]}" | grep -q "number=$part;"; then
            run imap copy "$number" "分割" "${imap[@]}"
            break
        fi
    done
done
run imap merge 1 --mailbox "分割" "${imap[@]}"
run imap list --mailbox "分割" --format '%Subject:/34 %From:/30' "${imap[@]}"
mkdir -p "$files/merged"
run imap save 1 2 --mailbox "分割" --dir "$files/merged" "${imap[@]}"

# ---------------------------------------------------------------- comparison

step "what was sent and what came back"
pop3_subjects=$("$korvel" pop3 list --json --partial "${pop3[@]}")
imap_subject=$("$korvel" imap list --json --mailbox "分割" "${imap[@]}")
pop3_names=$("$korvel" pop3 info 1 --json "${pop3[@]}")
imap_names=$("$korvel" imap structure "$found" --json "${imap[@]}")
python3 - "$files" "$subject1" "$subject2" "$subject3" "$pop3_subjects" "$imap_subject" \
    "$pop3_names" "$imap_names" <<'PY'
import hashlib, json, os, sys

files, sent1, sent2, sent3, pop3_json, imap_json, pop3_names, imap_names = sys.argv[1:]
def sha(path):
    if not os.path.exists(path):
        return "(missing)"
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()

# Both listings give each message's decoded subject whole.
pop3_items = [m["subject"] for m in json.loads(pop3_json)["messages"]]
imap_items = [m["subject"] for m in json.loads(imap_json)["messages"]]
rows = [
    ("subject 1 over POP3", sent1, pop3_items[0] if len(pop3_items) > 0 else "(missing)"),
    ("subject 2 over POP3", sent2, pop3_items[1] if len(pop3_items) > 1 else "(missing)"),
    # The grouped entry shows fragment 1's subject, which carries " [1/total]".
    ("subject 3 over POP3 (grouped)", sent3, pop3_items[2][: len(sent3)] if len(pop3_items) > 2 else "(missing)"),
    ("subject 3 merged over IMAP", sent3, imap_items[0] if imap_items else "(missing)"),
    ("attachment name over POP3", "見積書.pdf", ", ".join(a["name"] for a in json.loads(pop3_names))),
    ("attachment name over IMAP", "見積書.pdf", ", ".join(p["name"] for p in json.loads(imap_names) if p["name"])),
    ("見積書.pdf over POP3", sha(f"{files}/見積書.pdf"), sha(f"{files}/pop3/見積書.pdf")),
    ("inline logo.png over POP3", sha(f"{files}/logo.png"), sha(f"{files}/pop3-html/logo.png")),
    ("見積書.pdf over IMAP", sha(f"{files}/見積書.pdf"), sha(f"{files}/imap/見積書.pdf")),
    ("記録データ.bin merged over IMAP", sha(f"{files}/記録データ.bin"), sha(f"{files}/merged/記録データ.bin")),
]
differ = 0
for label, sent, back in rows:
    same = sent == back
    differ += not same
    shown = lambda v: v[:16] + "…" if len(v) == 64 else v
    print(f"{label:34} sent {shown(sent):24} back {shown(back):24} {'identical' if same else 'DIFFERENT'}")
print()
print("every item identical" if differ == 0 else f"{differ} item(s) differ")
sys.exit(1 if differ else 0)
PY

step "done; stopping the servers"
