# Shared by the bench/*.sh scripts (sourced, not run).
#
# best_ms COMMAND...: "wall cpu" in milliseconds, each the best of $runs runs (default 3) of the
# command (cpu: user + system time of the command and its children). On a busy machine the CPU
# time is the steadier figure.
best_ms() {
  local best_wall="" best_cpu="" times wall cpu
  for _ in $(seq "${runs:-3}"); do
    times=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 )
    read -r wall cpu <<<"$(awk '{ printf "%d %d", $1 * 1000, ($2 + $3) * 1000 }' <<<"$times")"
    if [[ -z "$best_wall" || $wall -lt $best_wall ]]; then best_wall=$wall; fi
    if [[ -z "$best_cpu" || $cpu -lt $best_cpu ]]; then best_cpu=$cpu; fi
  done
  echo "$best_wall $best_cpu"
}
