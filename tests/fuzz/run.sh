#!/usr/bin/env bash
# Runs the fuzz targets built in BUILD (make fuzz): each for SECONDS with JOBS fuzzer processes,
# seeded with its kept corpus tests/fuzz/<target>/. New inputs gather in BUILD/fuzz-corpus/<target>/
# and findings in BUILD/fuzz-findings/<target>/; a process stops at its first finding.
#
#   tests/fuzz/run.sh BUILD SECONDS JOBS [TARGET ...]
#   tests/fuzz/run.sh --merge BUILD [TARGET ...]   minimise the kept corpus with what runs found
#
# FUZZ_OPTIONS adds fuzzer options to every run (e.g. -max_len=256). An input that runs for 10 s
# is a finding (a hang); ZK_TEST_TIME_SCALE stretches that on a slow machine.
#
# A merge keeps the inputs that add coverage, plus every kept input named found-* (inputs that
# once found a fault, replayed by the suite whatever their coverage).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
all=(split json number search replace reader)

merge=0
if [ "${1:-}" = --merge ]; then merge=1; shift; fi
build="$1"; shift
if [ $merge = 0 ]; then seconds="$1"; jobs="$2"; shift 2; fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

options() {
  case "$1" in
    reader) echo "-max_len=1024 -dict=$here/reader.dict" ;;
    json) echo "-max_len=4096 -dict=$here/json.dict" ;;
    *) echo "-max_len=4096" ;;
  esac
}

status=0
for t in "${targets[@]}"; do
  bin="$build/fuzz_$t"
  kept="$here/$t"
  work="$build/fuzz-corpus/$t"
  mkdir -p "$work" "$kept"
  if [ $merge = 1 ]; then
    fresh="$build/fuzz-merge/$t"
    rm -rf "$fresh"; mkdir -p "$fresh"
    # The reader's hit counts would keep over a thousand inputs: its corpus is kept by the code
    # reached alone.
    extra=""
    [ "$t" = reader ] && extra=-use_counters=0
    # shellcheck disable=SC2046
    "$bin" -merge=1 $extra $(options "$t") "$fresh" "$kept" "$work" > "$build/fuzz-merge-$t.log" 2>&1
    find "$kept" -maxdepth 1 -type f ! -name 'found-*' -delete
    cp "$fresh"/* "$kept"/ 2>/dev/null || true
    echo "$t: $(find "$kept" -maxdepth 1 -type f | wc -l) kept inputs"
    continue
  fi
  findings="$build/fuzz-findings/$t"
  mkdir -p "$findings"
  # Separate processes on one corpus folder: each picks up what the others add to it.
  pids=()
  hang=$((10 * ${ZK_TEST_TIME_SCALE:-1}))
  for ((k = 1; k <= jobs; k++)); do
    # shellcheck disable=SC2046
    "$bin" -max_total_time="$seconds" -timeout="$hang" -print_final_stats=1 -artifact_prefix="$findings/" \
      $(options "$t") ${FUZZ_OPTIONS:-} "$work" "$kept" > "$build/fuzz-$t.$k.log" 2>&1 &
    pids+=($!)
  done
  result=ok
  for p in "${pids[@]}"; do
    wait "$p" || { result="FINDING (see $build/fuzz-$t.*.log and $findings/)"; status=1; }
  done
  runs=$(cat "$build"/fuzz-"$t".*.log | sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' |
         awk '{ n += $1 } END { print n + 0 }')
  echo "$t: $runs executions in $jobs processes: $result"
done
exit $status
