#!/usr/bin/env bash
# mail-servers.sh: real mail servers on loopback for Korvel's integration tests.
#
#   Postfix  SMTP with AUTH (Dovecot SASL: the mechanisms below), DSN, 100 MiB limit
#   Dovecot  POP3 (USER/PASS, APOP) and IMAP4rev1 over the same Maildirs; LMTP delivery;
#            SASL PLAIN, LOGIN, CRAM-MD5, SCRAM-SHA-1, SCRAM-SHA-256 from the password
#            file, XOAUTH2 and OAUTHBEARER through the oauth2 passdb, which asks
#            scripts/lib/oauth2-introspect.py on loopback about each token
#   aiosmtpd SMTP (Python, strict about line length and DSN) that stores each message
#            as received in a folder of its own (scripts/lib/aiosmtpd-sink.py)
#   TLS      a test CA made at every start; STARTTLS / STLS offered on the plain ports,
#            implicit TLS on SMTPS, POP3S and IMAPS ports, and SMTPS ports whose
#            certificate has expired or names another host (for the failure tests)
#
# All configuration, queues, mailboxes, sockets, logs and process ids live in one state
# directory that "start" generates afresh. The system's /etc/postfix and /etc/dovecot
# are never read or written, and no init system is used.
#
# Usage:
#   scripts/mail-servers.sh install   install the Debian packages (needs root, no stdin)
#   scripts/mail-servers.sh start     generate the configuration, start, wait for the ports
#   scripts/mail-servers.sh stop      stop the recorded processes and their children
#   scripts/mail-servers.sh status    show the processes and each port's greeting
#   scripts/mail-servers.sh clear     empty every test mailbox (servers keep running)
#
# Settings (environment, all optional):
#   KORVEL_MAIL_STATE      state directory        (default: <repo>/.state/mail-servers)
#   KORVEL_MAIL_PORT_BASE  ports are BASE+25 (SMTP), +587 (SMTP, AUTH required),
#                          +26 (SMTP, two-line greeting), +110 (POP3), +143 (IMAP),
#                          +27 (aiosmtpd), +28 (OAuth 2.0 token introspection),
#                          +24 (SMTP without STARTTLS), +465 (SMTPS), +466 (SMTPS,
#                          expired certificate), +467 (SMTPS, certificate for another
#                          name), +995 (POP3S), +993 (IMAPS).
#                          Dovecot's ports and Postfix's +25 and +465 listen on
#                          ::1 as well as on 127.0.0.1.
#                          Default 10000; when unset and a port is taken, 11000,
#                          12000, ... 19000 are tried in turn.
#   KORVEL_MAIL_MAX_SIZE   SMTP message size limit in bytes (default 104857600)
#   KORVEL_MAIL_START_TIMEOUT  seconds to wait for the ports (default 30)
#
# "start" writes $KORVEL_MAIL_STATE/env (KEY='value' lines, also valid shell) for the
# tests; they read it from KORVEL_MAIL_ENV when that is set, else from that place.

set -euo pipefail
umask 022

REPO_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
STATE_DIR=${KORVEL_MAIL_STATE:-$REPO_DIR/.state/mail-servers}
MAX_SIZE=${KORVEL_MAIL_MAX_SIZE:-104857600}
START_TIMEOUT=${KORVEL_MAIL_START_TIMEOUT:-30}
DOMAIN=example.test
MAIL_HOST=mail.example.test
UTF8_DOMAIN=utf8.example  # outside the test domains: SMTPUTF8 mail for the sink (see catchall.regexp)
LISTEN=127.0.0.1
LISTEN6=::1                # Dovecot's ports, Postfix's SMTP and SMTPS ports also here
MAIL_USER=nobody           # owner of the Maildirs; Dovecot refuses uid 0 for mail users
MARKER=.korvel-mail-servers

# Test users as name:password. The fourth password holds a blank, a double quote and a
# backslash, so that quoting of credentials is exercised. "sink" receives mail for every
# address outside the test domain and bounces to such senders: nothing leaves the host.
USERS=(
    'taro:taro-pass'
    'hanako:hanako-pass'
    'jiro:jiro-pass'
    'kyoko:kyo ko"pass\word'
    # Maildrops that one POP3 test (or benchmark) each has to itself: a listing
    # sees exactly the messages that test put there.
    'pop3a:pop3a-pass'
    'pop3b:pop3b-pass'
    'pop3c:pop3c-pass'
    'pop3bench:pop3bench-pass'
    # The maildrop of the korvel tool's own tests (POP3 and IMAP).
    'tool:tool-pass'
    'pop3retr:pop3retr-pass'
    'pop3retrbench:pop3retrbench-pass'
    'pop3tls:pop3tls-pass'
    'pop3cancel:pop3cancel-pass'
    # The maildrop of the POP3 test of mail in the world's charsets.
    'pop3world:pop3world-pass'
    # The real-world corpus test's maildrop (POP3 and IMAP).
    'pop3corpus:pop3corpus-pass'
    # The charset tables' maildrops (tests/integration/charsets): sent and received.
    'charsent:charsent-pass'
    'charsrecv:charsrecv-pass'
    'sink:sink-pass'
)

PACKAGES=(postfix dovecot-core dovecot-pop3d dovecot-imapd dovecot-lmtpd python3 openssl)
# The second SMTP server, and the independent MIME readers the SMTP tests check with.
PACKAGES+=(python3-aiosmtpd libemail-mime-perl libmime-tools-perl gir1.2-gmime-3.0 python3-gi)

log() { printf 'mail-servers: %s\n' "$*" >&2; }
die() {
    log "error: $*"
    exit 1
}
need_root() { [ "$(id -u)" = 0 ] || die "'$1' must run as root"; }
now_ms() { date +%s%3N; }
since() { awk -v a="$1" -v b="$(now_ms)" 'BEGIN { printf "%.2f", (b - a) / 1000 }'; }

# ------------------------------------------------------------------------ install

package_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

apt_install() {
    apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 \
        -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "$@"
}

