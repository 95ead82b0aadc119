#!/usr/bin/env bash
# Prepares a private OpenSSH server for the SSH tests in folder $1 (root only, inside
# with_accounts.sh), listening on ports $3 and $4: the test user $2 (made once per
# namespace) with its password copied to $1/password, host keys, client keys (made once per
# machine) and two
# configs: "sshd_config" (a plain Linux host) and "sshd_fake_os_config" (RSA host key
# only; every command answered by fake_os.sh as the system named in $1/fake_os, whose
# "windows-agent" host lives in $1/winhome). Sessions of both find their tmux server in
# $1/tmp (TMUX_TMPDIR; its socket path then reads ".../tmp/tmux-<uid>/default", as a
# host's own does).
set -euo pipefail
dir=$1
user=$2
port=$3
fake_port=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/private_accounts.sh"

# The user and its password are made once per namespace, under a lock (a test may start
# servers side by side); the password is random and readable by root only.
exec 9>/run/tarvex-ssh-test.lock
flock 9
if [ ! -s "$account_dir/password" ] || ! id "$user" >/dev/null 2>&1; then
  id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user"
  install -d -m 0700 "$account_dir"
  (umask 077; head -c 18 /dev/urandom | base64 > "$account_dir/password")
  printf '%s:%s\n' "$user" "$(cat "$account_dir/password")" | chpasswd
fi
# The host and client keys are made once per machine: making them costs about a second of
# CPU, and every SSH test starts a server.
secret_dir=/var/lib/tarvex-ssh-test
keys=$secret_dir/keys
if [ ! -s "$keys/client_rsa_pem_protected.pub" ]; then
  rm -rf "$keys.new"
  install -d -m 0700 "$secret_dir" "$keys.new"
  ssh-keygen -q -t ed25519 -N '' -C host -f "$keys.new/host_ed25519"
  ssh-keygen -q -t rsa -b 2048 -N '' -C host -f "$keys.new/host_rsa"
  # Client keys: OpenSSH form with a passphrase, PEM form without and with one.
  ssh-keygen -q -t ed25519 -N 'open sesame' -C client -f "$keys.new/client_ed25519"
  ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -C client -f "$keys.new/client_rsa_pem"
  ssh-keygen -q -t rsa -b 2048 -m PEM -N 'pem phrase' -C client -f "$keys.new/client_rsa_pem_protected"
  rm -rf "$keys"
  mv "$keys.new" "$keys"
fi
flock -u 9
install -m 0600 "$account_dir/password" "$dir/password"
cp -p "$keys"/host_* "$keys"/client_* "$dir/"
# sshd's privilege separation folder (made at boot by systemd, absent in containers).
mkdir -p /run/sshd
chmod 0755 /run/sshd

cat "$dir"/client_*.pub > "$dir/authorized_keys"
cp "$here/fake_os.sh" "$dir/fake_os.sh"
install -d -o "$user" -m 0755 "$dir/winhome"
# Each server's sessions get a tmux server of their own: with one per user, a test that
# killed its last session stopped the server under another test's tmux command ("server
# exited unexpectedly").
install -d -o "$user" -m 0700 "$dir/tmp"
chmod 0755 "$dir/fake_os.sh"
chmod 0644 "$dir/authorized_keys"
chmod 0755 "$dir"

write_config() {
  cat > "$1" <<CONFIG
ListenAddress 127.0.0.1:$2
HostKey $dir/host_ed25519
HostKey $dir/host_rsa
PidFile none
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication yes
AuthorizedKeysFile $dir/authorized_keys
StrictModes no
AllowUsers $user
AllowTcpForwarding yes
GatewayPorts no
PermitRootLogin no
LoginGraceTime 120
MaxStartups 50
LogLevel VERBOSE
Subsystem sftp internal-sftp
SetEnv TMUX_TMPDIR=$dir/tmp
CONFIG
}
write_config "$dir/sshd_config" "$port"
write_config "$dir/sshd_fake_os_config" "$fake_port"
cat >> "$dir/sshd_fake_os_config" <<CONFIG
HostKeyAlgorithms rsa-sha2-512,rsa-sha2-256
ForceCommand $dir/fake_os.sh $dir/fake_os
CONFIG
