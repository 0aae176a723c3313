#!/usr/bin/env bash
# A private Postfix instance for the tests: its configuration, queue, mail
# and log in one folder, listening on 127.0.0.1 only. Every accepted message
# is delivered to the Maildir FOLDER/mail/vmail; recipients whose local part
# starts with "refused-" get 550. STARTTLS is offered with the given
# certificate. Must run as root, as Postfix's master does.
#
#   postfix_instance.sh start FOLDER PORT CERT KEY   configure and start
#   postfix_instance.sh reload FOLDER                main.cf again, with the
#                       lines of FOLDER/etc/extra.cf after the base ones (a
#                       later line overrides), and reload
#   postfix_instance.sh stop FOLDER                  stop, waiting for it
set -euo pipefail
action="$1"
dir="$2"
postfix=/usr/sbin/postfix

if [ "$(id -u)" -ne 0 ]; then
  echo "the private Postfix instance needs root" >&2
  exit 1
fi

running() { "$postfix" -c "$dir/etc" status >/dev/null 2>&1; }

# main.cf: the base, then the test's own lines.
compose() {
  cat "$dir/etc/main.base" "$dir/etc/extra.cf" 2>/dev/null >"$dir/etc/main.cf"
}

case "$action" in
reload)
  compose
  "$postfix" -c "$dir/etc" reload >/dev/null 2>&1 || {
    echo "Postfix in $dir does not reload:" >&2
    "$postfix" -c "$dir/etc" check >&2 || true
    exit 1
  }
  exit 0
  ;;
stop)
  if [ -f "$dir/etc/main.cf" ] && running; then "$postfix" -c "$dir/etc" stop >/dev/null 2>&1 || true; fi
  # The master ends a moment after the request.
  for _ in $(seq 1 100); do
    [ -f "$dir/etc/main.cf" ] && running || exit 0
    sleep 0.1
  done
  echo "Postfix in $dir does not stop" >&2
  exit 1
  ;;
start) ;;
*) echo "usage: $0 start FOLDER PORT CERT KEY | reload FOLDER | stop FOLDER" >&2; exit 2 ;;
esac

port="$3"
cert="$4"
key="$5"
mkdir -p "$dir"
# The folder may lie in a shared one such as /tmp: only one of our own.
if [ ! -O "$dir" ] || [ -L "$dir" ]; then
  echo "$dir is not a folder of this user's own" >&2
  exit 1
fi
mkdir -p "$dir/etc" "$dir/queue" "$dir/data" "$dir/mail"
chown postfix: "$dir/data" "$dir/mail"

cat >"$dir/etc/main.base" <<CONF
compatibility_level = 3.6
queue_directory = $dir/queue
data_directory = $dir/data
mail_owner = postfix
setgid_group = postdrop
myhostname = mx.relaybird.test
mydomain = relaybird.test
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mydestination =
mynetworks = 127.0.0.0/8
relayhost =
local_transport = error:no local delivery
virtual_mailbox_domains = regexp:$dir/etc/domains
virtual_mailbox_base = $dir/mail
virtual_mailbox_maps = regexp:$dir/etc/mailboxes
virtual_uid_maps = static:$(id -u postfix)
virtual_gid_maps = static:$(id -g postfix)
smtpd_tls_cert_file = $cert
smtpd_tls_key_file = $key
smtpd_tls_security_level = may
smtpd_recipient_restrictions = check_recipient_access regexp:$dir/etc/refused, permit_mynetworks, reject_unauth_destination
smtputf8_enable = yes
biff = no
maillog_file_prefixes = $dir
maillog_file = $dir/maillog
CONF
[ -f "$dir/etc/extra.cf" ] || : >"$dir/etc/extra.cf"
compose
echo '/.*/ OK' >"$dir/etc/domains"
echo '/.*/ vmail/' >"$dir/etc/mailboxes"
[ -f "$dir/etc/refused" ] || echo '/^refused-/ 550 5.1.1 Mailbox refused by policy' >"$dir/etc/refused"

# Debian's service table, every service outside a chroot, smtpd on PORT.
awk -v port="$port" '
  /^smtp[ \t]+inet/ { print "127.0.0.1:" port " inet n - n - - smtpd"; next }
  /^[a-z]/ && NF >= 8 { $5 = "n" }
  { print }' /usr/share/postfix/master.cf.dist >"$dir/etc/master.cf"
grep -q '^postlog' "$dir/etc/master.cf" ||
  echo 'postlog unix-dgram n - n - 1 postlogd' >>"$dir/etc/master.cf"

# One left running by a run that ended early has its old port: it goes.
if running; then "$postfix" -c "$dir/etc" stop >/dev/null 2>&1 || true; fi
for _ in $(seq 1 100); do running || break; sleep 0.1; done
"$postfix" -c "$dir/etc" start >/dev/null 2>&1 || {
  echo "Postfix in $dir does not start:" >&2
  "$postfix" -c "$dir/etc" check >&2 || true
  tail -n 20 "$dir/maillog" >&2 2>/dev/null || true
  exit 1
}
