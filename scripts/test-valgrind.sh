#!/bin/sh
# Runs the exchange's and the links' tests under valgrind's memcheck. Qt is
# not built with AddressSanitizer, so only memcheck sees our code free
# memory that Qt still uses afterwards (a link deleted inside one of its own
# signals). Any memcheck error, or a definite leak, fails the test it came
# from. The suppressions are for Qt's and glib's own noise only.
# Usage: test-valgrind.sh BUILD_DIR JOBS
set -u
build=$1
jobs=$2
here=$(cd "$(dirname "$0")/.." && pwd)
logs="$build/valgrind"
rm -rf "$logs"
mkdir -p "$logs"

# Those that need a network namespace of their own have their own target.
tests=$(find "$build/exchange" -path '*/netns' -prune -o -path '*/interop' -prune -o -type f -name 'tst_*' -perm -u+x -print | sort)
[ -n "$tests" ] || { echo "test-valgrind: no tests under $build/exchange" >&2; exit 2; }

# Run outside CTest, the tests are told where the network link module is,
# as CTest tells them.
Q7265_MODULE_DIR=$(dirname "$(find "$build/lib" -name q7265networkmodule.so | head -n 1)")
export Q7265_MODULE_DIR

# One test: its log in $logs, a .failed mark beside it when memcheck or the
# test itself failed.
run_one='name=$(basename "$1")
QT_QPA_PLATFORM=offscreen valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite --num-callers=40 --gen-suppressions=all \
    --suppressions="$2/scripts/valgrind-qt.supp" "$1" >"$3/$name.log" 2>&1
status=$?
if [ "$status" -eq 0 ]; then
    echo "test-valgrind: $name passed"
else
    echo "test-valgrind: $name FAILED (exit $status), log in $3/$name.log"
    touch "$3/$name.failed"
fi'
printf '%s\n' $tests | xargs -P "$jobs" -I {} sh -c "$run_one" sh {} "$here" "$logs"

failed=$(ls "$logs" | grep '\.failed$' | sed 's/\.failed$//')
if [ -n "$failed" ]; then
    for name in $failed; do
        echo "== $name" >&2
        grep -E '^==[0-9]+== (Invalid|Conditional|Use of|Syscall|Mismatched|[0-9,]+ bytes in)|FAIL!' -A 14 \
            "$logs/$name.log" | head -n 80 >&2
    done
    exit 1
fi
