#!/usr/bin/env python3
"""Sends one SIP request over TCP from a chosen local address, as a peer on
the network would that is not the registrar, and prints the status code of
each response until a final one: "STATUS <code>" per line, followed by
"ALLOW <methods>" when the response lists the methods its sender allows.

usage: sip_raw_send.py --target HOST:PORT --bind ADDRESS --request FILE [--timeout SECONDS] [--repeat N]

The request file holds the message with "\\n" line ends; [local_ip] and
[local_port] are filled in once connected, [n] with the request's number
(from 1), Content-Length is computed. With --repeat the request goes N times
over the one connection, each after the final response to the one before.
Exit status: 0 after a final response (to each), 2 when one came not in
time, 1 when the connection failed."""

import argparse
import socket
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--target", required=True)
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--request", required=True)
    parser.add_argument("--timeout", type=float, default=5.0)
    parser.add_argument("--repeat", type=int, default=1)
    args = parser.parse_args()

    host, port = args.target.rsplit(":", 1)
    try:
        sock = socket.create_connection((host, int(port)), timeout=args.timeout, source_address=(args.bind, 0))
    except OSError as error:
        print("CONNECT FAILED", error, flush=True)
        return 1
    local_ip, local_port = sock.getsockname()[:2]
    with open(args.request, encoding="utf-8") as source:
        template = source.read()
    template = template.replace("[local_ip]", local_ip).replace("[local_port]", str(local_port))
    buffer = b""
    for number in range(1, args.repeat + 1):
        text = template.replace("[n]", str(number))
        head, _, body = text.partition("\n\n")
        lines = [line for line in head.split("\n") if line]
        lines.append("Content-Length: %d" % len(body.encode("utf-8")))
        message = "\r\n".join(lines) + "\r\n\r\n" + body.replace("\n", "\r\n")
        sock.sendall(message.encode("utf-8"))
        answered, buffer = final_answer(sock, buffer, args.timeout)
        if not answered:
            return 2
    return 0


def final_answer(sock, buffer, timeout):
    """Reads responses until a final one: (whether one came, what is left)."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        while b"\r\n\r\n" in buffer:
            header, _, rest = buffer.partition(b"\r\n\r\n")
            length = 0
            for line in header.split(b"\r\n")[1:]:
                name, _, value = line.partition(b":")
                if name.strip().lower() in (b"content-length", b"l"):
                    length = int(value.strip() or 0)
            if len(rest) < length:
                break
            buffer = rest[length:]
            status = header.split(b"\r\n", 1)[0].split(b" ")
            if len(status) < 2 or not status[0].startswith(b"SIP/"):
                continue  # a request of the far end: not ours to answer here
            code = int(status[1])
            print("STATUS %d" % code, flush=True)
            for line in header.split(b"\r\n")[1:]:
                name, _, value = line.partition(b":")
                if name.strip().lower() == b"allow":
                    print("ALLOW %s" % value.strip().decode("utf-8", "replace"), flush=True)
            if code >= 200:
                return True, buffer
        sock.settimeout(max(0.05, end - time.monotonic()))
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            break
        if not chunk:
            break
        buffer += chunk
    return False, buffer

if __name__ == "__main__":
    sys.exit(main())
