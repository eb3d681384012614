#!/usr/bin/env python3
"""Splits the presence benchmark's span by who it waited for, from the packets.

Reads `tcpdump -n -tt -A -r FILE` output on standard input: the loopback TCP
traffic of one `pjsipkit_presence_bench --window` run, where the program
reaches kamailio over TCP (the SIPp notifier's side is UDP and left out).
Each number's add holds the account's task queue until its subscription is
reported active, so the program's SUBSCRIBEs leave one after another; within
the benchmark's span each of them is followed by:

  the servers' answer    from the SUBSCRIBE on the wire to its 200 on the wire
                         (kamailio, the notifier and kamailio again)
  the program's turn     from that 200 to the next SUBSCRIBE on the wire (the
                         200's parse and report, the queue's hand-overs, the
                         next add and its SUBSCRIBE; a NOTIFY read meanwhile)

and after the last 200 the program's turn runs to the span's end (the last
NOTIFY and the state at the delegate). Prints the sums and medians of both.

  tcpdump -n -tt -A -r capture.pcap | scripts/presence-path.py START END

START and END: the span in wall-clock ms, as the benchmark's --window prints.
"""

import re
import statistics
import sys

PACKET = re.compile(r"^(\d+\.\d+) IP (\S+)\.(\d+) > (\S+)\.(\d+): ")
START_LINE = re.compile(r"(SUBSCRIBE sip:\S+ SIP/2\.0|SIP/2\.0 (\d{3}) )")
CALL_ID = re.compile(r"(?im)^(?:Call-ID|i):\s*(\S+)")
CSEQ = re.compile(r"(?im)^CSeq:\s*(\d+)\s+(\S+)")


def packets(lines):
    """(time, source port, payload) for each captured packet."""
    current = None
    for line in lines:
        match = PACKET.match(line)
        if match:
            if current:
                yield current
            current = [float(match.group(1)), int(match.group(3)), []]
        elif current is not None:
            current[2].append(line.rstrip("\n"))
    if current:
        yield current


def messages(payload):
    """(start line, Call-ID, CSeq method) of each SIP message in one payload."""
    text = "\n".join(payload)
    starts = [m for m in START_LINE.finditer(text)]
    for i, start in enumerate(starts):
        end = starts[i + 1].start() if i + 1 < len(starts) else len(text)
        part = text[start.start():end]
        call = CALL_ID.search(part)
        cseq = CSEQ.search(part)
        yield start.group(1), call.group(1) if call else None, cseq.group(2) if cseq else None


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    begin, end = float(sys.argv[1]) / 1000.0, float(sys.argv[2]) / 1000.0
    sent = {}  # Call-ID -> (time, the program's port)
    answered = {}  # Call-ID -> time of the 200
    for time, port, payload in packets(sys.stdin):
        if not begin <= time <= end:
            continue
        for start, call, method in messages(payload):
            if call is None or method != "SUBSCRIBE":
                continue
            if start.startswith("SUBSCRIBE"):
                sent.setdefault(call, (time, port))
            elif start.startswith("SIP/2.0 2") and call in sent and port != sent[call][1]:
                answered.setdefault(call, time)
    order = sorted((sent[call][0], answered.get(call)) for call in sent)
    if not order:
        sys.exit("presence-path: no SUBSCRIBE of the program inside the span")
    server, program = [], []
    for i, (left, answer) in enumerate(order):
        if answer is None:
            continue
        server.append(answer - left)
        following = order[i + 1][0] if i + 1 < len(order) else end
        program.append(following - answer)
    first = order[0][0] - begin
    span = end - begin
    ms = 1000.0
    print("span %.1f ms, %d SUBSCRIBEs, %d answered inside it" % (span * ms, len(order), len(server)))
    print("  before the first SUBSCRIBE        %5.1f ms" % (first * ms))
    if server:
        print("  the servers' answers              %5.1f ms (%2.0f %%), median %.3f ms each" %
              (sum(server) * ms, 100 * sum(server) / span, statistics.median(server) * ms))
        print("  the program's turns               %5.1f ms (%2.0f %%), median %.3f ms each" %
              (sum(program) * ms, 100 * sum(program) / span, statistics.median(program) * ms))


if __name__ == "__main__":
    main()
