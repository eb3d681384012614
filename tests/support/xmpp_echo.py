#!/usr/bin/python3
"""Two XMPP accounts exchange one message through a server.

The receiver signs in and announces presence, then the sender signs in and
sends a chat message to the receiver's full JID. STARTTLS is required and the
server certificate is verified against --ca for the JIDs' domain.
Exit status: 0 when the receiver got the message, 1 on time-out, 2 when
signing in failed, 3 when TLS failed (e.g. an untrusted certificate).
"""

import asyncio
import sys

from xmpp_script import Peer, parser, setup_logging


async def exchange(args):
    loop = asyncio.get_running_loop()
    peer = Peer(args)
    receiver_ready = loop.create_future()
    sender_ready = loop.create_future()

    async def receiver_started():
        if not receiver_ready.done():
            receiver_ready.set_result(True)

    async def sender_started():
        if not sender_ready.done():
            sender_ready.set_result(True)

    receiver = peer.client(args.to_jid, args.to_password, receiver_started)
    sender = peer.client(args.from_jid, args.from_password, sender_started, announce=False)

    def receiver_message(msg):
        if msg["type"] in ("chat", "normal") and msg["body"] == args.body \
                and msg["from"].bare == sender.boundjid.bare:
            peer.finish(0, "received from " + str(msg["from"]))

    receiver.add_event_handler("message", receiver_message)

    async def scenario():
        peer.connect(receiver)
        if not await peer.first(receiver_ready):
            return
        peer.connect(sender)
        if not await peer.first(sender_ready):
            return
        sender.send_message(mto=receiver.boundjid.full, mbody=args.body, mtype="chat")

    return await peer.run(scenario, "no message within %.1f s" % args.timeout)


def main():
    p = parser(__doc__.splitlines()[0])
    p.add_argument("--from-jid", required=True)
    p.add_argument("--from-password", required=True)
    p.add_argument("--to-jid", required=True)
    p.add_argument("--to-password", required=True)
    p.add_argument("--body", default="hello from the test")
    args = p.parse_args()
    setup_logging(args)
    return asyncio.run(exchange(args))


if __name__ == "__main__":
    sys.exit(main())
