#!/usr/bin/env bash
# Runs a command on a private test host: a network, mount and process namespace of its own
# whose /etc, /home, /usr/local/bin and /Users (the homes of a Mac played by
# tests/remote_accounts_flow/fake_system.py) are overlays of the machine's, with lo up and OpenSSH
# (UsePAM yes) on 127.0.0.1:22. Two accounts: "tarvex-owner", whom sudo asks for the
# password, and "tarvex-nopasswd", whom it does not. Their passwords are in
# $TARVEX_HOST_DIR/<account>.password; the folder also holds sshd's log ("sshd.log") and host
# key ("host_ed25519.pub"). Users, homes, sudoers files and the folder's contents live only in
# the namespace: they end with it, and the machine's own /etc and port 22 are never touched.
# Needs root and unshare (util-linux); without them it fails naming the cause.
set -euo pipefail
. "${BASH_SOURCE[0]%/*}/../overlay_namespace.sh"

if [ "${1-}" != "--inside" ]; then
  require_root_and_unshare with_host.sh "the test host needs root (it makes namespaces, users and sudo rules)"
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvex-host.XXXXXX")
  # --kill-child: when unshare ends, the namespace's first process is killed and every other
  # process of the namespace with it, so no sshd or session outlives the run. unshare
  # itself ignores SIGTERM while it waits, hence the SIGKILL.
  unshare --net --mount --pid --fork --mount-proc --propagation private --kill-child \
    -- "$0" --inside "$scratch" "$@" &
  child=$!
  trap 'kill -KILL "$child" 2>/dev/null' INT TERM HUP
  status=0
  wait "$child" || status=$?
  # A signal ended the first wait; the second waits for unshare itself.
  while kill -0 "$child" 2>/dev/null; do wait "$child" || status=$?; done
  rm -rf "$scratch"
  exit "$status"
fi

# Inside the namespace, as its first process.
dir=$2
shift 2
# The overlay needs a folder beneath it: the machine gets an empty /Users once, and what the
# host writes there stays in the namespace like the rest.
[ -d /Users ] || mkdir -m 0755 /Users
mount_overlays "$dir" /etc /home /usr/local/bin /Users
# sshd's privilege separation folder and sudo's timestamps stay in the namespace too.
mount -t tmpfs -o mode=0755 tarvex-host-run /run
mkdir -m 0755 /run/sshd
ip link set lo up
# sudo looks the host's name up and complains on stderr when it cannot.
grep -qw "$(hostname)" /etc/hosts || echo "127.0.1.1 $(hostname)" >> /etc/hosts

make_account() {
  local name=$1 rule=$2 password
  useradd --create-home --shell /bin/bash "$name"
  password=$(head -c 18 /dev/urandom | base64 | tr '+/' '-_')
  printf '%s:%s\n' "$name" "$password" | chpasswd
  (umask 077; printf '%s' "$password" > "$dir/${name#tarvex-}.password")
  printf '%s ALL=(ALL:ALL) %s\n' "$name" "$rule" > "/etc/sudoers.d/$name"
  chmod 0440 "/etc/sudoers.d/$name"
}
make_account tarvex-owner ALL
make_account tarvex-nopasswd "NOPASSWD: ALL"

ssh-keygen -q -t ed25519 -N '' -C tarvex-host -f "$dir/host_ed25519"
cat > "$dir/sshd_config" <<CONFIG
ListenAddress 127.0.0.1:22
HostKey $dir/host_ed25519
PidFile $dir/sshd.pid
UsePAM yes
PasswordAuthentication yes
KbdInteractiveAuthentication no
PermitRootLogin no
LogLevel VERBOSE
Subsystem sftp internal-sftp
CONFIG
/usr/sbin/sshd -f "$dir/sshd_config" -E "$dir/sshd.log"
for _ in $(seq 100); do
  (exec 3<>/dev/tcp/127.0.0.1/22) 2>/dev/null && break
  sleep 0.05
done
if ! (exec 3<>/dev/tcp/127.0.0.1/22) 2>/dev/null; then
  echo "with_host.sh: sshd did not start on 127.0.0.1:22:" >&2
  cat "$dir/sshd.log" >&2
  exit 1
fi

export TARVEX_HOST_DIR=$dir
"$@"
