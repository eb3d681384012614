#!/usr/bin/python3
"""A foreign XMPP client that prints the items of one node of the own personal eventing.

Signs in (STARTTLS required, certificate verified against --ca) with the JID
given, resource included, reads the items of --node from the account's own
PEP service, prints each item's payload as XML on one line and signs out.
Exit status: 0 when the server answered (an empty node prints nothing), 1 on
time-out or a refusal, 2 when signing in failed, 3 when TLS failed.
"""

import asyncio
import sys
from xml.etree import ElementTree

from xmpp_script import node_parser, run_on_own_pep, setup_logging


def main():
    args = node_parser(__doc__.splitlines()[0]).parse_args()
    setup_logging(args)

    async def read(client):
        answer = await client.plugin["xep_0060"].get_items(client.boundjid.bare, args.node)
        lines = [ElementTree.tostring(item.xml[0], encoding="unicode") if len(item.xml) else ""
                 for item in answer["pubsub"]["items"]]
        return 0, "\n".join(lines)

    return asyncio.run(run_on_own_pep(args, read))


if __name__ == "__main__":
    sys.exit(main())
