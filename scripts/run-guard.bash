# Sourced by scripts/run and scripts/run-local. One local run at a time per network namespace
# (the stand-ins and the tunnel take fixed loopback ports), and a plain word when those ports
# are taken by something else.

# Starts the script again with SIGINT at its default when it came in ignored: a shell ignores
# it in the jobs it starts in the background without job control, and a trap cannot take it
# back, so Ctrl+C and kill -INT would never reach the run.
#   run_guard_signals "$0" "$@"
run_guard_signals() {
  local ignored
  ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status 2>/dev/null || true)
  [[ -n "$ignored" ]] && (((16#$ignored >> 1) & 1)) || return 0
  [[ -z "${ZELK_RUN_SIGNALS_RESET:-}" ]] || return 0
  export ZELK_RUN_SIGNALS_RESET=1
  exec env --default-signal=INT "$@"
}

# Takes the run's lock, held by this process and everything it starts, or says which run
# holds it and exits. Once per run: the variable tells the scripts started later.
run_guard_lock() {
  [[ -n "${ZELK_RUN_LOCKED:-}" ]] && return 0
  local netns lock
  netns=$(readlink /proc/self/ns/net 2>/dev/null | tr -dc '0-9' || true)
  lock="${TMPDIR:-/tmp}/zelk-run-$(id -u)-${netns:-0}.lock"
  exec {run_guard_fd}<>"$lock"
  if ! flock -n "$run_guard_fd"; then
    local holder
    holder=$(head -n 1 "$lock" 2>/dev/null || true)
    echo "ZELK VPN's local run is already running${holder:+ (pid $holder)}." >&2
    echo "Use that one, or stop it first: Ctrl+C in its terminal${holder:+, or kill $holder}." >&2
    exit 1
  fi
  echo "$$" >"$lock"
  export ZELK_RUN_LOCKED=1
}

# Exits with a plain message when a loopback port the run needs is already listened on.
run_guard_ports() {
  local port busy=() who
  for port in "$@"; do
    if command -v ss >/dev/null; then
      ss -Hltn "sport = :$port" 2>/dev/null | grep -q . && busy+=("$port")
    elif (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      busy+=("$port")
    fi
  done
  ((${#busy[@]} == 0)) && return 0
  echo "Cannot start: another program already listens on port(s) ${busy[*]}, which this run needs:" >&2
  for port in "${busy[@]}"; do
    who=$(ss -Hltnp "sport = :$port" 2>/dev/null | grep -o 'users:.*' | head -n 1 || true)
    echo "  port $port${who:+: $who}" >&2
  done
  echo "Stop that program (a run of an older checkout may have left it behind), then try again." >&2
  exit 1
}
