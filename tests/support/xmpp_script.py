"""Shared parts of the slixmpp helper scripts: a client that verifies the
server's certificate and reports failures, the common command line, and the
run of a scenario until its outcome or a time-out."""

import argparse
import asyncio
import logging

from slixmpp import ClientXMPP

EXIT_TIMEOUT, EXIT_AUTH, EXIT_TLS = 1, 2, 3


def make_client(jid, password, ca, failed):
    """A client that trusts only ca and calls failed(code, why) when TLS,
    signing in or connecting fails."""
    client = ClientXMPP(jid, password)
    client.ca_certs = ca
    client.add_event_handler("ssl_invalid_chain", lambda _e: failed(EXIT_TLS, "untrusted certificate"))
    client.add_event_handler("failed_auth", lambda _e: failed(EXIT_AUTH, "sign-in failed for " + jid))
    client.add_event_handler("connection_failed", lambda e: failed(EXIT_TIMEOUT, "connection failed: %s" % e))
    return client


def parser(description):
    """The arguments every script takes: server address, CA file, time-out."""
    p = argparse.ArgumentParser(description=description)
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--ca", required=True)
    p.add_argument("--timeout", type=float, default=15.0)
    p.add_argument("--verbose", action="store_true")
    return p


def setup_logging(args):
    logging.basicConfig(level=logging.DEBUG if args.verbose else logging.WARNING,
                        format="%(levelname)s %(name)s: %(message)s")


class Peer:
    """One run of a script: the outcome its clients and handlers settle with
    finish(code, why), and the clients it drops at its end."""

    def __init__(self, args):
        self.args = args
        self.outcome = asyncio.get_running_loop().create_future()
        self.clients = []

    def finish(self, code, why):
        if not self.outcome.done():
            self.outcome.set_result((code, why))

    def client(self, jid, password, signed_in=None, announce=True):
        """A client of this run that trusts only the run's CA. Once signed
        in it announces its presence and reads its roster (unless announce
        is false), then awaits signed_in() when given."""
        client = make_client(jid, password, self.args.ca, self.finish)
        self.clients.append(client)

        async def started(_event):
            if announce:
                client.send_presence()
                await client.get_roster()
            if signed_in is not None:
                await signed_in()

        client.add_event_handler("session_start", started)
        return client

    def connect(self, client):
        client.connect(address=(self.args.host, self.args.port))

    async def first(self, future):
        """Waits for future or the outcome; true when future came first."""
        await asyncio.wait([future, self.outcome], return_when=asyncio.FIRST_COMPLETED)
        return not self.outcome.done()

    async def run(self, scenario, timeout_text):
        """Runs scenario() until the outcome or the time-out (run_until)."""
        return await run_until(self.outcome, scenario, self.args.timeout, timeout_text, self.clients)

    async def connect_and_wait(self):
        """The simplest scenario: every client connects, then the outcome."""
        for client in self.clients:
            self.connect(client)
        await self.outcome


async def run_until(outcome, scenario, timeout, timeout_text, clients):
    """Runs scenario until outcome holds (code, why) or timeout passes, then
    drops the clients, prints why and returns the code."""
    task = asyncio.ensure_future(scenario())
    try:
        code, why = await asyncio.wait_for(asyncio.shield(outcome), timeout)
    except asyncio.TimeoutError:
        # A callable gives the text as things stand at the time-out.
        code, why = EXIT_TIMEOUT, timeout_text() if callable(timeout_text) else timeout_text
    task.cancel()
    for client in clients:
        client.abort()
    print(why)
    return code


def node_parser(description):
    """The common command line plus the account and the node of a PEP script."""
    p = parser(description)
    p.add_argument("--jid", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--node", required=True)
    return p


async def run_on_own_pep(args, action):
    """Signs in with args.jid and runs action(client), which returns
    (code, why) for the account's own PEP node args.node; a raised error
    (the server's refusal) ends the run with EXIT_TIMEOUT."""
    peer = Peer(args)

    async def signed_in():
        try:
            peer.finish(*(await action(client)))
        except Exception as error:  # the server's refusal ends the run
            peer.finish(EXIT_TIMEOUT, "refused: %s" % error)

    client = peer.client(args.jid, args.password, signed_in, announce=False)
    client.register_plugin("xep_0060")
    return await peer.run(peer.connect_and_wait, "no answer within %.1f s" % args.timeout)
