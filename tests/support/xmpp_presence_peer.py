#!/usr/bin/python3
"""A client of one account that signs in, stays available and signs off.

Signs in (STARTTLS required, certificate verified against --ca for the JID's
domain) with the JID given, resource included, and announces its presence to
the account's subscribers. After --stay seconds it signs off with an
unavailable presence and leaves. Subscription requests are accepted
(slixmpp's default).
Exit status: 0 once signed off, 1 on time-out, 2 when signing in failed,
3 when TLS failed.
"""

import asyncio
import sys

from xmpp_script import Peer, parser, setup_logging


async def run(args):
    peer = Peer(args)

    async def signed_in():
        await asyncio.sleep(args.stay)
        client.send_presence(ptype="unavailable")
        # Give the server a moment to route it before the stream ends.
        await asyncio.sleep(0.5)
        peer.finish(0, "signed off")

    client = peer.client(args.jid, args.password, signed_in)
    return await peer.run(peer.connect_and_wait, "not signed off within %.1f s" % args.timeout)


def main():
    p = parser(__doc__.splitlines()[0])
    p.add_argument("--jid", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--stay", type=float, default=5.0)
    args = p.parse_args()
    setup_logging(args)
    return asyncio.run(run(args))


if __name__ == "__main__":
    sys.exit(main())
