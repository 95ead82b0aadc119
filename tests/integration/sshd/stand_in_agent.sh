#!/bin/sh
# Stands in for the session agent on a Windows host: answers its commands as it does,
# with tmux on a socket of its own as the multiplexer, which counts as missing until
# "install-tmux" ran. Logs each run's arguments, each in brackets, to ~/.tarvex/agent.log.
dir="$HOME/.tarvex"
for arg in "$@"; do printf '[%s]' "$arg"; done >> "$dir/agent.log"
echo >> "$dir/agent.log"
mux() { tmux -S "$dir/psmux.sock" "$@"; }
fail() { echo "error: $1" >&2; exit 1; }
case "$1" in
  install-tmux) echo "Installing psmux..."; touch "$dir/psmux-installed"; echo "psmux installed successfully"; exit 0 ;;
  create|attach|destroy|ping) [ -e "$dir/psmux-installed" ] || fail "psmux not found. Run: tarvex-agent install-tmux" ;;
  *) echo "tarvex-agent - Persistent terminal session manager"; exit 1 ;;
esac
case "$1" in
  ping) echo '{"arch":"amd64","mux":"psmux.exe","mux_running":false,"os":"windows","status":"ok","version":"1.0.0"}' ;;
  create)
    if mux has-session -t "=trvx-$2" 2>/dev/null; then
      printf '{"status":"exists","session":"trvx-%s"}\n' "$2"
    else
      mux new-session -d -s "trvx-$2" || fail "failed to create session: exit status 1"
      printf '{"status":"created","session":"trvx-%s"}\n' "$2"
    fi ;;
  attach)
    mux has-session -t "=trvx-$2" 2>/dev/null || fail "session not found: trvx-$2"
    mux capture-pane -p -e -S - -t "=trvx-$2:" 2>/dev/null
    printf '\033[2J\033[H'
    TERM=xterm-256color mux attach-session -t "=trvx-$2" || fail "failed to attach: exit status 1" ;;
  destroy)
    mux kill-session -t "=trvx-$2" 2>/dev/null || fail "failed to destroy session: exit status 1"
    printf '{"status":"destroyed","session":"trvx-%s"}\n' "$2" ;;
esac
