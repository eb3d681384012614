#!/usr/bin/python3
"""A raw XMPP server on loopback, for what a real server would not route.

It speaks just enough of the client protocol for one user to sign in and
work: STARTTLS (required), SASL PLAIN, resource binding and session, an
empty roster, carbons, pings, a message archive with nothing in it, and PEP
with a store of its own (publishes kept per account and node, items read
back, the account's nodes listed in its disco#items). Every other request
gets an empty result.

What the test decides:
  --device-list JID=N    the device list node of JID holds N devices
                         (ids 100000 upwards), no key bundles
  --outbox DIR           every file that appears in DIR is sent to the
                         signed-in session (the newest connection), then
                         removed; a file holding one of these commands sends
                         what it names instead of its bytes:
                           !nest N          a message with N nested
                                            elements, never closed
                           !nested N        a message with N nested
                                            elements, closed
                           !unfinished N    a message body of N bytes,
                                            never closed
                           !close           the connection ends
  --events FILE          one JSON object a line per event: "session" (a
                         connection came), "tls", "auth", "bound", "iq"
                         (every request: its type, to, child namespace and
                         pubsub node), "message" (a message from the client:
                         to, type, id, whether it held a body or an
                         encrypted element; never its text), "sent" (an
                         outbox file went out: what, bytes), "closed"

Exit: runs until killed.
"""

import argparse
import asyncio
import base64
import json
import os
import ssl
import sys
import time
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

STREAM_NS = "http://etherx.jabber.org/streams"
CLIENT_NS = "jabber:client"
TLS_NS = "urn:ietf:params:xml:ns:xmpp-tls"
SASL_NS = "urn:ietf:params:xml:ns:xmpp-sasl"
BIND_NS = "urn:ietf:params:xml:ns:xmpp-bind"
SESSION_NS = "urn:ietf:params:xml:ns:xmpp-session"
ROSTER_NS = "jabber:iq:roster"
DISCO_INFO_NS = "http://jabber.org/protocol/disco#info"
DISCO_ITEMS_NS = "http://jabber.org/protocol/disco#items"
PUBSUB_NS = "http://jabber.org/protocol/pubsub"
PUBSUB_OWNER_NS = "http://jabber.org/protocol/pubsub#owner"
DEVICE_LIST_NODE = "eu.siacs.conversations.axolotl.devicelist"
XML_NS = "http://www.w3.org/XML/1998/namespace"
PIECE = 1 << 16


def split(tag):
    """'{ns}local' -> (ns, local)."""
    if tag.startswith("{"):
        ns, local = tag[1:].split("}", 1)
        return ns, local
    return "", tag


def serialise(element, parent_ns=None):
    """An element as XML with default namespace declarations only (the
    client's parser looks namespaces up by their xmlns attribute)."""
    ns, local = split(element.tag)
    parts = ["<" + local]
    if ns != parent_ns:
        parts.append(" xmlns=" + quoteattr(ns))
    for name, value in element.attrib.items():
        attr_ns, attr_local = split(name)
        prefix = "xml:" if attr_ns == XML_NS else ""
        parts.append(" %s%s=%s" % (prefix, attr_local, quoteattr(value)))
    inner = escape(element.text or "")
    for child in element:
        inner += serialise(child, ns) + escape(child.tail or "")
    if inner:
        return "".join(parts) + ">" + inner + "</" + local + ">"
    return "".join(parts) + "/>"


class Server:
    def __init__(self, args):
        self.args = args
        self.sessions = 0
        self.current = None
        self.pep = {}  # (bare jid, node) -> (item id, payload xml)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.minimum_version = ssl.TLSVersion.TLSv1_2
        self.context.load_cert_chain(args.cert, args.key)
        for entry in args.device_list:
            jid, count = entry.split("=", 1)
            devices = "".join("<device id='%d'/>" % (100000 + i) for i in range(int(count)))
            self.pep[(jid, DEVICE_LIST_NODE)] = (
                "current", "<list xmlns='eu.siacs.conversations.axolotl'>%s</list>" % devices)

    def event(self, kind, **fields):
        if not self.args.events:
            return
        fields["e"] = kind
        fields["t"] = time.time()
        with open(self.args.events, "a", encoding="utf-8") as out:
            out.write(json.dumps(fields) + "\n")

    async def serve(self, reader, writer):
        self.sessions += 1
        session = Session(self, self.sessions, reader, writer)
        self.event("session", n=session.number)
        try:
            await session.run()
        except (ConnectionError, ssl.SSLError, OSError, ET.ParseError, asyncio.IncompleteReadError) as error:
            sys.stderr.write("session %d: %s\n" % (session.number, error))
        finally:
            if self.current is session:
                self.current = None
            self.event("closed", n=session.number)
            try:
                writer.close()
            except (ConnectionError, OSError, ssl.SSLError):
                pass

    async def outbox(self):
        folder = self.args.outbox
        while folder:
            await asyncio.sleep(0.1)
            session = self.current
            if session is None or not session.bound:
                continue
            for name in sorted(os.listdir(folder)):
                path = os.path.join(folder, name)
                if name.startswith(".") or not os.path.isfile(path):
                    continue
                with open(path, "rb") as f:
                    content = f.read()
                os.remove(path)
                await session.send_outbox(name, content)


