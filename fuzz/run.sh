#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for the given number of seconds, all at once, each
# with as many worker processes as its share of the cores. Starts from the seed corpus in
# fuzz/corpus/<target>/ (read only) and a working corpus in <build>/corpus/<target>/ that grows
# from run to run. Exits non-zero when any target finds a crash; the input that crashed is left
# in <build>/artifacts/<target>/ and the target's log in <build>/logs/<target>.log.
#
#   fuzz/run.sh [seconds, default 60] [fuzz build folder, default build-fuzz]
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build_dir=${2:-build-fuzz}
targets=(fuzz_date fuzz_priority fuzz_criterion fuzz_vcard fuzz_csv fuzz_davxml fuzz_sql)
cores=${TARNEL_JOBS:-$(nproc)}
workers=$((cores / ${#targets[@]}))
[ "$workers" -ge 1 ] || workers=1

root=$(pwd)
[[ "$build_dir" = /* ]] || build_dir=$root/$build_dir
pids=()
for target in "${targets[@]}"; do
    binary=$build_dir/fuzz/$target
    if [ ! -x "$binary" ]; then
        echo "fuzz: $binary is missing; build it with --target $target" >&2
        exit 1
    fi
    mkdir -p "$build_dir/corpus/$target" "$build_dir/artifacts/$target" "$build_dir/logs"
    options=(-fork="$workers" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048
             -artifact_prefix="$build_dir/artifacts/$target/")
    [ -f "$root/fuzz/$target.dict" ] && options+=(-dict="$root/fuzz/$target.dict")
    # Fork mode leaves a log per worker in the current folder: keep them beside the artifacts.
    (cd "$build_dir/artifacts/$target" &&
        exec "$binary" "${options[@]}" "$build_dir/corpus/$target" "$root/fuzz/corpus/$target") \
        >"$build_dir/logs/$target.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    if wait "${pids[$i]}"; then result=ok; else result=FAILED; status=1; fi
    # The last statistics line: executions, coverage, features, corpus, crashes.
    summary=$(grep -E '^#[0-9]+' "$build_dir/logs/$target.log" | tail -1)
    echo "fuzz: $target $result after ${seconds}s with $workers workers: ${summary:-no statistics}"
    if [ "$result" = FAILED ]; then
        grep -E 'ERROR|SUMMARY|crash-|deadly signal|==ERROR' "$build_dir/logs/$target.log" | head -20 >&2
    fi
done
exit $status
