#!/usr/bin/env bash
# Builds the libFuzzer targets of the portable core (the `fuzz` preset) and runs every target at
# once, each for the given number of seconds (default 5), on a fresh scratch copy of its committed
# corpus, so that a run never grows tests/fuzz/corpus. Fails when a target finds a crash or a
# broken property; the input that shows it is left in build/fuzz/artifacts/, and
# `build/fuzz/tests/fuzz/kavu_fuzz_<target> <that file>` replays it.
#   scripts/fuzz.sh [seconds-per-target] [target...]   targets: conversions line_settings
#                                                     host_message form (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."

readonly known_targets=(conversions line_settings host_message form)
usage_error() {
  echo "fuzz.sh: $* (usage: scripts/fuzz.sh [seconds-per-target] [target...]," \
    "targets: ${known_targets[*]})" >&2
  exit 2
}

seconds=${1:-5}
shift $(($# > 0 ? 1 : 0))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${known_targets[@]}")
# Each target's scratch directory is deleted below: only the known names may reach that.
for target in "${targets[@]}"; do
  [[ " ${known_targets[*]} " == *" $target "* ]] || usage_error "unknown target: '$target'"
done

scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

run=build/fuzz/run
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
pids=()
for target in "${targets[@]}"; do
  rm -rf "$run/$target"
  mkdir -p "$run/$target/corpus"
  cp tests/fuzz/corpus/"$target"/* "$run/$target/corpus/"
  build/fuzz/tests/fuzz/kavu_fuzz_"$target" -max_total_time="$seconds" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$run/$target/corpus" \
    >"$run/$target/log" 2>&1 &
  pids+=($!)
done

status=0
printf '%-14s %12s %8s %6s %8s %s\n' target executions seconds cov corpus result
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log=$run/$target/log
  result=ok
  wait "${pids[$i]}" || { result="FAILED (see $log)"; status=1; }
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  corpus=$(sed -n 's/.* corp: \([0-9]*\/[0-9a-zA-Z]*\).*/\1/p' <<<"$last")
  printf '%-14s %12s %8s %6s %8s %s\n' "$target" "${executions:-?}" "$seconds" "${cov:-?}" \
    "${corpus:-?}" "$result"
done
exit $status
