#!/usr/bin/env python3
"""A token-introspection endpoint on loopback for the OAuth 2.0 sign-in tests.

Dovecot's oauth2 passdb (introspection_mode = auth) asks GET /introspect with the
client's token as "Authorization: Bearer <token>". Tokens are read from a file of
"token user" lines, given on the command line: a known token answers 200 with
{"active": "true", "username": user}; anything else 401 with an OAuth error, so
Dovecot refuses the sign-in.

Usage: oauth2-introspect.py HOST PORT TOKENS-FILE
"""
import http.server
import json
import sys


def load_tokens(path):
    tokens = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2:
                tokens[parts[0]] = parts[1]
    return tokens


class Introspection(http.server.BaseHTTPRequestHandler):
    tokens = {}

    def do_GET(self):  # noqa: N802 (the http.server hook name)
        header = self.headers.get("Authorization", "")
        token = header[len("Bearer "):] if header.startswith("Bearer ") else ""
        user = self.tokens.get(token)
        if user is None:
            self.answer(401, {"error": "invalid_token", "active": "false"})
        else:
            self.answer(200, {"active": "true", "username": user})

    def answer(self, status, body):
        data = json.dumps(body).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, fmt, *args):
        sys.stderr.write("oauth2-introspect: " + (fmt % args) + "\n")


def main():
    host, port, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    Introspection.tokens = load_tokens(path)
    server_class = http.server.ThreadingHTTPServer
    if ":" in host:
        class V6(server_class):
            address_family = __import__("socket").AF_INET6
        server_class = V6
    server = server_class((host, port), Introspection)
    server.serve_forever()


if __name__ == "__main__":
    main()
