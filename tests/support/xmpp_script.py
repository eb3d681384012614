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


async def run_until(outcome, scenario, timeout, timeout_text, clients):
    """Runs scenario until outcome holds (code, why) or timeout passes, then
    drops the clients, prints why and returns the code."""
    task = asyncio.ensure_future(scenario())
    try:
        code, why = await asyncio.wait_for(asyncio.shield(outcome), timeout)
    except asyncio.TimeoutError:
        code, why = EXIT_TIMEOUT, timeout_text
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
    loop = asyncio.get_running_loop()
    outcome = loop.create_future()

    def finish(code, why):
        if not outcome.done():
            outcome.set_result((code, why))

    client = make_client(args.jid, args.password, args.ca, finish)
    client.register_plugin("xep_0060")

    async def started(_event):
        try:
            finish(*(await action(client)))
        except Exception as error:  # the server's refusal ends the run
            finish(EXIT_TIMEOUT, "refused: %s" % error)

    client.add_event_handler("session_start", started)

    async def scenario():
        client.connect(address=(args.host, args.port))
        await outcome

    return await run_until(outcome, scenario, args.timeout, "no answer within %.1f s" % args.timeout, (client,))
