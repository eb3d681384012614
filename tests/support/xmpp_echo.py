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

from xmpp_script import make_client, parser, run_until, setup_logging


async def exchange(args):
    loop = asyncio.get_running_loop()
    outcome = loop.create_future()
    receiver_ready = loop.create_future()
    sender_ready = loop.create_future()

    def failed(code, why):
        if not outcome.done():
            outcome.set_result((code, why))

    receiver = make_client(args.to_jid, args.to_password, args.ca, failed)
    sender = make_client(args.from_jid, args.from_password, args.ca, failed)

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

    return await run_until(outcome, scenario, args.timeout, "no message within %.1f s" % args.timeout,
                           (sender, receiver))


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
