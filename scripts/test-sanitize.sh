#!/bin/sh
# Runs the test suite of the sanitize build. Sanitizer reports go to files
# rather than to standard error, because the tests start q7265-sim and
# q7265-send as child processes and a report from one of those would
# otherwise be lost in output the test never shows. Any report fails the run.
set -u
build=$1
jobs=$2
reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"

ctest --preset sanitize -j "$jobs"
status=$?

if [ -n "$(ls -A "$reports")" ]; then
    for report in "$reports"/*; do
        echo "== $report" >&2
        cat "$report" >&2
    done
    echo "test-sanitize: sanitizer reports above" >&2
    exit 1
fi
exit $status