class Session:
    def __init__(self, server, number, reader, writer):
        self.server = server
        self.number = number
        self.reader = reader
        self.writer = writer
        self.encrypted = False
        self.authed = False
        self.bound = False
        self.jid = None
        self.parser = None
        self.root = None
        self.depth = 0
        self.user = server.args.user + "@" + server.args.domain

    def write(self, text):
        self.writer.write(text.encode("utf-8") if isinstance(text, str) else text)

    def header(self, features):
        self.write("<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                   "xmlns:stream='http://etherx.jabber.org/streams' id='s%d' from='%s' version='1.0'>"
                   "<stream:features>%s</stream:features>" % (self.number, self.server.args.domain, features))

    def features(self):
        if not self.encrypted:
            return "<starttls xmlns='%s'><required/></starttls>" % TLS_NS
        if not self.authed:
            return "<mechanisms xmlns='%s'><mechanism>PLAIN</mechanism></mechanisms>" % SASL_NS
        return "<bind xmlns='%s'/><session xmlns='%s'><optional/></session>" % (BIND_NS, SESSION_NS)

    async def run(self):
        self.parser = ET.XMLPullParser(events=("start", "end"))
        while True:
            data = await self.reader.read(PIECE)
            if not data:
                return
            self.parser.feed(data)
            for kind, element in self.parser.read_events():
                if kind == "start":
                    self.depth += 1
                    if self.depth == 1:
                        self.root = element
                        self.header(self.features())
                    continue
                self.depth -= 1
                if self.depth != 1:
                    continue
                restart = await self.stanza(element)
                self.root.remove(element)
                if restart:
                    # A new stream follows on the same connection.
                    self.parser = ET.XMLPullParser(events=("start", "end"))
                    self.depth = 0
                    break
            await self.writer.drain()

    async def stanza(self, element):
        ns, local = split(element.tag)
        if ns == TLS_NS and local == "starttls":
            self.write("<proceed xmlns='%s'/>" % TLS_NS)
            await self.writer.drain()
            await self.writer.start_tls(self.server.context)
            self.encrypted = True
            self.server.event("tls", n=self.number)
            return True
        if ns == SASL_NS and local == "auth":
            raw = base64.b64decode((element.text or "").strip() or "=")
            parts = raw.split(b"\0")
            ok = (len(parts) == 3 and parts[1].decode("utf-8", "replace") == self.server.args.user
                  and parts[2].decode("utf-8", "replace") == self.server.args.password)
            self.server.event("auth", n=self.number, ok=ok)
            if not ok:
                self.write("<failure xmlns='%s'><not-authorized/></failure>" % SASL_NS)
                return False
            self.write("<success xmlns='%s'/>" % SASL_NS)
            self.authed = True
            return True
        if local == "iq":
            self.iq(element)
        elif local == "message":
            body = element.find("{%s}body" % CLIENT_NS) is not None
            encrypted = any(split(child.tag)[1] == "encrypted" for child in element)
            self.server.event("message", n=self.number, to=element.get("to", ""), type=element.get("type", ""),
                              id=element.get("id", ""), body=body, encrypted=encrypted)
        return False

    def reply(self, iq, inner=""):
        to = iq.get("from", self.jid or "")
        frm = iq.get("to", "")
        head = "<iq type='result' id=%s" % quoteattr(iq.get("id", ""))
        if frm:
            head += " from=%s" % quoteattr(frm)
        if to:
            head += " to=%s" % quoteattr(to)
        self.write(head + (">" + inner + "</iq>" if inner else "/>"))

    def error(self, iq, condition):
        self.write("<iq type='error' id=%s from=%s><error type='cancel'><%s xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
                   "</error></iq>" % (quoteattr(iq.get("id", "")), quoteattr(iq.get("to", self.user)), condition))

    def iq(self, iq):
        kind = iq.get("type", "")
        if kind not in ("get", "set"):
            return
        child = iq[0] if len(iq) else None
        ns, local = split(child.tag) if child is not None else ("", "")
        target = (iq.get("to") or self.user).split("/")[0]
        node = ""
        if ns in (PUBSUB_NS, PUBSUB_OWNER_NS) and len(child):
            node = child[0].get("node", "")
        self.server.event("iq", n=self.number, type=kind, to=iq.get("to", ""), ns=ns, node=node)
        if ns == BIND_NS:
            resource = child.findtext("{%s}resource" % BIND_NS) or "desk"
            self.jid = self.user + "/" + resource
            self.bound = True
            self.server.current = self
            self.server.event("bound", n=self.number, jid=self.jid)
            self.reply(iq, "<bind xmlns='%s'><jid>%s</jid></bind>" % (BIND_NS, escape(self.jid)))
        elif ns == ROSTER_NS and kind == "get":
            self.reply(iq, "<query xmlns='%s'/>" % ROSTER_NS)
        elif ns == DISCO_INFO_NS:
            self.reply(iq, "<query xmlns='%s'><identity category='pubsub' type='pep'/>"
                           "<feature var='%s'/><feature var='%s'/><feature var='urn:xmpp:mam:2'/>"
                           "<feature var='urn:xmpp:carbons:2'/></query>" % (DISCO_INFO_NS, DISCO_INFO_NS, PUBSUB_NS))
        elif ns == DISCO_ITEMS_NS:
            items = "".join("<item jid=%s node=%s/>" % (quoteattr(target), quoteattr(n))
                            for (jid, n) in self.server.pep if jid == target)
            self.reply(iq, "<query xmlns='%s'>%s</query>" % (DISCO_ITEMS_NS, items))
        elif ns == PUBSUB_NS:
            self.pubsub(iq, child, target)
        elif ns.startswith("urn:xmpp:mam:") and kind == "set":
            self.reply(iq, "<fin xmlns=%s complete='true'><set xmlns='http://jabber.org/protocol/rsm'/></fin>"
                       % quoteattr(ns))
        else:
            self.reply(iq)

    def pubsub(self, iq, pubsub, target):
        for action in pubsub:
            _, local = split(action.tag)
            node = action.get("node", "")
            if local == "items":
                stored = self.server.pep.get((target, node))
                if stored is None:
                    self.error(iq, "item-not-found")
                    return
                item_id, payload = stored
                self.reply(iq, "<pubsub xmlns='%s'><items node=%s><item id=%s>%s</item></items></pubsub>"
                           % (PUBSUB_NS, quoteattr(node), quoteattr(item_id), payload))
                return
            if local == "publish":
                item = action.find("{%s}item" % PUBSUB_NS)
                item_id = item.get("id", "current") if item is not None else "current"
                payload = serialise(item[0], PUBSUB_NS) if item is not None and len(item) else ""
                self.server.pep[(self.user, node)] = (item_id, payload)
                self.reply(iq, "<pubsub xmlns='%s'><publish node=%s><item id=%s/></publish></pubsub>"
                           % (PUBSUB_NS, quoteattr(node), quoteattr(item_id)))
                return
            if local == "retract":
                self.server.pep.pop((self.user, node), None)
        self.reply(iq)

    async def send_outbox(self, name, content):
        text = content.decode("utf-8", "replace").strip()
        sent = 0
        try:
            if text.startswith("!nest ") or text.startswith("!nested "):
                count = int(text.split()[1])
                self.write("<message from='alice@%s/desk' to=%s type='chat' id='deep'>"
                           % (self.server.args.domain, quoteattr(self.jid)))
                opening = b"<x>" * 4096
                while sent < count:
                    self.write(opening)
                    sent += 4096
                    await self.writer.drain()
                if text.startswith("!nested "):
                    closing = b"</x>" * 4096
                    for _ in range(0, sent, 4096):
                        self.write(closing)
                        await self.writer.drain()
                    self.write(b"</message>")
                    await self.writer.drain()
            elif text.startswith("!unfinished "):
                count = int(text.split()[1])
                self.write("<message from='alice@%s/desk' to=%s type='chat' id='long'><body>"
                           % (self.server.args.domain, quoteattr(self.jid)))
                piece = b"a" * PIECE
                while sent < count:
                    self.write(piece)
                    sent += len(piece)
                    await self.writer.drain()
            elif text == "!close":
                self.writer.close()
            else:
                self.write(content)
                sent = len(content)
                await self.writer.drain()
            self.server.event("sent", n=self.number, what=name, bytes=sent, complete=True)
        except (ConnectionError, OSError, ssl.SSLError) as error:
            self.server.event("sent", n=self.number, what=name, bytes=sent, complete=False)
            sys.stderr.write("session %d: outbox %s: %s\n" % (self.number, name, error))


async def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=5222)
    parser.add_argument("--domain", default="localhost")
    parser.add_argument("--user", default="bob")
    parser.add_argument("--password", default="pw-bob")
    parser.add_argument("--device-list", action="append", default=[])
    parser.add_argument("--outbox")
    parser.add_argument("--events")
    parser.add_argument("--port-file", help="written once listening")
    args = parser.parse_args()
    server = Server(args)
    listener = await asyncio.start_server(server.serve, args.host, args.port)
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write("%d\n" % listener.sockets[0].getsockname()[1])
        os.rename(args.port_file + ".tmp", args.port_file)
    sys.stderr.write("listening on %s:%d\n" % (args.host, args.port))
    sys.stderr.flush()
    async with listener:
        await asyncio.gather(listener.serve_forever(), server.outbox())


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
