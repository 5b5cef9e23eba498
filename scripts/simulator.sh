# Sourced by the scripts that run a program on the simulated reader.
# start_simulator BIN LINK [OPTION...]: starts q7265-sim with LINK pointing at
# its terminal, sets $sim to its process id and returns once LINK exists; a
# simulator that dies before then ends the script instead of leaving it
# waiting for ever.
start_simulator() {
    sim_bin=$1
    sim_link=$2
    shift 2
    "$sim_bin/q7265-sim" --link "$sim_link" "$@" >/dev/null &
    sim=$!
    while [ ! -e "$sim_link" ]; do
        kill -0 "$sim" 2>/dev/null || { echo "$0: the simulated reader did not start" >&2; exit 1; }
        sleep 0.05
    done
}
