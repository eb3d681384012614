#!/usr/bin/python3
"""HTTPS stand-in for the PBX REST API in tests.

Serves canned routes over TLS on 127.0.0.1 and records every request it
receives, so a test can assert on what its client sent.

A route is a JSON object:
  {"method": "GET",              # "*" matches any method
   "path": "/api/v1/users",      # exact; a trailing "*" matches the prefix
   "query": {"page": "2"},       # optional: these parameters must match
   "status": 200,
   "headers": {"Content-Type": "application/json"},
   "body": "text",               # or "json": <any JSON value>,
                                 # or "body_base64": any bytes, base64-encoded
   "delay_ms": 0,                # optional: the answer starts this much later
   "drip_bps": 0,                # optional: the whole answer (status line,
                                 # headers, body) goes out at this many bytes
                                 # a second, a byte at a time
   "close": false,               # optional: close the connection, no answer
   "store": false,               # optional: a file store under the route's
                                 # path: PUT keeps the body by path, GET
                                 # returns it (404 when none was put)
   "require_header": ["X-Name", "value"],  # optional: writes without
                                 # it get 401
   "when_header": ["Authorization", "Bearer a"],  # optional: the route
                                 # answers only requests with this header
   "when_form": {"username": "ann"},  # optional: ... only requests whose
                                 # form-encoded body has these fields
   "search_by": "simpleSearchExpression",
                                 # optional, on a route answering a JSON
                                 # list: a request with this query parameter
                                 # not empty gets only the entries holding
                                 # its text (case folded) in one of their
                                 # texts, nested ones too; without it, all
   "collection": false,          # optional, on an exact path with a "json"
                                 # list of objects with integer "id"s: a
                                 # store of entries, GET lists them, POST of
                                 # an object adds it with the next id;
                                 # GET, PUT (replace, keeping the id) and
                                 # DELETE of "<path>/<id>" act on one (404
                                 # when there is none); answers the entry
   "quick_diallings_of": "/api/v1/settings/provisioned/quick-diallings",
                                 # optional, on a POST route: the body's
                                 # "provisionedQuickDiallings" become the
                                 # keys the GET route of this path answers
                                 # (a key keeps the origin, e-mail and
                                 # read-only flag of the key it replaces by
                                 # button); answers the new list
   "agent_status_of": "/api/v1/agents/current/queues"}
                                 # optional, on a prefix route: a request
                                 # ".../{queueId}/agentStatus/{STATUS}" under
                                 # the prefix sets that queue's "agentStatus"
                                 # in the JSON list the GET route of this
                                 # path answers, and (with a 2xx status)
                                 # answers the changed queue; other statuses
                                 # answer the route's body and change nothing
Of the routes that match a request, the one with the exact path wins, then
the longer path, then the one with more conditions (query, header, form).
The routes file holds a list of routes (or {"routes": [...]}).

Control endpoints (not recorded):
  GET    /__control/health
  GET    /__control/routes
  POST   /__control/routes     a route or a list: each replaces the route with
                               the same method, path and query, or is added
  DELETE /__control/routes     forget all routes
  GET    /__control/requests   the recorded requests, oldest first
  DELETE /__control/requests   forget them
A request no route matches gets 404 with a JSON error and is recorded too,
with "routed": false.

Generated answers (recorded like routed requests; no route needed), for
clients that must bound what they take in:
  GET /__generated/zeros?bytes=N[&chunked=1]
      N zero bytes, with Content-Length or (chunked=1) without it
  GET /__generated/gzip-zeros?bytes=N
      N zero bytes gzip-compressed, "Content-Encoding: gzip" whatever the
      request's Accept-Encoding says
Both are written in pieces and stop when the client goes away; with
delay_ms=M the answer starts after M milliseconds. Recorded requests name the
client's address and port ("peer"), so a test can count connections.
"""

import argparse
import base64
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CONTROL = "/__control/"
GENERATED = "/__generated/"
PIECE = 1 << 16


class RouteError(ValueError):
    pass


