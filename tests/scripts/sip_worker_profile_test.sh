#!/usr/bin/env bash
# The SIP worker profile's split of samples, on a small recorded listing in
# perf's script format: the worker is the thread that runs the engine's
# step, the engine's start is left out, the parse wins over any deeper frame,
# the deepest of the engine's and our frames owns the rest, and a sample in
# the worker's sleep counts as neither's work.
set -uo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/sip-worker-profile.py"
tick="	55aa sip::SIPDispatch::Pace::tick+0x10 (/x/Calvoria)"
sample() {  # thread, then frames leaf first
    local tid=$1
    shift
    printf '%s 100.000001: \n' "$tid"
    for frame in "$@"; do printf '\t%s\n' "$frame"; done
    printf '%s\n\n' "$tick"
}
listing=$(
    # the parse, below our listener and with the allocator under it
    sample " 4242" "1 _int_malloc+0x1 (/lib/libc.so.6)" "2 antlr3dfapredict+0x2 (/lib/libantlr3c.so)" \
        "3 belle_sip_message_parse_raw+0x3 (/lib/libbellesip.so.1)" "4 sip::(anonymous namespace)::onRequest+0x4 (/x/Calvoria)"
    # the engine's own work called from our step
    sample " 4242" "1 memcpy+0x1 (/lib/libc.so.6)" "2 LinphonePrivate::Call::Call+0x2 (/lib/liblinphone.so.10)" \
        "3 sip::LinphoneStack::iterate+0x3 (/x/Calvoria)"
    # ours, called back from the engine
    sample " 4242" "1 sip::SIPCallManager::onIncomingCall+0x1 (/x/Calvoria)" "2 linphone_core_iterate+0x2 (/lib/liblinphone.so.10)"
    sample " 4242" "1 sip::(anonymous namespace)::ownDescriptors+0x1 (/x/Calvoria)"
    # the sleep on the engine's sockets
    sample " 4242" "1 finish_task_switch+0x1 ([kernel.kallsyms])" "2 do_sys_poll+0x2 ([kernel.kallsyms])" \
        "3 __GI___poll+0x3 (/lib/libc.so.6)" "4 sip::SIPDispatch::Pace::sleepUntilEvent+0x4 (/x/Calvoria)"
    # the engine's start: left out
    sample " 4242" "1 belle_sip_message_parse_raw+0x1 (/lib/libbellesip.so.1)" "2 _linphone_core_new_with_config+0x2 (/lib/liblinphone.so.10)" \
        "3 sip::LinphoneStack::start+0x3 (/x/Calvoria)"
    # another thread: not the worker
    printf '%s\n\t%s\n\n' "77 100.2: " "1 belle_sip_message_parse_raw+0x1 (/lib/libbellesip.so.1)"
)
out=$(printf '%s\n' "$listing" | python3 "$script")
status=$?
failures=0
expect() {
    if ! grep -qE "$1" <<<"$out"; then
        echo "FAIL: no line matching '$1'"
        failures=$((failures + 1))
    fi
}
[ "$status" -eq 0 ] || { echo "FAIL: exit $status"; failures=$((failures + 1)); }
expect "thread 4242\): 5 samples after the engine's start"
expect "the engine's message parse +20\.0% +100\.0%"
expect "the engine's other work +20\.0% +0\.0%"
expect "our layer +40\.0% +0\.0%"
expect "sleeping and waking in poll +20\.0%"
expect "the allocator, all of it +20\.0%"
expect "20\.0%  sip::SIPCallManager::onIncomingCall"

# Nothing of the worker: said so, and a failure.
printf '%s\n\t%s\n\n' "77 100.2: " "1 main+0x1 (/x/a)" | python3 "$script" 2>/dev/null
[ $? -ne 0 ] || { echo "FAIL: a listing without the worker passed"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] || { echo "--- output"; echo "$out"; exit 1; }
echo "sip worker profile: all cases passed"
