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

from xmpp_script import EXIT_TIMEOUT, make_client, parser, run_until, setup_logging


async def run(args):
    loop = asyncio.get_running_loop()
    outcome = loop.create_future()

    def finish(code, why):
        if not outcome.done():
            outcome.set_result((code, why))

    client = make_client(args.jid, args.password, args.ca, finish)
    client.register_plugin("xep_0060")

    async def started(_event):
        try:
            answer = await client.plugin["xep_0060"].get_items(client.boundjid.bare, args.node)
            lines = [ElementTree.tostring(item.xml[0], encoding="unicode") if len(item.xml) else ""
                     for item in answer["pubsub"]["items"]]
            finish(0, "\n".join(lines))
        except Exception as error:  # the server's refusal ends the run
            finish(EXIT_TIMEOUT, "read refused: %s" % error)

    client.add_event_handler("session_start", started)

    async def scenario():
        client.connect(address=(args.host, args.port))
        await outcome

    return await run_until(outcome, scenario, args.timeout, "no answer within %.1f s" % args.timeout, (client,))


def main():
    p = parser(__doc__.splitlines()[0])
    p.add_argument("--jid", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--node", required=True)
    args = p.parse_args()
    setup_logging(args)
    return asyncio.run(run(args))


if __name__ == "__main__":
    sys.exit(main())