def normalise_route(raw):
    if not isinstance(raw, dict):
        raise RouteError("a route must be a JSON object")
    method = raw.get("method", "GET")
    path = raw.get("path")
    if not isinstance(method, str) or not method:
        raise RouteError("route method must be a non-empty string")
    if not isinstance(path, str) or not path.startswith("/"):
        raise RouteError("route path must be a string starting with '/'")
    query = raw.get("query", {})
    if not isinstance(query, dict) or not all(
            isinstance(k, str) and isinstance(v, str) for k, v in query.items()):
        raise RouteError("route query must map names to strings")
    status = raw.get("status", 200)
    if not isinstance(status, int) or not 100 <= status <= 599:
        raise RouteError("route status must be an HTTP status code")
    headers = raw.get("headers", {})
    if not isinstance(headers, dict) or not all(
            isinstance(k, str) and isinstance(v, str) for k, v in headers.items()):
        raise RouteError("route headers must map names to strings")
    headers = dict(headers)
    if "json" in raw:
        body = json.dumps(raw["json"]).encode()
        if not any(k.lower() == "content-type" for k in headers):
            headers["Content-Type"] = "application/json"
    elif "body_base64" in raw:
        try:
            body = base64.b64decode(raw["body_base64"], validate=True)
        except (TypeError, ValueError) as error:
            raise RouteError("route body_base64 must be base64 text") from error
    else:
        body = raw.get("body", "")
        if not isinstance(body, str):
            raise RouteError("route body must be a string (or use \"json\")")
        body = body.encode()
    delay_ms = raw.get("delay_ms", 0)
    if not isinstance(delay_ms, int) or isinstance(delay_ms, bool) or not 0 <= delay_ms <= 60000:
        raise RouteError("route delay_ms must be an integer from 0 to 60000")
    drip_bps = raw.get("drip_bps", 0)
    if not isinstance(drip_bps, int) or isinstance(drip_bps, bool) or not 0 <= drip_bps <= 1000000:
        raise RouteError("route drip_bps must be an integer from 0 to 1000000")
    close = raw.get("close", False)
    if not isinstance(close, bool):
        raise RouteError("route close must be true or false")
    store = raw.get("store", False)
    if not isinstance(store, bool):
        raise RouteError("route store must be true or false")
    required = raw.get("require_header")
    if required is not None and (not isinstance(required, list) or len(required) != 2
                                 or not all(isinstance(x, str) for x in required)):
        raise RouteError("route require_header must be [name, value]")
    when_header = raw.get("when_header")
    if when_header is not None and (not isinstance(when_header, list) or len(when_header) != 2
                                    or not all(isinstance(x, str) for x in when_header)):
        raise RouteError("route when_header must be [name, value]")
    when_form = raw.get("when_form", {})
    if not isinstance(when_form, dict) or not all(
            isinstance(k, str) and isinstance(v, str) for k, v in when_form.items()):
        raise RouteError("route when_form must map field names to strings")
    agent_status_of = raw.get("agent_status_of")
    if agent_status_of is not None and (not isinstance(agent_status_of, str)
                                        or not path.endswith("*")):
        raise RouteError("route agent_status_of must be a path, on a prefix route")
    search_by = raw.get("search_by")
    if search_by is not None and (not isinstance(search_by, str) or not search_by
                                  or not isinstance(raw.get("json"), list)):
        raise RouteError("route search_by must name a query parameter, on a route with a \"json\" list")
    quick_diallings_of = raw.get("quick_diallings_of")
    if quick_diallings_of is not None and not isinstance(quick_diallings_of, str):
        raise RouteError("route quick_diallings_of must be a path")
    collection = raw.get("collection", False)
    if not isinstance(collection, bool) or (collection and (path.endswith("*") or not isinstance(raw.get("json"), list))):
        raise RouteError("route collection must be true or false, true only on an exact path with a \"json\" list")
    return {"method": method.upper(), "path": path, "query": query,
            "status": status, "headers": headers, "body": body,
            "delay_ms": delay_ms, "drip_bps": drip_bps, "close": close, "store": store,
            "require_header": required, "when_header": when_header,
            "when_form": when_form, "agent_status_of": agent_status_of, "search_by": search_by,
            "collection": collection, "quick_diallings_of": quick_diallings_of,
            "source": raw}


def route_key(route):
    return (route["method"], route["path"], json.dumps(route["query"], sort_keys=True),
            json.dumps(route["when_header"]), json.dumps(route["when_form"], sort_keys=True))


def holds_text(value, folded):
    """Whether a text in this JSON value holds `folded` (case folded)."""
    if isinstance(value, str):
        return folded in value.casefold()
    if isinstance(value, dict):
        return any(holds_text(v, folded) for v in value.values())
    if isinstance(value, list):
        return any(holds_text(v, folded) for v in value)
    return False


