#!/usr/bin/python3
"""One XMPP account that sends raw message stanzas and reports the messages
it receives.

After signing in (and announcing presence) the client sends each --stanza
text as it stands (--repeat N times, "{n}" in it replaced by 1 .. N, each
--interval seconds after the last),
optionally after --carbons enabled message carbons. It
then waits for --expect messages from --expect-from (a bare JID) and prints
each as one JSON line: from, to, id, type, body, subject, and what the
encrypted element (XEP-0384 0.3) and the store hint carried (with --raw
also the stanza's XML).
Exit status: 0 when all expected messages came (when none are expected:
once the server answered a query sent after them, which it does only after
reading them), 1 on time-out, 2 when signing in failed, 3 when TLS failed.
"""

import asyncio
import json
import sys

from xmpp_script import EXIT_TIMEOUT, Peer, parser, setup_logging

OMEMO = "{eu.siacs.conversations.axolotl}"


def describe(msg):
    out = {"from": str(msg["from"]), "to": str(msg["to"]), "id": msg["id"], "type": msg["type"],
           "body": msg["body"], "subject": msg["subject"],
           "store": msg.xml.find("{urn:xmpp:hints}store") is not None}
    enc = msg.xml.find(OMEMO + "encrypted")
    if enc is not None:
        header = enc.find(OMEMO + "header")
        payload = enc.find(OMEMO + "payload")
        out["encrypted"] = {
            "sid": header.get("sid", "") if header is not None else "",
            "iv": (header.findtext(OMEMO + "iv") or "") if header is not None else "",
            "keys": [{"rid": k.get("rid", ""), "prekey": k.get("prekey"), "data": k.text or ""}
                     for k in (header.findall(OMEMO + "key") if header is not None else [])],
            "payload": payload.text if payload is not None else None,
        }
    return out


async def run(args):
    peer = Peer(args)
    received = []

    async def signed_in():
        if args.carbons:
            iq = client.make_iq_set()
            iq.xml.append(__import__("xml.etree.ElementTree", fromlist=["Element"]).Element(
                "{urn:xmpp:carbons:2}enable"))
            await iq.send()
        for n in range(1, args.repeat + 1):
            for stanza in args.stanza:
                client.send_raw(stanza.replace("{n}", str(n)) if args.repeat > 1 else stanza)
            if args.interval > 0:
                await asyncio.sleep(args.interval)
            elif n % 500 == 0:
                await asyncio.sleep(0)  # let the connection write what is queued
        if args.expect == 0:
            # The run ends by dropping the connection, and with it whatever
            # the server has not read yet: a server busy with a burst reads
            # behind it. It answers a query only after every stanza sent
            # before it on the stream, so its answer says all of them came.
            try:
                await client.get_roster()
            except Exception as error:  # a refusal or no answer ends the run
                peer.finish(EXIT_TIMEOUT, "the server did not answer after the sent stanzas: %s" % error)
                return
            # Give the server a moment to route what it read.
            await asyncio.sleep(0.5)
            peer.finish(0, "sent %d stanzas" % (len(args.stanza) * args.repeat))

    def message(msg):
        if msg["from"].bare != args.expect_from or not msg["body"]:
            return
        received.append(msg)
        described = describe(msg)
        if args.raw:
            described["raw"] = str(msg)
        print(json.dumps(described), flush=True)
        if len(received) >= args.expect:
            peer.finish(0, "received %d messages" % len(received))

    client = peer.client(args.jid, args.password, signed_in)
    client.add_event_handler("message", message)

    async def scenario():
        peer.connect(client)

    return await peer.run(scenario,
                          lambda: "%d of %d messages within %.1f s" % (len(received), args.expect, args.timeout))


def main():
    p = parser(__doc__)
    p.add_argument("--jid", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--stanza", action="append", default=[])
    p.add_argument("--carbons", action="store_true")
    # Also print each received stanza's XML as it arrived ("raw").
    p.add_argument("--raw", action="store_true")
    p.add_argument("--expect", type=int, default=0)
    p.add_argument("--expect-from", default="")
    p.add_argument("--repeat", type=int, default=1)
    # Seconds between the repeats (none: one burst).
    p.add_argument("--interval", type=float, default=0.0)
    args = p.parse_args()
    setup_logging(args)
    sys.exit(asyncio.run(run(args)))


if __name__ == "__main__":
    main()
