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
