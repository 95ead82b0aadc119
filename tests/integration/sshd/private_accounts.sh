# Sourced by the scripts that make the SSH tests' accounts: they run only where /etc and
# /home are a namespace's own (with_accounts.sh, or the private test host), never on the
# machine's. The accounts' passwords are kept in that /etc too; the keys, which name no
# account, are made once per machine in /var/lib/tarvex-ssh-test.
if ! mountpoint -q /etc || ! mountpoint -q /home; then
  echo "$(basename "$0"): the SSH tests' accounts are made only inside tests/integration/sshd/with_accounts.sh (ctest runs the tests through it); /etc and /home here are the machine's" >&2
  exit 1
fi
account_dir=/etc/tarvex-ssh-test
