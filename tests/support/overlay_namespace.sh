# Sourced by the test wrappers that run a command in namespaces of its own over overlays of
# the machine's folders (host_fixture/with_host.sh, integration/sshd/with_accounts.sh).

# Fails naming the cause unless this runs as root with unshare at hand; $1 names the wrapper,
# $2 says what root is needed for.
require_root_and_unshare() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "$1: $2; run the tests as root" >&2
    exit 1
  fi
  if ! command -v unshare >/dev/null; then
    echo "$1: unshare (util-linux) was not found: the test needs namespaces of its own" >&2
    exit 1
  fi
}

# Mounts a tmpfs on the scratch folder $1 and, for every further folder, an overlay whose
# writes land in that tmpfs, so they end with the mount namespace.
mount_overlays() {
  local scratch=$1 top layer
  shift
  mount -t tmpfs -o mode=0700 tarvex-overlays "$scratch"
  for top in "$@"; do
    layer=$scratch/overlay${top//\//_}
    mkdir -p "$layer/upper" "$layer/work"
    mount -t overlay tarvex-overlays -o "lowerdir=$top,upperdir=$layer/upper,workdir=$layer/work" "$top"
  done
}
