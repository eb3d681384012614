#!/usr/bin/python3
"""A foreign XMPP client that answers no subscription request by itself and
reports the subscription presences it receives.

Signs in (STARTTLS required, certificate verified against --ca) with the JID
given, announces its presence, and with --subscribe asks --target for a
presence subscription with --message. With --roster-name-file it names
--target in its own roster with that file's text (UTF-8), which the server
pushes to the account's other clients. Requests of others stay unanswered.
Each presence of type subscribe, subscribed, unsubscribe or unsubscribed
from --target (a bare JID) is printed as one JSON line: type and status.
Exit status: 0 once each type of --expect (comma-separated) came, 1 on
time-out, 2 when signing in failed, 3 when TLS failed.
"""

import asyncio
import json
import sys
import xml.etree.ElementTree as ET

from slixmpp import JID

from xmpp_script import Peer, parser, setup_logging

KINDS = ("subscribe", "subscribed", "unsubscribe", "unsubscribed")


async def run(args):
    peer = Peer(args)
    target = JID(args.target)
    expected = set(filter(None, args.expect.split(",")))
    seen = set()

    def presence(stanza):
        kind = stanza["type"]
        if kind not in KINDS or stanza["from"].bare != target.bare:
            return
        print(json.dumps({"type": kind, "status": stanza["status"]}), flush=True)
        seen.add(kind)
        if expected and expected <= seen:
            peer.finish(0, "received " + ",".join(sorted(seen)))

    async def signed_in():
        if args.roster_name_file:
            with open(args.roster_name_file, encoding="utf-8", newline="") as named:
                query = ET.Element("{jabber:iq:roster}query")
                ET.SubElement(query, "{jabber:iq:roster}item", {"jid": target.bare, "name": named.read()})
            iq = client.make_iq_set()
            iq.xml.append(query)
            await iq.send()
        if args.subscribe:
            client.send_presence(pto=target.bare, ptype="subscribe", pstatus=args.message)
        if not expected:
            await asyncio.sleep(0.5)
            peer.finish(0, "signed in")

    client = peer.client(args.jid, args.password, signed_in)
    client.roster.auto_authorize = None
    client.roster.auto_subscribe = False
    for kind in KINDS:
        client.add_event_handler("presence_" + kind, presence)

    async def scenario():
        peer.connect(client)

    return await peer.run(scenario, "saw %s of %s within %.1f s" % (",".join(sorted(seen)), args.expect, args.timeout))


def main():
    p = parser(__doc__.splitlines()[0])
    p.add_argument("--jid", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--target", required=True)
    p.add_argument("--subscribe", action="store_true")
    p.add_argument("--message", default="")
    p.add_argument("--expect", default="")
    p.add_argument("--roster-name-file", default="")
    args = p.parse_args()
    setup_logging(args)
    return asyncio.run(run(args))


if __name__ == "__main__":
    sys.exit(main())