cmd_install() {
    need_root install
    local t0 missing=() p
    t0=$(now_ms)
    for p in "${PACKAGES[@]}"; do
        package_installed "$p" || missing+=("$p")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        log "install: all packages present"
        return 0
    fi
    export DEBIAN_FRONTEND=noninteractive DEBCONF_NONINTERACTIVE_SEEN=true
    # "No configuration" leaves /etc/postfix without a main.cf; this script never
    # uses /etc/postfix anyway.
    printf '%s\n' \
        "postfix postfix/main_mailer_type select No configuration" \
        "postfix postfix/mailname string $MAIL_HOST" | debconf-set-selections
    # The packages' maintainer scripts would start system-wide daemons on ports 25,
    # 110 and 143; a policy file that forbids service starts prevents it.
    local own_policy=0
    if [ ! -e /usr/sbin/policy-rc.d ]; then
        printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
        chmod 755 /usr/sbin/policy-rc.d
        own_policy=1
    fi
    local aptlog rc=0
    aptlog=$(mktemp)
    {
        # The package lists are fetched only when a missing package has no
        # installation candidate yet or the install from the present lists fails.
        local need_update=0
        for p in "${missing[@]}"; do
            apt-cache policy "$p" 2>/dev/null | grep -q 'Candidate: [0-9]' || need_update=1
        done
        if [ $need_update = 1 ]; then
            apt-get update -q -o DPkg::Lock::Timeout=300 && apt_install "${missing[@]}"
        else
            apt_install "${missing[@]}" || { apt-get update -q -o DPkg::Lock::Timeout=300 && apt_install "${missing[@]}"; }
        fi
    } </dev/null >"$aptlog" 2>&1 || rc=$?
    [ $own_policy = 1 ] && rm -f /usr/sbin/policy-rc.d
    if [ $rc -ne 0 ]; then
        tail -n 40 "$aptlog" >&2
        rm -f "$aptlog"
        die "apt-get failed (exit $rc)"
    fi
    rm -f "$aptlog"
    log "install: installed ${missing[*]} in $(since "$t0") s"
}

# ---------------------------------------------------------------------- functions

# The directory that holds everything the daemons' unprivileged processes must reach.
# It is the state directory itself when every user can traverse to it and its paths
# are short enough for unix sockets (108 bytes, Dovecot adds up to 45); otherwise a
# private directory under /tmp, recorded in $STATE_DIR/runtime.
world_traversable() {
    local d=$1
    while [ "$d" != / ] && [ -n "$d" ]; do
        if [ -e "$d" ]; then
            [ "$(($(stat -c '%#a' "$d") & 1))" = 1 ] || return 1
        fi
        d=$(dirname "$d")
    done
}

runtime_dir() { cat "$STATE_DIR/runtime" 2>/dev/null || true; }

# Dovecot's processes are titled "dovecot-<instance>/<service>"; one name per runtime
# directory tells instances apart.
instance_name() { printf 'korvel-%s' "$(printf '%s' "$1" | cksum | cut -d' ' -f1)"; }

