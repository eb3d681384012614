#!/usr/bin/python3
"""A foreign XMPP client that asks for a presence subscription.

Signs in (STARTTLS required, certificate verified against --ca for the JID's
domain) with the JID given, resource included, and asks --target for a
presence subscription with --message. When the target accepts, it sends the
target a presence carrying entity capabilities (XEP-0115) with --caps-node and
--caps-ver, then an unavailable presence, and signs out. Requests from the
target are accepted (slixmpp's default).
Exit status: 0 when all was sent, 1 on time-out, 2 when signing in failed,
3 when TLS failed.
"""

import argparse
import asyncio
import logging
import sys
import xml.etree.ElementTree as ET

from slixmpp import ClientXMPP, JID

EXIT_TIMEOUT, EXIT_AUTH, EXIT_TLS = 1, 2, 3


async def run(args):
    loop = asyncio.get_running_loop()
    outcome = loop.create_future()
    accepted = loop.create_future()
    target = JID(args.target)

    def finish(code, why):
        if not outcome.done():
            outcome.set_result((code, why))

    client = ClientXMPP(args.jid, args.password)
    client.ca_certs = args.ca
    client.add_event_handler("ssl_invalid_chain", lambda _e: finish(EXIT_TLS, "untrusted certificate"))
    client.add_event_handler("failed_auth", lambda _e: finish(EXIT_AUTH, "sign-in failed"))
    client.add_event_handler("connection_failed", lambda e: finish(EXIT_TIMEOUT, "connection failed: %s" % e))

    def subscribed(presence):
        if presence["from"].bare == target.bare and not accepted.done():
            accepted.set_result(True)

    async def started(_event):
        client.send_presence()
        await client.get_roster()
        client.send_presence(pto=target.bare, ptype="subscribe", pstatus=args.message)

    client.add_event_handler("presence_subscribed", subscribed)
    client.add_event_handler("session_start", started)

    async def scenario():
        client.connect(address=(args.host, args.port))
        await asyncio.wait([accepted, outcome], return_when=asyncio.FIRST_COMPLETED)
        if outcome.done():
            return
        presence = client.make_presence(pto=target.bare, pstatus=args.status)
        caps = ET.Element("{http://jabber.org/protocol/caps}c",
                          {"hash": "sha-1", "node": args.caps_node, "ver": args.caps_ver})
        presence.append(caps)
        presence.send()
        await asyncio.sleep(args.pause)
        client.send_presence(pto=target.bare, ptype="unavailable")
        await asyncio.sleep(args.pause)
        finish(0, "presence sent")

    task = asyncio.ensure_future(scenario())
    try:
        code, why = await asyncio.wait_for(asyncio.shield(outcome), args.timeout)
    except asyncio.TimeoutError:
        code, why = EXIT_TIMEOUT, "not accepted within %.1f s" % args.timeout
    task.cancel()
    client.disconnect()
    await asyncio.sleep(0.2)
    print(why)
    return code


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("--jid", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--target", required=True)
    parser.add_argument("--message", default="please add me")
    parser.add_argument("--status", default="")
    parser.add_argument("--caps-node", default="https://slixmpp.example/test")
    parser.add_argument("--caps-ver", default="QgayPKawpkPSDYmwT/WM94uAlu0=")
    parser.add_argument("--pause", type=float, default=1.0)
    parser.add_argument("--timeout", type=float, default=20.0)
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    logging.basicConfig(level=logging.DEBUG if args.verbose else logging.WARNING,
                        format="%(levelname)s %(name)s: %(message)s")
    return asyncio.run(run(args))


if __name__ == "__main__":
    sys.exit(main())
