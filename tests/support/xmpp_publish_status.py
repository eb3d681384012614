#!/usr/bin/python3
"""A foreign XMPP client that publishes the account's global status record.

Signs in (STARTTLS required, certificate verified against --ca) with the JID
given, resource included, lets in the presence subscriptions of the JIDs of
--accept (so they may read its personal eventing), publishes the item
"Global Status" to --node of its own PEP service: the chosen status (1
online, 2 away, 3 dnd) with its text, the automatic status and the phone
status (0 unknown, 1 free, 2 call), each end of validity given in seconds
from now (0: none; texts travel base64-encoded, dates as milliseconds since
1970), and stays signed in for --stay seconds. Exit status: 0 once the
server confirmed the item, 1 on time-out or a refusal, 2 when signing in
failed, 3 when TLS failed.
"""

import asyncio
import base64
import sys
import time
from xml.etree import ElementTree

from xmpp_script import EXIT_TIMEOUT, Peer, node_parser, setup_logging


def milliseconds_from_now(seconds):
    return 0 if seconds == 0 else int((time.time() + seconds) * 1000)


def status_list(args, owner):
    ns = args.node
    listed = ElementTree.Element("{%s}List" % ns)
    ElementTree.SubElement(listed, "{%s}Owner" % ns, name=owner)
    chosen = ElementTree.SubElement(listed, "{%s}GlobalStatus" % ns, status=str(args.state))
    chosen.text = base64.b64encode(args.text.encode()).decode()
    automatic = ElementTree.SubElement(listed, "{%s}AutoStatus" % ns, status=str(args.auto_state),
                                       validUntil=str(milliseconds_from_now(args.auto_valid)))
    automatic.text = ""
    ElementTree.SubElement(listed, "{%s}PhoneStatus" % ns, status=str(args.phone),
                           validUntil=str(milliseconds_from_now(args.phone_valid)))
    return listed


def main():
    p = node_parser(__doc__.splitlines()[0])
    p.add_argument("--state", type=int, default=1)
    p.add_argument("--text", default="")
    p.add_argument("--auto-state", type=int, default=1)
    p.add_argument("--auto-valid", type=float, default=0)
    p.add_argument("--phone", type=int, default=0)
    p.add_argument("--phone-valid", type=float, default=0)
    p.add_argument("--accept", action="append", default=[])
    p.add_argument("--stay", type=float, default=0)
    args = p.parse_args()
    setup_logging(args)

    async def run():
        peer = Peer(args)
        accepted = {jid.split("/")[0] for jid in args.accept}

        def on_subscribe(presence):
            asker = presence["from"].bare
            if asker in accepted:
                client.send_presence(pto=asker, ptype="subscribed")
                client.send_presence(pto=asker, ptype="subscribe")

        async def signed_in():
            for jid in accepted:
                client.send_presence(pto=jid, ptype="subscribed")  # approved before it is asked
            payload = status_list(args, client.boundjid.bare)
            try:
                await client.plugin["xep_0060"].publish(client.boundjid.bare, args.node, id="Global Status",
                                                         payload=payload)
            except Exception as error:  # the server's refusal
                peer.finish(EXIT_TIMEOUT, "refused: %s" % error)
                return
            print("published", flush=True)
            await asyncio.sleep(args.stay)
            peer.finish(0, "done")

        client = peer.client(args.jid, args.password, signed_in)
        client.register_plugin("xep_0060")
        client.add_event_handler("presence_subscribe", on_subscribe)
        client.roster.auto_authorize = None  # answered above, for the listed JIDs only
        return await peer.run(peer.connect_and_wait, "no answer within %.1f s" % args.timeout)

    return asyncio.run(run())


if __name__ == "__main__":
    sys.exit(main())
