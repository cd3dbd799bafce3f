#!/usr/bin/env bash
# The long reliability runs (`make soak`): every fuzz target to a number of inputs with a
# time limit per input, so a hang fails like a crash; the profile kill test to a number of
# completed writes. One line per check with its figures; exits non-zero when any check failed.
# Usage: soak.sh <fuzz build dir> <test build dir> <inputs per target> <profile writes> <seconds per input>
set -uo pipefail
fuzz_build=$1
test_build=$2
inputs=$3
writes=$4
per_input=$5
src=$(cd "$(dirname "$0")/.." && pwd)
source "$src/scripts/fuzz-env.sh"
failed=0
logs="$fuzz_build/soak"
mkdir -p "$logs"

echo "soak on $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg) at the start"

fuzz_target() {
  local name=$1 exe="$fuzz_build/fuzz/$1" corpus="$fuzz_build/corpus/$1" seeds=() log="$logs/$1.log"
  mkdir -p "$corpus" "$fuzz_build/crashes"
  [ -d "$src/fuzz/corpus/$name" ] && seeds=("$src/fuzz/corpus/$name")
  local start=$SECONDS rc=0
  "$exe" -runs="$inputs" -timeout="$per_input" -print_final_stats=1 \
    -artifact_prefix="$fuzz_build/crashes/$name-" "$corpus" "${seeds[@]}" >"$log" 2>&1 || rc=$?
  local seconds=$((SECONDS - start))
  local done_inputs rate
  done_inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  local what="failures 0"
  if [ $rc -ne 0 ]; then
    failed=1
    what="failures 1 ($(grep -m1 -oE 'ERROR: libFuzzer: [a-z-]+|ERROR: AddressSanitizer: [a-z-]+|runtime error: .*' "$log" || echo "exit code $rc"); see $log)"
  fi
  echo "fuzz $name: inputs ${done_inputs:-0} of $inputs, ${rate:-0} inputs/s, ${seconds}s, limit ${per_input}s per input, $what"
}

shopt -s nullglob
for t in "$src"/fuzz/*.cpp; do
  fuzz_target "$(basename "$t" .cpp)"
done

# The profile kill test: a child writes the profile in a loop and is killed at random moments.
kill_log="$logs/profile-kill.log"
if KORVO_KILL_WRITES="$writes" "$test_build/tests/test_platform" \
     --gtest_filter='ProfileKill.KilledWriter*' >"$kill_log" 2>&1; then
  grep -m1 '^profile kill:' "$kill_log"
else
  failed=1
  line=$(grep -m1 '^profile kill:' "$kill_log" || echo "profile kill: did not run")
  echo "$line; FAILED, see $kill_log"
fi

# The fault at every flash command of a firmware load of a full image (blocks 1 to 19): each
# load must end with the failure message, and the load after it must verify.
fw_log="$logs/firmware-fault.log"
if KORVO_FIRMWARE_FULL_IMAGE=1 "$test_build/tests/test_firmware" \
     --gtest_filter='FirmLoadDialog.FailureAtEveryFlashCommand*' >"$fw_log" 2>&1; then
  grep -m1 '^firmware fault at every command:' "$fw_log"
else
  failed=1
  line=$(grep -m1 '^firmware fault at every command:' "$fw_log" || echo "firmware fault at every command: did not run")
  echo "$line; FAILED, see $fw_log"
fi

echo "soak: $([ $failed -eq 0 ] && echo passed || echo FAILED), load $(cut -d' ' -f1-3 /proc/loadavg) at the end"
exit $failed