# PID $1 exists and is not a zombie.
pid_alive() {
    [ -n "$1" ] && [ -r "/proc/$1/status" ] || return 1
    ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

# PID $1 is alive and was started for this runtime directory ($2 appears in its command
# line or environment), so a recycled process id is never signalled.
pid_is_ours() {
    local pid=$1 mark=$2
    local f text
    pid_alive "$pid" || return 1
    for f in cmdline environ; do
        text=$(tr '\0' '\n' 2>/dev/null <"/proc/$pid/$f") || true
        [[ $text == *"$mark"* ]] && return 0
    done
    return 1
}

children_of() {
    local f
    for f in $(grep -l "^PPid:[[:space:]]*$1\$" /proc/[0-9]*/status 2>/dev/null); do
        f=${f#/proc/}
        printf '%s\n' "${f%/status}"
    done
}

# Reads the first line that 127.0.0.1:$1 sends (2 s budget); prints nothing on failure.
greeting() {
    local line
    {
        exec 3<>"/dev/tcp/$LISTEN/$1" || return 1
        IFS= read -r -t 2 line <&3 || {
            exec 3>&-
            return 1
        }
        exec 3>&-
    } 2>/dev/null
    printf '%s\n' "${line%$'\r'}"
}

# A port counts as taken when a connection is accepted, or when it cannot be bound
# (as the daemons bind it, with SO_REUSEADDR): a socket that is bound but not
# listening, or whose accept queue is full, answers no connection but still keeps
# Postfix or Dovecot from starting.
port_in_use() {
    (exec 3<>"/dev/tcp/$LISTEN/$1") 2>/dev/null && return 0
    ! python3 - "$LISTEN" "$1" <<'PY' 2>/dev/null
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((sys.argv[1], int(sys.argv[2])))
PY
}

set_ports() {
    local base=$1
    SMTP_PORT=$((base + 25))
    SMTP_MULTILINE_PORT=$((base + 26))
    SMTP_SUBMIT_PORT=$((base + 587))
    POP3_PORT=$((base + 110))
    IMAP_PORT=$((base + 143))
    ALL_PORTS=("$SMTP_PORT" "$SMTP_SUBMIT_PORT" "$SMTP_MULTILINE_PORT" "$POP3_PORT" "$IMAP_PORT")
    AIOSMTPD_PORT=$((base + 27))
    ALL_PORTS+=("$AIOSMTPD_PORT")
    OAUTH2_PORT=$((base + 28))
    SMTP_NOTLS_PORT=$((base + 24))
    SMTPS_PORT=$((base + 465))
    SMTPS_EXPIRED_PORT=$((base + 466))
    SMTPS_OTHER_NAME_PORT=$((base + 467))
    POP3S_PORT=$((base + 995))
    IMAPS_PORT=$((base + 993))
    ALL_PORTS+=("$SMTP_NOTLS_PORT")
    # ALL_PORTS greet in the clear; these begin with TLS.
    TLS_PORTS=("$SMTPS_PORT" "$SMTPS_EXPIRED_PORT" "$SMTPS_OTHER_NAME_PORT" "$POP3S_PORT" "$IMAPS_PORT")
}

# The ports of the current set that are taken, each after a blank.
busy_ports() {
    local p
    for p in "${ALL_PORTS[@]}" "${TLS_PORTS[@]}"; do
        if port_in_use "$p"; then printf ' %s' "$p"; fi
    done
}

# True when something accepts a connection on one of the ports given.
any_listening() {
    local p
    for p in "$@"; do
        (exec 3<>"/dev/tcp/$LISTEN/$p") 2>/dev/null && return 0
    done
    return 1
}

choose_ports() {
    local bases base busy deadline
    if [ -n "${KORVEL_MAIL_PORT_BASE:-}" ]; then
        bases=("$KORVEL_MAIL_PORT_BASE")
    else
        bases=(10000 11000 12000 13000 14000 15000 16000 17000 18000 19000)
    fi
    for base in "${bases[@]}"; do
        # The components' RemotePort is a signed 16-bit number, so the highest
        # port (base + 995) must stay below 32768.
        [[ $base =~ ^[0-9]+$ ]] && [ "$base" -ge 1024 ] && [ "$base" -le 31700 ] ||
            die "KORVEL_MAIL_PORT_BASE must be a number from 1024 to 31700"
        set_ports "$base"
        busy=$(busy_ports)
        # Connections that the servers of a run stopped just before closed keep
        # their ports from being bound for a while (TCP TIME-WAIT, 60 s on Linux):
        # a base that was given waits for them while nothing listens there.
        deadline=$(($(date +%s) + 70))
        # shellcheck disable=SC2086
        while [ -n "$busy" ] && [ ${#bases[@]} = 1 ] && ! any_listening $busy &&
            [ "$(date +%s)" -lt "$deadline" ]; do
            sleep 1
            busy=$(busy_ports)
        done
        [ -z "$busy" ] && return 0
        log "ports in use on $LISTEN:$busy"
    done
    die "no free set of ports; set KORVEL_MAIL_PORT_BASE"
}

# Serialises start, stop and clear on one state directory.
take_lock() {
    mkdir -p "$(dirname "$STATE_DIR")"
    exec 9>"$STATE_DIR.lock"
    flock -w 120 9 || die "another mail-servers.sh holds $STATE_DIR.lock"
}

# ------------------------------------------------------------------------ configuration

write_users() {
    local R=$1 u name pass
    : >"$R/users.passwd"
    : >"$R/postfix/local_recipients"
    for u in "${USERS[@]}"; do
        name=${u%%:*}
        pass=${u#*:}
        printf '%s:{PLAIN}%s:%s:%s::%s::\n' "$name" "$pass" "$MAIL_UID" "$MAIL_GID" \
            "$R/mail/$name" >>"$R/users.passwd"
        printf '%s OK\n' "$name" >>"$R/postfix/local_recipients"
        # A Maildir created ahead with mode 0755 makes Dovecot create its files
        # readable by everyone, so tests need no privileges to read delivered mail.
        mkdir -p "$R/mail/$name/Maildir"/{cur,new,tmp}
        chmod 755 "$R/mail/$name" "$R/mail/$name/Maildir" "$R/mail/$name/Maildir"/*
    done
    chown -R "$MAIL_UID:$MAIL_GID" "$R/mail"
    chmod 644 "$R/users.passwd"
}

# The test CA and the servers' certificates (EC P-256 keys), made afresh at every
# start with the openssl command: "server" for $MAIL_HOST and $LISTEN, "expired"
# (the same names, valid only in 2020) and "other" (for other.$DOMAIN only).
write_tls_files() {
    local T=$1/tls
    mkdir -p "$T/ca/new"
    : >"$T/ca/index.txt"
    echo 1000 >"$T/ca/serial"
    cat >"$T/ca.cnf" <<EOF
[ca]
default_ca = korvel
[korvel]
dir = $T/ca
database = \$dir/index.txt
serial = \$dir/serial
new_certs_dir = \$dir/new
default_md = sha256
policy = any
unique_subject = no
copy_extensions = copy
[any]
commonName = supplied
EOF
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 3650 \
        -keyout "$T/ca.key" -out "$T/ca.pem" -subj "/CN=Korvel Test CA" \
        -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>>"$1/log/tls.log" ||
        die "could not make the test CA (see $1/log/tls.log)"
    issue_certificate "$1" server "$MAIL_HOST" "DNS:$MAIL_HOST,IP:$LISTEN,IP:$LISTEN6" -days 825
    issue_certificate "$1" expired "$MAIL_HOST" "DNS:$MAIL_HOST,IP:$LISTEN" \
        -startdate 20200101000000Z -enddate 20201231000000Z
    issue_certificate "$1" other "other.$DOMAIN" "DNS:other.$DOMAIN" -days 825
    chmod 644 "$T"/*.pem
}

issue_certificate() { # $1 runtime dir, $2 name, $3 common name, $4 subjectAltName, validity
    local T=$1/tls name=$2 cn=$3 san=$4 log=$1/log/tls.log
    shift 4
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
        -keyout "$T/$name.key" -out "$T/$name.csr" -subj "/CN=$cn" \
        -addext "subjectAltName=$san" -addext "basicConstraints=CA:FALSE" \
        -addext "extendedKeyUsage=serverAuth" 2>>"$log" &&
        openssl ca -batch -notext -config "$T/ca.cnf" -cert "$T/ca.pem" -keyfile "$T/ca.key" \
            -in "$T/$name.csr" -out "$T/$name.pem" "$@" >>"$log" 2>&1 ||
        die "could not issue the $name certificate (see $log)"
}

write_dovecot_conf() {
    local R=$1
    cat >"$R/dovecot.conf" <<EOF
# Generated by mail-servers.sh start; self-contained (no includes).
protocols = imap pop3 lmtp
listen = $LISTEN, $LISTEN6
base_dir = $R/run/dovecot
state_dir = $R/lib/dovecot
instance_name = $(instance_name "$R")
hostname = $MAIL_HOST
# There is no DNS here: the host domain is given instead of looked up.
import_environment = TZ DOVECOT_HOSTDOMAIN=$MAIL_HOST
log_path = $R/log/dovecot.log
info_log_path = $R/log/dovecot.log
debug_log_path = $R/log/dovecot.log
auth_verbose = yes
shutdown_clients = yes

# STLS and STARTTLS on the plain ports, implicit TLS on pop3s and imaps; logins in
# the clear stay allowed on the plain ports.
ssl = yes
ssl_cert = <$R/tls/server.pem
ssl_key = <$R/tls/server.key
ssl_min_protocol = TLSv1.2
disable_plaintext_auth = no
# Passwords are stored in plaintext so that CRAM-MD5, APOP and SCRAM can be verified
# (Dovecot derives the SCRAM keys from them); "apop" also makes the POP3 greeting
# carry its timestamp.
auth_mechanisms = plain login cram-md5 apop scram-sha-1 scram-sha-256 xoauth2 oauthbearer
auth_username_format = %Ln
auth_failure_delay = 0

# The mail processes run as $MAIL_USER: passwd-file refuses uid 0.
first_valid_uid = 1
first_valid_gid = 1
# Access tokens are checked with the introspection server; the passwords only
# by the password file.
passdb {
  driver = oauth2
  mechanisms = xoauth2 oauthbearer
  args = $R/oauth2/dovecot-oauth2.conf.ext
}
passdb {
  driver = passwd-file
  mechanisms = plain login cram-md5 apop scram-sha-1 scram-sha-256
  args = scheme=PLAIN $R/users.passwd
}
userdb {
  driver = passwd-file
  args = $R/users.passwd
}

mail_location = maildir:~/Maildir
# Messages are stored with CR LF, as they travelled over SMTP.
mail_save_crlf = yes
namespace inbox {
  inbox = yes
  mailbox Drafts {
    special_use = \\Drafts
    auto = subscribe
  }
  mailbox Sent {
    special_use = \\Sent
    auto = subscribe
  }
  mailbox Trash {
    special_use = \\Trash
    auto = subscribe
  }
  # the other special-use folders (RFC 6154) that IMAP clients look for
  mailbox Junk {
    special_use = \\Junk
    auto = subscribe
  }
  mailbox Archive {
    special_use = \\Archive
    auto = subscribe
  }
}
# IDLE notices a change within a second even where inotify is not available.
mailbox_idle_check_interval = 1 secs
mail_max_userip_connections = 200
lda_mailbox_autocreate = yes
lda_mailbox_autosubscribe = yes
lmtp_save_to_detail_mailbox = yes
recipient_delimiter = +
postmaster_address = postmaster@$DOMAIN

service imap-login {
  inet_listener imap {
    port = $IMAP_PORT
  }
  inet_listener imaps {
    port = $IMAPS_PORT
    ssl = yes
  }
}
service pop3-login {
  inet_listener pop3 {
    port = $POP3_PORT
  }
  inet_listener pop3s {
    port = $POP3S_PORT
    ssl = yes
  }
}
service submission-login {
  inet_listener submission {
    port = 0
  }
}
service lmtp {
  unix_listener $R/run/dovecot-lmtp {
    mode = 0666
  }
}
service auth {
  unix_listener $R/run/dovecot-auth {
    mode = 0666
  }
}
# Without this, one failed login delays every later login from 127.0.0.1 by seconds.
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
EOF
}

write_postfix_conf() {
    local R=$1 pf=$1/postfix local_re
    local_re="${DOMAIN//./\\.}|${MAIL_HOST//./\\.}|localhost|localhost\\.localdomain"
    printf '%s sink\n' postmaster root abuse mailer-daemon >"$pf/virtual_aliases"
    cat >"$pf/catchall.regexp" <<EOF
# mail for $UTF8_DOMAIN (addresses with UTF-8 in them, RFC 6531) goes to the sink
# mailbox through Postfix's own delivery agent: Dovecot's LMTP offers no SMTPUTF8
/@${UTF8_DOMAIN//./\\.}\$/ sink+utf8@$DOMAIN
# every address outside the test domains goes to the sink mailbox
!/@($local_re)\$/ sink@$DOMAIN
EOF
    printf 'sink+utf8@%s virtual:\n' "$DOMAIN" >"$pf/transport"
    printf 'sink+utf8@%s sink/Maildir/\n' "$DOMAIN" >"$pf/virtual_mailboxes"
    cat >"$pf/main.cf" <<EOF
# Generated by mail-servers.sh start.
compatibility_level = 3.6
queue_directory = $R/postfix-spool
data_directory = $R/postfix-data
mail_owner = postfix
setgid_group = postdrop
maillog_file = $R/log/postfix.log
maillog_file_prefixes = $R/log
myhostname = $MAIL_HOST
mydomain = $DOMAIN
myorigin = \$mydomain
mydestination = \$mydomain, \$myhostname, localhost, localhost.localdomain
inet_interfaces = $LISTEN, [$LISTEN6]
inet_protocols = ipv4, ipv6
mynetworks = 127.0.0.0/8, [$LISTEN6]/128
smtpd_banner = \$myhostname ESMTP Postfix
biff = no
append_dot_mydomain = no
readme_directory = no

# No DNS lookup and no connection off this host, ever.
smtpd_peername_lookup = no
smtp_dns_support_level = disabled
lmtp_dns_support_level = disabled
smtp_host_lookup = native
lmtp_host_lookup = native
default_transport = error:5.7.1 outbound mail is disabled on this test server
relay_transport = error:5.7.1 outbound mail is disabled on this test server

# Local users are delivered by Dovecot's LMTP into the Maildirs that POP3 and IMAP serve.
local_transport = lmtp:unix:$R/run/dovecot-lmtp
local_recipient_maps = texthash:$pf/local_recipients
# SMTPUTF8 mail (see catchall.regexp) is written to the sink's Maildir by virtual(8).
transport_maps = texthash:$pf/transport
virtual_mailbox_base = $R/mail
virtual_mailbox_maps = texthash:$pf/virtual_mailboxes
virtual_uid_maps = static:$MAIL_UID
virtual_gid_maps = static:$MAIL_GID
virtual_alias_maps = texthash:$pf/virtual_aliases, regexp:$pf/catchall.regexp
virtual_alias_domains =
alias_maps =
alias_database =
recipient_delimiter = +

# Store what the client sent: no added Message-ID, Date or From, no header rewriting,
# no MIME conversion, and long lines passed on whole instead of folded at 998 bytes.
local_header_rewrite_clients =
disable_mime_output_conversion = yes
lmtp_line_length_limit = 0

message_size_limit = $MAX_SIZE
mailbox_size_limit = 0
virtual_mailbox_limit = 0

smtpd_sasl_auth_enable = yes
smtpd_sasl_type = dovecot
smtpd_sasl_path = $R/run/dovecot-auth
smtpd_sasl_security_options = noanonymous
# STARTTLS offered (not required) on the plain ports; AUTH stays offered without it.
smtpd_tls_security_level = may
smtpd_tls_cert_file = $R/tls/server.pem
smtpd_tls_key_file = $R/tls/server.key
smtpd_tls_loglevel = 1
smtpd_relay_restrictions = permit_mynetworks, permit_sasl_authenticated, reject_unauth_destination
# The AUTH-required port; Postfix accepts a relay list only with a final reject.
korvel_submit_restrictions = permit_sasl_authenticated,
  check_client_access static:{530 5.7.0 Authentication required}, reject

# The two-line greeting port: postscreen sends "220-<banner>", waits, and smtpd then
# sends "220 <banner>". No cache and no allow-list, so every connection gets both lines.
postscreen_greet_wait = 1s
postscreen_cache_map =
postscreen_access_list =
postscreen_dnsbl_sites =

# A quick and forgiving test server.
smtpd_error_sleep_time = 0
smtpd_soft_error_limit = 100
smtpd_hard_error_limit = 200
smtpd_junk_command_limit = 1000
smtpd_client_connection_count_limit = 0
in_flow_delay = 0
queue_run_delay = 10s
minimal_backoff_time = 10s
maximal_backoff_time = 60s
delay_warning_time = 0
EOF
    cat >"$pf/master.cf" <<EOF
# Generated by mail-servers.sh start; nothing is chrooted.
# service          type  private unpriv chroot wakeup maxproc command
$LISTEN:$SMTP_PORT inet  n       -      n      -      -       smtpd
$LISTEN:$SMTP_SUBMIT_PORT inet n -      n      -      -       smtpd
  -o syslog_name=postfix/submission
  -o smtpd_relay_restrictions=\$korvel_submit_restrictions
$LISTEN:$SMTP_MULTILINE_PORT inet n -   n      -      1       postscreen
$LISTEN:$SMTP_NOTLS_PORT inet n -       n      -      -       smtpd
  -o syslog_name=postfix/notls
  -o smtpd_tls_security_level=none
$LISTEN:$SMTPS_PORT inet n -       n      -      -       smtpd
  -o syslog_name=postfix/smtps
  -o smtpd_tls_wrappermode=yes
  -o smtpd_tls_security_level=encrypt
[$LISTEN6]:$SMTP_PORT inet n -       n      -      -       smtpd
[$LISTEN6]:$SMTPS_PORT inet n -      n      -      -       smtpd
  -o syslog_name=postfix/smtps
  -o smtpd_tls_wrappermode=yes
  -o smtpd_tls_security_level=encrypt
$LISTEN:$SMTPS_EXPIRED_PORT inet n -   n      -      -       smtpd
  -o syslog_name=postfix/smtps-expired
  -o smtpd_tls_wrappermode=yes
  -o smtpd_tls_security_level=encrypt
  -o smtpd_tls_cert_file=$R/tls/expired.pem
  -o smtpd_tls_key_file=$R/tls/expired.key
$LISTEN:$SMTPS_OTHER_NAME_PORT inet n - n      -      -       smtpd
  -o syslog_name=postfix/smtps-other
  -o smtpd_tls_wrappermode=yes
  -o smtpd_tls_security_level=encrypt
  -o smtpd_tls_cert_file=$R/tls/other.pem
  -o smtpd_tls_key_file=$R/tls/other.key
smtpd       pass  -       -      n      -      -       smtpd
pickup      unix  n       -      n      60     1       pickup
cleanup     unix  n       -      n      -      0       cleanup
qmgr        unix  n       -      n      300    1       qmgr
rewrite     unix  -       -      n      -      -       trivial-rewrite
bounce      unix  -       -      n      -      0       bounce
defer       unix  -       -      n      -      0       bounce
trace       unix  -       -      n      -      0       bounce
verify      unix  -       -      n      -      1       verify
flush       unix  n       -      n      1000?  0       flush
proxymap    unix  -       -      n      -      -       proxymap
proxywrite  unix  -       -      n      -      1       proxymap
showq       unix  n       -      n      -      -       showq
error       unix  -       -      n      -      -       error
retry       unix  -       -      n      -      -       error
discard     unix  -       -      n      -      -       discard
lmtp        unix  -       -      n      -      -       lmtp
virtual     unix  -       n      n      -      -       virtual
anvil       unix  -       -      n      -      1       anvil
scache      unix  -       -      n      -      1       scache
postlog     unix-dgram n  -      n      -      1       postlogd
tlsmgr      unix  -       -      n      1000?  1       tlsmgr
EOF
    # Postfix re-reads a main.cf younger than one second until it "cools down",
    # which adds about two seconds to the start; the files are backdated.
    touch -d '1 minute ago' "$pf"/*
}

# Single-quotes $1 for the env file (valid shell, and read by the C++ test support).
quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

write_env() {
    local R=$1 f=$STATE_DIR/env u name pass i=0 names=""
    {
        echo "# Written by scripts/mail-servers.sh start; read by tests/support/MailServers.cpp."
        echo "KORVEL_MAIL_STATE=$(quote "$STATE_DIR")"
        echo "KORVEL_MAIL_RUNTIME=$(quote "$R")"
        echo "KORVEL_MAIL_LOG_DIR=$(quote "$R/log")"
        echo "KORVEL_SMTP_HOST=$LISTEN"
        echo "KORVEL_SMTP_PORT=$SMTP_PORT"
        echo "KORVEL_SMTP_SUBMIT_PORT=$SMTP_SUBMIT_PORT"
        echo "KORVEL_SMTP_MULTILINE_PORT=$SMTP_MULTILINE_PORT"
        echo "KORVEL_SMTP_MAX_SIZE=$MAX_SIZE"
        echo "KORVEL_POP3_HOST=$LISTEN"
        echo "KORVEL_POP3_PORT=$POP3_PORT"
        echo "KORVEL_IMAP_HOST=$LISTEN"
        echo "KORVEL_MAIL_HOST6=$LISTEN6"
        echo "KORVEL_IMAP_PORT=$IMAP_PORT"
        echo "KORVEL_SMTP_NOTLS_PORT=$SMTP_NOTLS_PORT"
        echo "KORVEL_SMTPS_PORT=$SMTPS_PORT"
        echo "KORVEL_SMTPS_EXPIRED_PORT=$SMTPS_EXPIRED_PORT"
        echo "KORVEL_SMTPS_OTHER_NAME_PORT=$SMTPS_OTHER_NAME_PORT"
        echo "KORVEL_POP3S_PORT=$POP3S_PORT"
        echo "KORVEL_IMAPS_PORT=$IMAPS_PORT"
        echo "KORVEL_TLS_CA_FILE=$(quote "$R/tls/ca.pem")"
        echo "KORVEL_TLS_CERT_FILE=$(quote "$R/tls/server.pem")"
        echo "KORVEL_TLS_KEY_FILE=$(quote "$R/tls/server.key")"
        echo "KORVEL_MAIL_DOMAIN=$DOMAIN"
        echo "KORVEL_MAIL_HOSTNAME=$MAIL_HOST"
        for u in "${USERS[@]}"; do
            name=${u%%:*}
            pass=${u#*:}
            if [ "$name" = sink ]; then
                echo "KORVEL_SINK_USER=$(quote "$name")"
                echo "KORVEL_SINK_PASS=$(quote "$pass")"
                echo "KORVEL_SINK_ADDR=$(quote "$name@$DOMAIN")"
                echo "KORVEL_SINK_MAILDIR=$(quote "$R/mail/$name/Maildir")"
                continue
            fi
            i=$((i + 1))
            names+="${names:+ }$name"
            echo "KORVEL_USER$i=$(quote "$name")"
            echo "KORVEL_PASS$i=$(quote "$pass")"
            echo "KORVEL_ADDR$i=$(quote "$name@$DOMAIN")"
            echo "KORVEL_MAILDIR$i=$(quote "$R/mail/$name/Maildir")"
        done
        echo "KORVEL_USER_COUNT=$i"
        echo "KORVEL_USERS=$(quote "$names")"
        echo "KORVEL_DOVECOT_CONF=$(quote "$R/dovecot.conf")"
        echo "KORVEL_POSTFIX_DIR=$(quote "$R/postfix")"
        echo "KORVEL_DOVECOT_PID=$(cat "$STATE_DIR/pids/dovecot")"
        echo "KORVEL_POSTFIX_PID=$(cat "$STATE_DIR/pids/postfix")"
        echo "KORVEL_AIOSMTPD_PORT=$AIOSMTPD_PORT"
        echo "KORVEL_AIOSMTPD_DIR=$(quote "$R/aiosmtpd")"
        echo "KORVEL_AIOSMTPD_PID=$(cat "$STATE_DIR/pids/aiosmtpd")"
        echo "KORVEL_OAUTH2_PORT=$OAUTH2_PORT"
        echo "KORVEL_OAUTH2_USER=$(quote "${USERS[0]%%:*}")"
        echo "KORVEL_OAUTH2_TOKEN=$(quote "$(cut -d' ' -f1 "$R/oauth2/tokens")")"
    } >"$f.tmp"
    mv -f "$f.tmp" "$f"
}

# ------------------------------------------------------------------------ start

# Both masters are alive, ours, and every port greets.
running() {
    local R p g
    R=$(runtime_dir)
    [ -n "$R" ] && [ -f "$STATE_DIR/env" ] || return 1
    pid_is_ours "$(cat "$STATE_DIR/pids/dovecot" 2>/dev/null)" "$R/dovecot.conf" || return 1
    pid_is_ours "$(cat "$STATE_DIR/pids/postfix" 2>/dev/null)" "$R/postfix" || return 1
    pid_is_ours "$(cat "$STATE_DIR/pids/aiosmtpd" 2>/dev/null)" "$R/aiosmtpd" || return 1
    pid_is_ours "$(cat "$STATE_DIR/pids/oauth2" 2>/dev/null)" "$R/oauth2" || return 1
    for p in $(sed -n 's/^KORVEL_\(SMTP\|SMTP_SUBMIT\|SMTP_MULTILINE\|POP3\|IMAP\)_PORT=//p' \
        "$STATE_DIR/env"); do
        g=$(greeting "$p" || true)
        [ -n "$g" ] || return 1
    done
}

# Empties the state directory, refusing one that this script did not make.
reset_state_dir() {
    local old
    if [ -d "$STATE_DIR" ] && [ -n "$(ls -A "$STATE_DIR")" ] && [ ! -e "$STATE_DIR/$MARKER" ]; then
        die "$STATE_DIR is not empty and was not made by mail-servers.sh; refusing to clear it"
    fi
    old=$(runtime_dir)
    if [ -n "$old" ] && [ "$old" != "$STATE_DIR" ] && [ -e "$old/$MARKER" ]; then
        rm -rf -- "$old"
    fi
    rm -rf -- "$STATE_DIR"
    mkdir -p "$STATE_DIR/pids"
    : >"$STATE_DIR/$MARKER"
}

make_runtime_dir() {
    local R=$STATE_DIR
    if [ ${#STATE_DIR} -gt 60 ] || ! world_traversable "$STATE_DIR"; then
        R=$(mktemp -d /tmp/korvel-mail.XXXXXX)
        log "runtime files in $R ($STATE_DIR is not reachable by the servers' users)"
    fi
    mkdir -p "$R"/{run,log,mail,lib/dovecot,postfix,postfix-spool}
    chmod 755 "$R" "$R/run" "$R/mail" "$R/postfix" "$R/postfix-spool"
    : >"$R/$MARKER"
    printf '%s\n' "$R" >"$STATE_DIR/runtime"
    printf '%s' "$R"
}

# Postfix reports configuration errors only to a terminal or syslog: "postfix check"
# is re-run under a pseudo-terminal to show them.
postfix_diagnosis() {
    tail -n 5 "$1/log/postfix.log" 2>/dev/null || true
    if command -v script >/dev/null; then
        script -qec "postfix -c '$1/postfix' check" /dev/null </dev/null 2>&1 | tr -d '\r' || true
    fi
}

STARTING=""
abort_start() {
    [ -n "$STARTING" ] || return 0
    STARTING=""
    log "start failed; stopping what was started (logs in $(runtime_dir)/log)"
    stop_servers
}

wait_for_file() { # $1 file, $2 tenths of a second
    local i
    for ((i = 0; i < $2; i++)); do
        [ -s "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

cmd_start() {
    need_root start
    command -v postfix >/dev/null && command -v dovecot >/dev/null ||
        die "Postfix and Dovecot are not installed: run '$0 install' first"
    take_lock
    if running; then
        log "already running (state in $STATE_DIR)"
        print_summary
        return 0
    fi
    local t0 R
    t0=$(now_ms)
    stop_servers # leftovers of a half-dead earlier run
    choose_ports
    MAIL_UID=$(id -u "$MAIL_USER") && MAIL_GID=$(id -g "$MAIL_USER") || die "no user $MAIL_USER"
    reset_state_dir
    R=$(make_runtime_dir)
    STARTING=1
    trap abort_start EXIT
    write_users "$R"
    write_tls_files "$R"
    write_oauth2_files "$R"
    write_dovecot_conf "$R"
    write_postfix_conf "$R"

    # The daemons keep inherited descriptors open for as long as they run: the caller's
    # stdio would hold a pipe such as "start | tee" open, and descriptor 9 the lock.
    dovecot -c "$R/dovecot.conf" </dev/null >>"$R/log/dovecot-start.log" 2>&1 9>&- ||
        die "dovecot did not start: $(cat "$R/log/dovecot-start.log")"
    wait_for_file "$R/run/dovecot/master.pid" 100 || die "dovecot wrote no pid file"
    tr -d ' ' <"$R/run/dovecot/master.pid" >"$STATE_DIR/pids/dovecot"

    postfix -c "$R/postfix" start </dev/null >>"$R/log/postfix-start.log" 2>&1 9>&- ||
        die "postfix did not start: $(postfix_diagnosis "$R")"
    wait_for_file "$R/postfix-spool/pid/master.pid" 100 || die "postfix wrote no pid file"
    tr -d ' ' <"$R/postfix-spool/pid/master.pid" >"$STATE_DIR/pids/postfix"
    start_aiosmtpd "$R"
    start_oauth2 "$R"

    local deadline p g pending
    deadline=$(($(date +%s) + START_TIMEOUT))
    while :; do
        pending=""
        for p in "${ALL_PORTS[@]}"; do
            g=$(greeting "$p" || true)
            case "$g" in 220* | +OK* | "* OK"*) ;; *) pending+=" $p" ;; esac
        done
        # The TLS ports are ready when they accept a connection.
        for p in "${TLS_PORTS[@]}"; do
            (exec 3<>"/dev/tcp/$LISTEN/$p") 2>/dev/null || pending+=" $p"
        done
        [ -z "$pending" ] && break
        [ "$(date +%s)" -lt "$deadline" ] ||
            die "ports$pending not answering after ${START_TIMEOUT} s; logs in $R/log"
        sleep 0.1
    done
    write_env "$R"
    STARTING=""
    trap - EXIT
    log "started in $(since "$t0") s"
    print_summary
}

# aiosmtpd runs as the mail user and stores into $R/aiosmtpd; its folder is on its
# command line, which is how stop recognises it. The mail user may not be able to
# reach the checkout (under /root, or a home of mode 700), so the script runs from a
# copy in the runtime directory.
start_aiosmtpd() {
    local R=$1
    mkdir -p "$R/aiosmtpd"
    chown "$MAIL_UID:$MAIL_GID" "$R/aiosmtpd"
    chmod 755 "$R/aiosmtpd"
    install -m 644 "$REPO_DIR/scripts/lib/aiosmtpd-sink.py" "$R/aiosmtpd-sink.py"
    setpriv --reuid="$MAIL_UID" --regid="$MAIL_GID" --clear-groups \
        /usr/bin/python3 "$R/aiosmtpd-sink.py" "$LISTEN" "$AIOSMTPD_PORT" \
        "$R/aiosmtpd" "$MAX_SIZE" </dev/null >>"$R/log/aiosmtpd.log" 2>&1 9>&- &
    printf '%s\n' "$!" >"$STATE_DIR/pids/aiosmtpd"
}

# The introspection endpoint of Dovecot's oauth2 passdb, run as the mail user; its
# folder is on its command line, which is how stop recognises it. One token, made
# afresh at every start, belongs to the first test user.
write_oauth2_files() {
    local R=$1 O=$1/oauth2
    mkdir -p "$O"
    printf '%s %s\n' "korvel-$(openssl rand -hex 16)" "${USERS[0]%%:*}" >"$O/tokens"
    cat >"$O/dovecot-oauth2.conf.ext" <<EOF
introspection_mode = auth
introspection_url = http://$LISTEN:$OAUTH2_PORT/introspect
force_introspection = yes
username_attribute = username
active_attribute = active
active_value = true
EOF
    chmod 755 "$O"
    chmod 644 "$O"/*
}

# The introspection server runs as the mail user from a copy in the runtime
# directory, which that user can reach (the checkout may not be).
start_oauth2() {
    local R=$1 i
    install -m 644 "$REPO_DIR/scripts/lib/oauth2-introspect.py" "$R/oauth2-introspect.py"
    setpriv --reuid="$MAIL_UID" --regid="$MAIL_GID" --clear-groups \
        /usr/bin/python3 "$R/oauth2-introspect.py" "$LISTEN" "$OAUTH2_PORT" \
        "$R/oauth2/tokens" </dev/null >>"$R/log/oauth2.log" 2>&1 9>&- &
    printf '%s\n' "$!" >"$STATE_DIR/pids/oauth2"
    for i in $(seq 1 100); do
        (exec 3<>"/dev/tcp/$LISTEN/$OAUTH2_PORT") 2>/dev/null && return 0
        sleep 0.05
    done
    die "the token-introspection server does not answer on $OAUTH2_PORT (try $i)"
}

print_summary() {
    local R
    R=$(runtime_dir)
    # shellcheck disable=SC1091
    (
        . "$STATE_DIR/env"
        echo "env file : $STATE_DIR/env"
        echo "SMTP     : $KORVEL_SMTP_HOST:$KORVEL_SMTP_PORT (AUTH optional)," \
            "$KORVEL_SMTP_SUBMIT_PORT (AUTH required), $KORVEL_SMTP_MULTILINE_PORT (two-line greeting)"
        echo "POP3     : $KORVEL_POP3_HOST:$KORVEL_POP3_PORT"
        echo "IMAP     : $KORVEL_IMAP_HOST:$KORVEL_IMAP_PORT"
        echo "aiosmtpd : $KORVEL_SMTP_HOST:$KORVEL_AIOSMTPD_PORT (messages in $KORVEL_AIOSMTPD_DIR/new)"
        echo "TLS      : SMTPS $KORVEL_SMTPS_PORT (expired $KORVEL_SMTPS_EXPIRED_PORT, other name" \
            "$KORVEL_SMTPS_OTHER_NAME_PORT), POP3S $KORVEL_POP3S_PORT, IMAPS $KORVEL_IMAPS_PORT," \
            "no STARTTLS $KORVEL_SMTP_NOTLS_PORT; CA $KORVEL_TLS_CA_FILE"
        echo "users    : $KORVEL_USERS, sink (passwords in the env file)"
        echo "Maildirs : $R/mail/<user>/Maildir"
        echo "logs     : $R/log"
    )
}

# ------------------------------------------------------------------------ stop

# Sends TERM to the recorded master processes (only when they are ours), waits for them
# and their children, and kills by id whatever outlives the wait.
stop_servers() {
    local R pid kids="" masters="" i k alive deadline
    R=$(runtime_dir)
    [ -n "$R" ] || return 0
    pid=$(cat "$STATE_DIR/pids/postfix" 2>/dev/null || tr -d ' ' 2>/dev/null <"$R/postfix-spool/pid/master.pid" || true)
    if pid_is_ours "$pid" "$R/postfix"; then masters+=" $pid"; fi
    pid=$(cat "$STATE_DIR/pids/dovecot" 2>/dev/null || cat "$R/run/dovecot/master.pid" 2>/dev/null || true)
    if pid_is_ours "$pid" "$R/dovecot.conf"; then masters+=" $pid"; fi
    pid=$(cat "$STATE_DIR/pids/aiosmtpd" 2>/dev/null || true)
    if pid_is_ours "$pid" "$R/aiosmtpd"; then masters+=" $pid"; fi
    pid=$(cat "$STATE_DIR/pids/oauth2" 2>/dev/null || true)
    if pid_is_ours "$pid" "$R/oauth2"; then masters+=" $pid"; fi
    [ -n "$masters" ] || return 0
    for pid in $masters; do
        kids+=" $(children_of "$pid" | tr '\n' ' ')"
    done
    for pid in $masters; do kill -TERM "$pid" 2>/dev/null || true; done
    deadline=$(($(now_ms) + 5000))
    for ((i = 0; ; i++)); do
        alive=""
        for k in $masters $kids; do pid_alive "$k" && alive+=" $k"; done
        [ -z "$alive" ] || [ "$(now_ms)" -gt "$deadline" ] && break
        # A child forked just before the signal is still found while its master lives.
        if ((i % 10 == 9)); then
            for pid in $masters; do
                pid_alive "$pid" && kids+=" $(children_of "$pid" | tr '\n' ' ')"
            done
        fi
        sleep 0.05
    done
    # The masters name their configuration on the command line, Postfix's children in
    # their environment, Dovecot's in their title; a recycled id carries none of these.
    for k in $masters $kids; do
        if pid_is_ours "$k" "$R/postfix" || pid_is_ours "$k" "$R/dovecot.conf" ||
            pid_is_ours "$k" "$(instance_name "$R")/" || pid_is_ours "$k" "$R/aiosmtpd" ||
            pid_is_ours "$k" "$R/oauth2"; then
            log "process $k outlived the wait; killing it"
            kill -KILL "$k" 2>/dev/null || true
        fi
    done
    log "stopped (pids$masters and their children)"
}

cmd_stop() {
    need_root stop
    [ -e "$STATE_DIR/$MARKER" ] || {
        log "nothing to stop in $STATE_DIR"
        return 0
    }
    take_lock
    stop_servers
    rm -f "$STATE_DIR/env" "$STATE_DIR/pids/"*
}

# ------------------------------------------------------------------------ status

cmd_status() {
    local R rc=0 name pid mark p g
    R=$(runtime_dir)
    if [ -z "$R" ] || [ ! -f "$STATE_DIR/env" ]; then
        echo "mail servers: not started (state $STATE_DIR)"
        return 3
    fi
    echo "state dir: $STATE_DIR"
    for name in dovecot postfix aiosmtpd; do
        pid=$(cat "$STATE_DIR/pids/$name" 2>/dev/null || true)
        if [ $name = dovecot ]; then mark=$R/dovecot.conf; else mark=$R/$name; fi
        # Only root can read a daemon's environment, which identifies Postfix's master.
        if pid_is_ours "$pid" "$mark" || { [ "$(id -u)" != 0 ] && pid_alive "$pid"; }; then
            echo "  $name: running (pid $pid)"
        else
            echo "  $name: NOT running"
            rc=1
        fi
    done
    while IFS='=' read -r name p; do
        g=$(greeting "$p" || true)
        printf '  %-27s %s:%-5s %s\n' "$name" "$LISTEN" "$p" "${g:-(no answer)}"
        [ -n "$g" ] || rc=1
    done < <(grep -E '^KORVEL_(SMTP|SMTP_SUBMIT|SMTP_MULTILINE|POP3|IMAP|AIOSMTPD)_PORT=' "$STATE_DIR/env")
    return $rc
}

# ------------------------------------------------------------------------ clear

cmd_clear() {
    need_root clear
    local R
    R=$(runtime_dir)
    [ -n "$R" ] && [ -d "$R/mail" ] || die "not started"
    find "$R/mail" -path '*/Maildir/*' -type f \( -path '*/new/*' -o -path '*/cur/*' \) -delete
    find "$R/aiosmtpd" -type f -path '*/new/*' -delete 2>/dev/null || true
    log "mailboxes emptied"
}

case "${1:-}" in
install) cmd_install ;;
start) cmd_start ;;
stop) cmd_stop ;;
status) cmd_status ;;
clear) cmd_clear ;;
*)
    sed -n '2,/^$/{s/^# \{0,1\}//;p}' "$0"
    exit 2
    ;;
esac
