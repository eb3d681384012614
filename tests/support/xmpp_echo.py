#!/usr/bin/python3
"""Two XMPP accounts exchange one message through a server.

The receiver signs in and announces presence, then the sender signs in and
sends a chat message to the receiver's full JID. STARTTLS is required and the
server certificate is verified against --ca for the JIDs' domain.
Exit status: 0 when the receiver got the message, 1 on time-out, 2 when
signing in failed, 3 when TLS failed (e.g. an untrusted certificate).
"""

import argparse
import asyncio
import logging
import sys

from slixmpp import ClientXMPP

EXIT_TIMEOUT, EXIT_AUTH, EXIT_TLS = 1, 2, 3


def make_client(jid, password, args, failed):
    client = ClientXMPP(jid, password)
    client.ca_certs = args.ca
    client.add_event_handler("ssl_invalid_chain", lambda _e: failed(EXIT_TLS, "untrusted certificate"))
    client.add_event_handler("failed_auth", lambda _e: failed(EXIT_AUTH, "sign-in failed for " + jid))
    client.add_event_handler("connection_failed", lambda e: failed(EXIT_TIMEOUT, "connection failed: %s" % e))
    return client


async def exchange(args):
    loop = asyncio.get_running_loop()
    outcome = loop.create_future()
    receiver_ready = loop.create_future()
    sender_ready = loop.create_future()

    def failed(code, why):
        if not outcome.done():
            outcome.set_result((code, why))

    receiver = make_client(args.to_jid, args.to_password, args, failed)
    sender = make_client(args.from_jid, args.from_password, args, failed)

    async def receiver_started(_event):
        receiver.send_presence()
        await receiver.get_roster()
        if not receiver_ready.done():
            receiver_ready.set_result(True)

    def receiver_message(msg):
        if msg["type"] in ("chat", "normal") and msg["body"] == args.body \
                and msg["from"].bare == sender.boundjid.bare:
            failed(0, "received from " + str(msg["from"]))

    def sender_started(_event):
        if not sender_ready.done():
            sender_ready.set_result(True)

    receiver.add_event_handler("session_start", receiver_started)
    receiver.add_event_handler("message", receiver_message)
    sender.add_event_handler("session_start", sender_started)

    async def scenario():
        receiver.connect(address=(args.host, args.port))
        await asyncio.wait([receiver_ready, outcome], return_when=asyncio.FIRST_COMPLETED)
        if outcome.done():
            return
        sender.connect(address=(args.host, args.port))
        await asyncio.wait([sender_ready, outcome], return_when=asyncio.FIRST_COMPLETED)
        if outcome.done():
            return
        sender.send_message(mto=receiver.boundjid.full, mbody=args.body, mtype="chat")

    task = asyncio.ensure_future(scenario())
    try:
        code, why = await asyncio.wait_for(asyncio.shield(outcome), args.timeout)
    except asyncio.TimeoutError:
        code, why = EXIT_TIMEOUT, "no message within %.1f s" % args.timeout
    task.cancel()
    for client in (sender, receiver):
        client.abort()
    print(why)
    return code


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("--from-jid", required=True)
    parser.add_argument("--from-password", required=True)
    parser.add_argument("--to-jid", required=True)
    parser.add_argument("--to-password", required=True)
    parser.add_argument("--body", default="hello from the test")
    parser.add_argument("--timeout", type=float, default=15.0)
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    logging.basicConfig(level=logging.DEBUG if args.verbose else logging.WARNING,
                        format="%(levelname)s %(name)s: %(message)s")
    return asyncio.run(exchange(args))


if __name__ == "__main__":
    sys.exit(main())