def searched(body, term):
    """The JSON list `body` with only the entries that hold `term`."""
    folded = term.casefold()
    return json.dumps([e for e in json.loads(body.decode("utf-8")) if holds_text(e, folded)]).encode()


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.routes = []
        self.requests = []
        self.stored = {}

    def set_routes(self, routes):
        with self.lock:
            for route in routes:
                key = route_key(route)
                self.routes = [r for r in self.routes if route_key(r) != key]
                self.routes.append(route)

    def set_agent_status(self, list_path, queue_id, status):
        """The changed queue as JSON bytes, or None when there is none."""
        with self.lock:
            for route in self.routes:
                if route["method"] != "GET" or route["path"] != list_path or route["query"]:
                    continue
                try:
                    queues = json.loads(route["body"].decode("utf-8"))
                except ValueError:
                    return None
                if not isinstance(queues, list):
                    return None
                for queue in queues:
                    if isinstance(queue, dict) and queue.get("queueId") == queue_id:
                        queue["agentStatus"] = status
                        route["body"] = json.dumps(queues).encode()
                        return json.dumps(queue).encode()
        return None

    def set_quick_diallings(self, list_route, given):
        """The speed-dial keys `given` (as the client sends them) made the
        answer of `list_route`; the new list as JSON bytes."""
        with self.lock:
            old = {k.get("buttonId"): k for k in json.loads(list_route["body"].decode("utf-8"))
                   if isinstance(k, dict)}
            keys = []
            for key in given:
                before = old.get(key.get("buttonId"), {})
                number = key.get("phoneNumber", "")
                keys.append({"internal": bool(key.get("internal", False)), "buttonId": key.get("buttonId", 0),
                             "caption": key.get("caption", ""), "diallingNow": bool(key.get("diallingNow", False)),
                             "estimatedEmail": before.get("estimatedEmail", ""), "estimatedFullNumber": number,
                             "imAddress": key.get("imAddress", ""),
                             "origin": before.get("origin", "TelephoneSip"), "phoneNumber": number,
                             "readOnly": bool(before.get("readOnly", False))})
            list_route["body"] = json.dumps(keys).encode()
            return list_route["body"]

    def match(self, method, path, query, headers=None, form=None):
        best, best_rank = None, None
        with self.lock:
            for order, route in enumerate(self.routes):
                if route["method"] not in ("*", method):
                    continue
                pattern = route["path"]
                if route["collection"] and path.startswith(pattern + "/") and "/" not in path[len(pattern) + 1:]:
                    exact = 0
                elif pattern.endswith("*"):
                    if not path.startswith(pattern[:-1]):
                        continue
                    exact = 0
                elif pattern == path:
                    exact = 1
                else:
                    continue
                if any(query.get(k, [None])[0] != v for k, v in route["query"].items()):
                    continue
                when_header = route["when_header"]
                if when_header is not None and (headers is None
                                                or headers.get(when_header[0]) != when_header[1]):
                    continue
                if any((form or {}).get(k, [None])[0] != v for k, v in route["when_form"].items()):
                    continue
                conditions = (len(route["query"]) + (when_header is not None)
                              + len(route["when_form"]))
                rank = (exact, len(pattern), conditions,
                        route["method"] != "*", order)
                if best_rank is None or rank > best_rank:
                    best, best_rank = route, rank
        return best


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "RestTestServer/1"
    # An answer goes out as its head and then its body. With Nagle's rule the
    # body waited for the client's acknowledgement of the head, which the
    # client delays by 40 ms: every request cost that much more, and a test
    # making a few hundred of them waited out tens of seconds.
    disable_nagle_algorithm = True

    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s\n" % (self.address_string(), fmt % args))

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length > 0 else b""

    def drip(self, status, body, headers, per_second):
        """The answer as reply() would send it, a byte at a time."""
        lines = ["%s %d %s" % (self.protocol_version, status, self.responses.get(status, ("",))[0])]
        lines += ["%s: %s" % (k, v) for k, v in headers.items() if k.lower() != "content-length"]
        lines.append("Content-Length: %d" % len(body))
        answer = ("\r\n".join(lines) + "\r\n\r\n").encode() + (body if self.command != "HEAD" else b"")
        try:
            for i in range(len(answer)):
                self.wfile.write(answer[i:i + 1])
                self.wfile.flush()
                time.sleep(1.0 / per_second)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass
        self.close_connection = True

    def reply(self, status, body=b"", headers=None):
        headers = headers or {}
        self.send_response(status)
        for name, value in headers.items():
            if name.lower() != "content-length":
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def reply_json(self, status, value):
        self.reply(status, json.dumps(value).encode(),
                   {"Content-Type": "application/json"})

    def handle_any(self):
        state = self.server.state
        url = urllib.parse.urlsplit(self.path)
        body = self.read_body()
        if url.path.startswith(CONTROL):
            self.control(state, url.path[len(CONTROL):], body)
            return
        record = {
            "method": self.command,
            "path": url.path,
            "query": url.query,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body_base64": base64.b64encode(body).decode(),
            "peer": "%s:%d" % (self.client_address[0], self.client_address[1]),
            "routed": True,
        }
        # A readable copy for a person reading the log, of text bodies only:
        # a binary upload (an attachment's chunks) decoded with replacement
        # characters grows fivefold as JSON, and every reader of the log
        # parses it again.
        try:
            record["body"] = body.decode("utf-8")
        except UnicodeDecodeError:
            pass
        with state.lock:
            state.requests.append(record)
        if url.path.startswith(GENERATED):
            self.generated(url.path[len(GENERATED):],
                           urllib.parse.parse_qs(url.query, keep_blank_values=True))
            return
        form = None
        if "x-www-form-urlencoded" in self.headers.get("Content-Type", "") and len(body) <= 65536:
            form = urllib.parse.parse_qs(body.decode("utf-8", "replace"), keep_blank_values=True)
        route = state.match(self.command, url.path,
                            urllib.parse.parse_qs(url.query, keep_blank_values=True),
                            self.headers, form)
        if route is None:
            with state.lock:
                record["routed"] = False
            self.reply_json(404, {"error": "no route for %s %s" % (self.command, url.path)})
            return
        if route.get("delay_ms", 0) > 0:
            time.sleep(route["delay_ms"] / 1000.0)
        if route.get("close", False):
            self.close_connection = True
            return
        required = route.get("require_header")
        if (required is not None and self.command not in ("GET", "HEAD")
                and self.headers.get(required[0]) != required[1]):
            self.reply_json(401, {"error": "missing or wrong " + required[0]})
            return
        if route.get("quick_diallings_of") is not None and 200 <= route["status"] < 300:
            try:
                given = json.loads(body.decode("utf-8")).get("provisionedQuickDiallings")
            except (ValueError, UnicodeDecodeError, AttributeError):
                given = None
            list_route = state.match("GET", route["quick_diallings_of"], {}, self.headers, None)
            if not isinstance(given, list) or not all(isinstance(k, dict) for k in given) or list_route is None:
                self.reply_json(400, {"error": "not a list of speed-dial keys, or no list to change"})
                return
            self.reply(route["status"], state.set_quick_diallings(list_route, given),
                       {"Content-Type": "application/json"})
            return
        if route.get("collection", False):
            self.collection(state, route, url.path, body)
            return
        if route.get("agent_status_of") is not None:
            self.agent_status(state, route, url.path)
            return
        if route.get("store", False):
            if self.command == "PUT":
                with state.lock:
                    state.stored[url.path] = body
                self.reply(route["status"], b"", route["headers"])
                return
            with state.lock:
                kept = state.stored.get(url.path)
            if kept is None:
                self.reply_json(404, {"error": "nothing stored"})
                return
            self.reply(200, kept, {"Content-Type": "application/octet-stream"})
            return
        body = route["body"]
        if route.get("search_by") is not None:
            term = urllib.parse.parse_qs(url.query, keep_blank_values=True).get(route["search_by"], [""])[0]
            if term:
                body = searched(body, term)
        if route.get("drip_bps", 0) > 0:
            self.drip(route["status"], body, route["headers"], route["drip_bps"])
            return
        self.reply(route["status"], body, route["headers"])

    def collection(self, state, route, path, body):
        item = path[len(route["path"]) + 1:] if path != route["path"] else None
        given = None
        if self.command in ("POST", "PUT"):
            try:
                given = json.loads(body.decode("utf-8"))
            except (ValueError, UnicodeDecodeError):
                given = None
            if not isinstance(given, dict):
                self.reply_json(400, {"error": "the body must be one JSON object"})
                return
        with state.lock:
            entries = json.loads(route["body"].decode("utf-8"))
            found = next((e for e in entries if isinstance(e, dict) and str(e.get("id")) == item), None)
            answer, status = None, 200
            if item is None and self.command == "GET":
                answer = entries
            elif item is None and self.command == "POST":
                ids = [e["id"] for e in entries if isinstance(e, dict) and isinstance(e.get("id"), int)]
                given["id"] = max(ids, default=0) + 1
                entries.append(given)
                answer = given
            elif item is None:
                status = 405
            elif found is None:
                status = 404
            elif self.command == "GET":
                answer = found
            elif self.command == "PUT":
                given["id"] = found["id"]
                entries[entries.index(found)] = given
                answer = given
            elif self.command == "DELETE":
                entries.remove(found)
                status = 204
            else:
                status = 405
            route["body"] = json.dumps(entries).encode()
        if status == 204:
            self.reply(204)
        elif answer is None:
            self.reply_json(status, {"error": "no such entry" if status == 404 else "not allowed here"})
        else:
            self.reply_json(status, answer)

    def agent_status(self, state, route, path):
        if not 200 <= route["status"] < 300:
            self.reply(route["status"], route["body"], route["headers"])
            return
        parts = path[len(route["path"]) - 1:].split("/")
        if len(parts) != 3 or parts[1] != "agentStatus" or not parts[0].isdigit():
            self.reply_json(404, {"error": "not a queue status path"})
            return
        changed = state.set_agent_status(route["agent_status_of"], int(parts[0]), parts[2])
        if changed is None:
            self.reply_json(404, {"error": "no such queue"})
            return
        self.reply(route["status"], changed, {"Content-Type": "application/json"})

    def generated(self, what, query):
        try:
            size = int(query.get("bytes", ["0"])[0])
        except ValueError:
            size = -1
        if what not in ("zeros", "gzip-zeros") or size < 0:
            self.reply_json(404, {"error": "unknown generated answer"})
            return
        try:
            delay = int(query.get("delay_ms", ["0"])[0])
        except ValueError:
            delay = 0
        if delay > 0:
            time.sleep(min(delay, 10000) / 1000.0)
        chunked = what == "gzip-zeros" or query.get("chunked", ["0"])[0] == "1"
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if what == "gzip-zeros":
            self.send_header("Content-Encoding", "gzip")
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(size))
        self.end_headers()
        compressor = zlib.compressobj(9, zlib.DEFLATED, 31) if what == "gzip-zeros" else None
        zeros = bytes(PIECE)

        def send(data):
            if not data:
                return
            if chunked:
                self.wfile.write(b"%x\r\n" % len(data) + data + b"\r\n")
            else:
                self.wfile.write(data)

        try:
            left = size
            while left > 0:
                piece = zeros[:min(PIECE, left)]
                left -= len(piece)
                send(compressor.compress(piece) if compressor else piece)
            if compressor:
                send(compressor.flush())
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True

    def control(self, state, what, body):
        if what == "health" and self.command == "GET":
            self.reply_json(200, {"ok": True})
        elif what == "routes" and self.command == "GET":
            with state.lock:
                self.reply_json(200, [r["source"] for r in state.routes])
        elif what == "routes" and self.command == "POST":
            try:
                raw = json.loads(body.decode("utf-8"))
                items = raw if isinstance(raw, list) else [raw]
                routes = [normalise_route(r) for r in items]
            except (ValueError, UnicodeDecodeError) as error:
                self.reply_json(400, {"error": str(error)})
                return
            state.set_routes(routes)
            self.reply_json(200, {"routes": len(routes)})
        elif what == "routes" and self.command == "DELETE":
            with state.lock:
                state.routes = []
            self.reply_json(200, {"ok": True})
        elif what == "requests" and self.command == "GET":
            with state.lock:
                self.reply_json(200, list(state.requests))
        elif what == "requests" and self.command == "DELETE":
            with state.lock:
                state.requests = []
            self.reply_json(200, {"ok": True})
        else:
            self.reply_json(404, {"error": "unknown control request"})

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = handle_any


class TlsServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, context, state):
        super().__init__(address, Handler)
        self.context = context
        self.state = state

    def finish_request(self, request, client_address):
        # The handshake runs in the request's own thread, so a slow or
        # refused client never blocks the others.
        request.settimeout(30)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as error:
            sys.stderr.write("TLS handshake with %s failed: %s\n" % (client_address, error))
            return
        try:
            super().finish_request(tls, client_address)
        finally:
            try:
                tls.close()
            except OSError:
                pass


def load_routes(path):
    with open(path, encoding="utf-8") as f:
        raw = json.load(f)
    if isinstance(raw, dict):
        raw = raw.get("routes", [])
    if not isinstance(raw, list):
        raise RouteError("the routes file must hold a list of routes")
    return [normalise_route(r) for r in raw]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", help="write the bound port here once listening")
    parser.add_argument("--routes", help="JSON file with the initial routes")
    args = parser.parse_args()

    state = State()
    if args.routes:
        try:
            state.set_routes(load_routes(args.routes))
        except (OSError, ValueError) as error:
            sys.stderr.write("cannot load routes from %s: %s\n" % (args.routes, error))
            return 2

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(args.cert, args.key)
    server = TlsServer((args.host, args.port), context, state)
    port = server.server_address[1]
    if args.port_file:
        temp = args.port_file + ".tmp"
        with open(temp, "w") as f:
            f.write("%d\n" % port)
        os.rename(temp, args.port_file)
    sys.stderr.write("listening on https://%s:%d\n" % (args.host, port))
    sys.stderr.flush()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
