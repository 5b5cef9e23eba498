#!/bin/bash
# The completion file tried as bash runs it: usage: completion.sh FILE SEND DEMO
# Each case is a command line up to the cursor and the words it must offer
# (or, with a leading !, must not). A stand-in q7265-send lists the ports, so
# that the names --list-ports gives are seen to reach the completion.
set -u
completion=$1 send=$2 demo=$3
framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || { echo "bash-completion is not installed (scripts/install-deps.sh test brings it)"; exit 1; }
# shellcheck disable=SC1090
. "$framework"
# shellcheck disable=SC1090
. "$completion"
# Outside a real completion bash refuses compopt; what it would set is
# not what these cases look at.
compopt() { :; }

stand_in=$(mktemp -d)
trap 'rm -rf "$stand_in"' EXIT
cat > "$stand_in/q7265-send" <<'STAND_IN'
#!/bin/sh
[ "$1" = --list-ports ] && printf '/dev/ttyUSB7\tUSB serial\tFTDI\t0403:6001\tA1B2\n/dev/ttyS0\t\t\t\t\n'
STAND_IN
chmod +x "$stand_in/q7265-send"

failures=0
try() {
    local line=$1
    shift
    read -ra COMP_WORDS <<< "$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _q7265 "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
    local offered=" ${COMPREPLY[*]-} " want
    for want in "$@"; do
        if [[ $want == !* ]]; then
            [[ $offered != *" ${want#!} "* ]] && continue
        else
            [[ $offered == *" $want "* ]] && continue
        fi
        echo "FAIL: '$line' offered [${COMPREPLY[*]-}], wanted $want"
        failures=$((failures + 1))
    done
}

try "$send --re" --repeat
try "$send --" --port --ports --script --json --log --list-ports --verbose --gap --repeat --duration --interval \
    --stop-on-fail --summary --junit --connects-per-host --help --version
try "$demo --" --port --log --help --version '!--script' '!--json'
try "$send --port " socket:// rfc2217://
try "$stand_in/q7265-send --port /dev/tty" /dev/ttyUSB7 /dev/ttyS0 '!socket://'
try "$stand_in/q7265-send --port=/dev/ttyU" /dev/ttyUSB7
try "$send --port rfc" rfc2217://
try "$send --repeat " '!--port'
try "$send --port /dev/ttyS0 --j" --json --junit
try "$send --" --report --dut --station --operator --lot --slot --marginal-fails
try "$send --report " junit: tap: csv: ocp:
try "$send --report t" tap: '!csv:'
try "$send --report tap:$stand_in/q7" "tap:$stand_in/q7265-send"
try "$send --dut " auto
try "$send --station " '!--port'

[ $failures -eq 0 ] && echo "every case offered what it should"
exit $((failures > 0))
