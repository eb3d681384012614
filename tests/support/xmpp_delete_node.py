#!/usr/bin/python3
"""A foreign XMPP client that deletes one node of the own personal eventing.

Signs in (STARTTLS required, certificate verified against --ca) with the JID
given, resource included, deletes --node from the account's own PEP service
and signs out. Exit status: 0 when the server confirmed the deletion, 1 on
time-out or a refusal, 2 when signing in failed, 3 when TLS failed.
"""

import asyncio
import sys

from xmpp_script import node_parser, run_on_own_pep, setup_logging


def main():
    args = node_parser(__doc__.splitlines()[0]).parse_args()
    setup_logging(args)

    async def delete(client):
        await client.plugin["xep_0060"].delete_node(client.boundjid.bare, args.node)
        return 0, "node deleted"

    return asyncio.run(run_on_own_pep(args, delete))


if __name__ == "__main__":
    sys.exit(main())
