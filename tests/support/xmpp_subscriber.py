#!/usr/bin/python3
"""A foreign XMPP client that asks for a presence subscription.

Signs in (STARTTLS required, certificate verified against --ca for the JID's
domain) with the JID given, resource included, and asks --target for a
presence subscription with --message. When the target accepts, it sends the
target a presence carrying entity capabilities (XEP-0115) with --caps-node and
--caps-ver, then an unavailable presence, and signs out. Requests from the
target are accepted (slixmpp's default); with --await-request it signs out
only once the target's own request has come and been accepted, so a target
that asks back is not left waiting on a client that has gone.
Exit status: 0 when all was sent, 1 on time-out, 2 when signing in failed,
3 when TLS failed.
"""

import asyncio
import sys
import xml.etree.ElementTree as ET

from slixmpp import JID

from xmpp_script import Peer, parser, setup_logging


async def run(args):
    peer = Peer(args)
    accepted = asyncio.get_running_loop().create_future()
    asked_back = asyncio.get_running_loop().create_future()
    target = JID(args.target)

    def subscribed(presence):
        if presence["from"].bare == target.bare and not accepted.done():
            accepted.set_result(True)

    def asked(presence):
        # slixmpp's own handler, registered first, has granted it already.
        if presence["from"].bare == target.bare and not asked_back.done():
            asked_back.set_result(True)

    async def signed_in():
        client.send_presence(pto=target.bare, ptype="subscribe", pstatus=args.message)

    client = peer.client(args.jid, args.password, signed_in)
    client.add_event_handler("presence_subscribed", subscribed)
    client.add_event_handler("presence_subscribe", asked)

    async def scenario():
        peer.connect(client)
        if not await peer.first(accepted):
            return
        if args.await_request and not await peer.first(asked_back):
            return
        presence = client.make_presence(pto=target.bare, pstatus=args.status)
        caps = ET.Element("{http://jabber.org/protocol/caps}c",
                          {"hash": "sha-1", "node": args.caps_node, "ver": args.caps_ver})
        presence.append(caps)
        presence.send()
        await asyncio.sleep(args.pause)
        client.send_presence(pto=target.bare, ptype="unavailable")
        await asyncio.sleep(args.pause)
        peer.finish(0, "presence sent")

    return await peer.run(scenario, "not accepted within %.1f s" % args.timeout)


def main():
    p = parser(__doc__.splitlines()[0])
    p.add_argument("--jid", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--target", required=True)
    p.add_argument("--message", default="please add me")
    p.add_argument("--status", default="")
    p.add_argument("--caps-node", default="https://slixmpp.example/test")
    p.add_argument("--caps-ver", default="QgayPKawpkPSDYmwT/WM94uAlu0=")
    p.add_argument("--pause", type=float, default=1.0)
    p.add_argument("--await-request", action="store_true")
    args = p.parse_args()
    setup_logging(args)
    return asyncio.run(run(args))


if __name__ == "__main__":
    sys.exit(main())
