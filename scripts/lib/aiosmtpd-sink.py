#!/usr/bin/python3
"""A second SMTP server for the integration tests: Python's aiosmtpd (Debian package
python3-aiosmtpd), which is strict where Postfix is lenient: a DATA line longer than
1000 octets with its CR LF is refused with 500 (RFC 5321 section 4.5.3.1.6), and
MAIL FROM / RCPT TO parameters it does not offer (DSN's RET, ENVID, NOTIFY) are
refused with 555.

Every accepted message is written, exactly as received (dot stuffing removed), to
DIR/new/<name>.eml, with its envelope beside it in DIR/new/<name>.json
({"mail_from", "rcpt_tos", "mail_options", "rcpt_options"}). Files appear whole:
they are written under DIR/tmp and renamed.

Usage: aiosmtpd-sink.py HOST PORT DIR [MAX_SIZE]
Started and stopped by scripts/mail-servers.sh; runs until SIGTERM.
"""

import asyncio
import itertools
import json
import os
import signal
import sys
import time

from aiosmtpd.smtp import SMTP


class Sink:
    def __init__(self, folder):
        self.folder = folder
        self.counter = itertools.count()
        for sub in ("tmp", "new"):
            os.makedirs(os.path.join(folder, sub), exist_ok=True)

    def _store(self, name, data):
        tmp = os.path.join(self.folder, "tmp", name)
        with open(tmp, "wb") as f:
            f.write(data)
        os.chmod(tmp, 0o644)
        os.rename(tmp, os.path.join(self.folder, "new", name))

    async def handle_DATA(self, server, session, envelope):
        name = "%d.%d.%d" % (time.time_ns(), os.getpid(), next(self.counter))
        meta = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "mail_options": envelope.mail_options,
            "rcpt_options": envelope.rcpt_options,
        }
        # The envelope first, so that a test that sees the message sees both.
        self._store(name + ".json", json.dumps(meta).encode())
        self._store(name + ".eml", envelope.original_content)
        return "250 2.0.0 Ok: stored as " + name


def main():
    host, port, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    max_size = int(sys.argv[4]) if len(sys.argv) > 4 else 104857600
    sink = Sink(folder)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def factory():
        return SMTP(sink, hostname="aiosmtpd.example.test", data_size_limit=max_size,
                    decode_data=False, enable_SMTPUTF8=False)

    server = loop.run_until_complete(loop.create_server(factory, host, port))
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    loop.add_signal_handler(signal.SIGINT, loop.stop)
    try:
        loop.run_forever()
    finally:
        server.close()
        loop.run_until_complete(server.wait_closed())
        loop.close()


if __name__ == "__main__":
    main()
