#!/bin/sh
# Runs every fuzz target for a bounded time, each from the seeds under
# fuzz/corpus/ plus what earlier runs found (kept in the build directory,
# so the repository's seeds stay small). Stops at the first finding; the
# input that caused it is left in BUILD/fuzz-findings/.
set -eu
build=$1
seconds=$2
here=$(cd "$(dirname "$0")/.." && pwd)

findings="$build/fuzz-findings"
mkdir -p "$findings"
for seeds in "$here"/fuzz/corpus/*/; do
    name=$(basename "$seeds")
    found="$build/fuzz-corpus/$name"
    mkdir -p "$found"
    echo "fuzz: $name for ${seconds}s" >&2
    "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$findings/$name-" "$found" "$seeds" 2>"$build/fuzz-$name.log" || {
        tail -n 40 "$build/fuzz-$name.log" >&2
        echo "fuzz: $name failed; input in $findings/, log in $build/fuzz-$name.log" >&2
        exit 1
    }
    grep -E '^stat::(number_of_executed_units|new_units_added)' "$build/fuzz-$name.log" | sed "s/^/fuzz: $name /" >&2
done
