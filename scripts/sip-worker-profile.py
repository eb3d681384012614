#!/usr/bin/env python3
"""Splits the SIP worker's CPU samples of a recorded benchmark by whose code ran.

Reads `perf script -F tid,time,ip,sym` output (call chains, leaf first) on
standard input and prints, for the SIP worker's own thread (the one that runs
the engine's step), the share of its samples in:

  the engine's message parse    any frame of the SIP engine's parser
  the engine's other work       the engine's deepest frame lies below ours
  our layer                     our deepest frame lies below the engine's
  sleeping and waking in poll   the kernel's side of the worker's sleep
  neither                       no frame of either (the C library, the kernel)

and, across those, the share spent in the allocator (malloc, free and their
helpers). The engine's start (its core being made) is left out: the
benchmarks time what follows it.

  perf script -F tid,time,ip,sym -i perf.data | scripts/sip-worker-profile.py [--windows FILE]

--windows keeps only the samples inside the spans FILE lists, one a line as
"start end" in wall-clock ms (the record made on the real-time clock): the
incoming-call benchmark's spans from the INVITE's arrival to the first ring,
or the presence benchmark's span from the first update to the last state.
"""

import bisect
import collections
import sys

OURS = ("sip::", "platform::", "app::", "framework::", "qvlogging::")
ENGINE = ("linphone", "Linphone", "belle_sip", "belle_sdp", "bellesip::", "belr::", "bctbx_", "sal_", "Sal",
          "ms_", "audio_stream", "ortp", "rtp_session", "antlr3", "xercesc")
PARSE = ("belle_sip_message_parse", "belle_sip_header_", "belle_sip_messageParser", "belle_sip_messageLexer",
         "antlr3", "belle_sdp_", "bellesip::SDP::Parser")
ALLOCATOR = ("malloc", "free", "calloc", "realloc", "__GI___libc_malloc", "__GI___libc_free", "__GI___libc_realloc",
             "__libc_malloc", "__libc_free", "__libc_calloc", "__libc_realloc", "_int_malloc", "_int_free",
             "_int_realloc", "unlink_chunk", "malloc_consolidate", "tcache_", "operator new", "operator delete")
# The worker's sleep on the engine's sockets: the kernel's side of poll(),
# going to sleep and waking (a virtual machine's timer samples pile up where
# a woken thread turns its interrupts back on).
SLEEP = ("__GI___poll", "__poll", "do_sys_poll", "__x64_sys_poll", "__GI___clock_nanosleep", "__GI___nanosleep")
START = ("sip::LinphoneStack::start", "sip::LinphoneStack::createCore", "_linphone_core_new_with_config")
WORKER_STEP = "sip::SIPDispatch::Pace::tick"
# A call chain deeper than this is cut: nothing this script looks for lies
# deeper, and a damaged record cannot grow without bound.
MAX_FRAMES = 512


def symbol(line):
    parts = line.strip().split(" ", 1)
    if len(parts) < 2:
        return ""
    name = parts[1]
    # "name+0x12 (dso)" or "name (dso)": the dso in brackets at the end.
    cut = name.rfind(" (")
    if cut > 0:
        name = name[:cut]
    return name


def samples(stream):
    tid, when, frames = None, None, []
    for line in stream:
        if not line.strip():
            if tid is not None:
                yield tid, when, frames
            tid, frames = None, []
        elif not line.startswith("\t"):  # a sample's header: its thread first
            fields = line.split()
            tid = fields[0] if fields else None
            try:
                when = float(fields[1].rstrip(":")) if len(fields) > 1 else None
            except ValueError:
                when = None
            frames = []
        elif len(frames) < MAX_FRAMES:
            frames.append(symbol(line))
    if tid is not None:
        yield tid, when, frames


def owner(name):
    if name.startswith(OURS):
        return "ours"
    if name.startswith(ENGINE):
        return "engine"
    return None


def deepest_owner(frames):
    for name in frames:  # leaf first
        who = owner(name)
        if who:
            return who, name
    return None, None


def classify(frames):
    if any(f.startswith(PARSE) for f in frames):
        return "the engine's message parse"
    if any(f.startswith(SLEEP) for f in frames):
        return "sleeping and waking in poll"
    who, _ = deepest_owner(frames)
    if who == "ours":
        return "our layer"
    if who == "engine":
        return "the engine's other work"
    return "neither"


def read_windows(path):
    """Sorted (start, end) spans in seconds from "start end" lines in ms."""
    spans = []
    with open(path) as lines:
        for line in lines:
            fields = line.split()
            if len(fields) == 2:
                try:
                    spans.append((float(fields[0]) / 1000, float(fields[1]) / 1000))
                except ValueError:
                    continue
    return sorted(spans)


def inside(spans, when):
    at = bisect.bisect_right(spans, (when, float("inf"))) - 1
    return at >= 0 and spans[at][0] <= when <= spans[at][1]


def main():
    spans = None
    if len(sys.argv) == 3 and sys.argv[1] == "--windows":
        spans = read_windows(sys.argv[2])
    elif len(sys.argv) != 1:
        print("usage: sip-worker-profile.py [--windows FILE] <perf-script-output", file=sys.stderr)
        return 2
    by_thread = collections.defaultdict(list)
    steps = collections.Counter()
    for tid, when, frames in samples(sys.stdin):
        if any(f.startswith(WORKER_STEP) for f in frames):
            steps[tid] += 1
        if spans is not None and (when is None or not inside(spans, when)):
            continue
        by_thread[tid].append(frames)
    if not steps:
        print("sip-worker-profile: no sample of the SIP worker's step", file=sys.stderr)
        return 1
    worker = steps.most_common(1)[0][0]
    kept = [f for f in by_thread[worker] if not any(x.startswith(START) for x in f)]
    if not kept:
        print("sip-worker-profile: the SIP worker has no sample after the engine's start", file=sys.stderr)
        return 1
    shares = collections.Counter(classify(f) for f in kept)
    allocating = collections.Counter(classify(f) for f in kept if any(x.startswith(ALLOCATOR) for x in f))
    total = len(kept)
    if spans is None:
        print(f"SIP worker (thread {worker}): {total} samples after the engine's start")
    else:
        print(f"SIP worker (thread {worker}): {total} samples inside the benchmark's {len(spans)} timed spans")
    print(f"  {'':30} {'share':>7} {'of it in the allocator':>24}")
    for name in ("the engine's message parse", "the engine's other work", "our layer", "sleeping and waking in poll",
                 "neither"):
        count = shares[name]
        inner = allocating[name]
        print(f"  {name:30} {100 * count / total:6.1f}% {100 * inner / max(count, 1):23.1f}%")
    print(f"  {'the allocator, all of it':30} {100 * sum(allocating.values()) / total:6.1f}%")
    ours = collections.Counter(deepest_owner(f)[1] for f in kept if classify(f) == "our layer")
    print("  our layer's deepest functions, by share of all samples:")
    for name, count in ours.most_common(6):
        print(f"    {100 * count / total:5.1f}%  {name[:100]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
