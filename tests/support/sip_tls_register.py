#!/usr/bin/python3
"""Sends one SIP REGISTER over TLS and reports the final answer.

The server certificate is verified against --ca and the name --server-name.
A 401 challenge is answered with digest credentials when --password is given.
Exit status: 0 when the final status equals --expect, 1 when it differs,
3 when TLS or the connection fails (e.g. an untrusted certificate).
"""

import argparse
import hashlib
import random
import re
import socket
import ssl
import sys


def read_response(stream):
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = stream.recv(1)
        if not chunk:
            raise ConnectionError("connection closed before a full response")
        head += chunk
    text = head.decode("utf-8", "replace")
    lines = text.split("\r\n")
    status = int(lines[0].split(" ", 2)[1])
    headers = {}
    for line in lines[1:]:
        if ":" in line:
            name, value = line.split(":", 1)
            headers.setdefault(name.strip().lower(), value.strip())
    length = int(headers.get("content-length", headers.get("l", "0")))
    body = b""
    while len(body) < length:
        body += stream.recv(length - len(body))
    return status, headers, lines[0]


def digest(challenge, user, password, method, uri):
    params = dict(re.findall(r'(\w+)="?([^",]*)"?', challenge))
    realm, nonce = params["realm"], params["nonce"]
    ha1 = hashlib.md5(("%s:%s:%s" % (user, realm, password)).encode()).hexdigest()
    ha2 = hashlib.md5(("%s:%s" % (method, uri)).encode()).hexdigest()
    fields = 'username="%s", realm="%s", nonce="%s", uri="%s", algorithm=MD5' % (user, realm, nonce, uri)
    if "auth" in params.get("qop", "").split(","):
        cnonce, nc = "%08x" % random.getrandbits(32), "00000001"
        response = hashlib.md5(("%s:%s:%s:%s:auth:%s" % (ha1, nonce, nc, cnonce, ha2)).encode()).hexdigest()
        fields += ', qop=auth, nc=%s, cnonce="%s"' % (nc, cnonce)
    else:
        response = hashlib.md5(("%s:%s:%s" % (ha1, nonce, ha2)).encode()).hexdigest()
    if "opaque" in params:
        fields += ', opaque="%s"' % params["opaque"]
    return "Digest " + fields + ', response="%s"' % response


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--server-name", default="localhost")
    parser.add_argument("--ca", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password")
    parser.add_argument("--domain", default="localhost")
    parser.add_argument("--expect", type=int, default=200)
    parser.add_argument("--timeout", type=float, default=10.0)
    args = parser.parse_args()

    context = ssl.create_default_context(cafile=args.ca)
    context.check_hostname = True
    context.verify_mode = ssl.CERT_REQUIRED
    try:
        raw = socket.create_connection((args.host, args.port), timeout=args.timeout)
        stream = context.wrap_socket(raw, server_hostname=args.server_name)
    except (ssl.SSLError, ssl.CertificateError, OSError) as error:
        print("TLS failed: %s" % error)
        return 3

    local_ip, local_port = stream.getsockname()[:2]
    uri = "sip:%s:%d;transport=tls" % (args.domain, args.port)
    call_id = "%016x@%s" % (random.getrandbits(64), local_ip)
    tag = "%08x" % random.getrandbits(32)
    authorization = None
    try:
        for cseq in (1, 2):
            lines = [
                "REGISTER %s SIP/2.0" % uri,
                "Via: SIP/2.0/TLS %s:%d;branch=z9hG4bK%08x;rport" % (local_ip, local_port, random.getrandbits(32)),
                "Max-Forwards: 70",
                "From: <sip:%s@%s>;tag=%s" % (args.user, args.domain, tag),
                "To: <sip:%s@%s>" % (args.user, args.domain),
                "Call-ID: %s" % call_id,
                "CSeq: %d REGISTER" % cseq,
                "Contact: <sip:%s@%s:%d;transport=tls>" % (args.user, local_ip, local_port),
                "Expires: 300",
            ]
            if authorization:
                lines.append("Authorization: " + authorization)
            lines += ["Content-Length: 0", "", ""]
            stream.sendall("\r\n".join(lines).encode())
            status, headers, status_line = read_response(stream)
            while 100 <= status < 200:
                status, headers, status_line = read_response(stream)
            if status == 401 and args.password and authorization is None:
                authorization = digest(headers["www-authenticate"], args.user, args.password, "REGISTER", uri)
                continue
            break
    except (ssl.SSLError, OSError, ConnectionError) as error:
        print("TLS failed: %s" % error)
        return 3
    print(status_line)
    return 0 if status == args.expect else 1


if __name__ == "__main__":
    sys.exit(main())
