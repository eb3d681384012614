#!/usr/bin/python3
"""A foreign XMPP client that answers no subscription request by itself and
reports the subscription presences it receives.

Signs in (STARTTLS required, certificate verified against --ca) with the JID
given, announces its presence, and with --subscribe asks --target for a
presence subscription with --message. Requests of others stay unanswered.
Each presence of type subscribe, subscribed, unsubscribe or unsubscribed
from --target (a bare JID) is printed as one JSON line: type and status.
Exit status: 0 once each type of --expect (comma-separated) came, 1 on
time-out, 2 when signing in failed, 3 when TLS failed.
"""

import asyncio
import json
import sys

from slixmpp import JID

from xmpp_script import make_client, parser, run_until, setup_logging

KINDS = ("subscribe", "subscribed", "unsubscribe", "unsubscribed")


async def run(args):
    loop = asyncio.get_running_loop()
    outcome = loop.create_future()
    target = JID(args.target)
    expected = set(filter(None, args.expect.split(",")))
    seen = set()

    def finish(code, why):
        if not outcome.done():
            outcome.set_result((code, why))

    client = make_client(args.jid, args.password, args.ca, finish)
    client.roster.auto_authorize = None
    client.roster.auto_subscribe = False

    def presence(stanza):
        kind = stanza["type"]
        if kind not in KINDS or stanza["from"].bare != target.bare:
            return
        print(json.dumps({"type": kind, "status": stanza["status"]}), flush=True)
        seen.add(kind)
        if expected and expected <= seen:
            finish(0, "received " + ",".join(sorted(seen)))

    async def started(_event):
        client.send_presence()
        await client.get_roster()
        if args.subscribe:
            client.send_presence(pto=target.bare, ptype="subscribe", pstatus=args.message)
        if not expected:
            await asyncio.sleep(0.5)
            finish(0, "signed in")

    for kind in KINDS:
        client.add_event_handler("presence_" + kind, presence)
    client.add_event_handler("session_start", started)

    async def scenario():
        client.connect(address=(args.host, args.port))

    return await run_until(outcome, scenario, args.timeout,
                           "saw %s of %s within %.1f s" % (",".join(sorted(seen)), args.expect, args.timeout),
                           (client,))


def main():
    p = parser(__doc__.splitlines()[0])
    p.add_argument("--jid", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--target", required=True)
    p.add_argument("--subscribe", action="store_true")
    p.add_argument("--message", default="")
    p.add_argument("--expect", default="")
    args = p.parse_args()
    setup_logging(args)
    return asyncio.run(run(args))


if __name__ == "__main__":
    sys.exit(main())
