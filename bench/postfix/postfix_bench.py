#!/usr/bin/env python3
"""Whole-process SMTP benchmarks against the real Postfix of scripts/mail-servers.sh,
Korvel (bench_postfix_send) beside curl, in interleaved rounds.

    postfix_bench.py SEND_BINARY STATE_ENV_FILE [ROUNDS]

Jobs (each client a process of its own, timed from outside, peak RSS from wait4):
  many        N messages of 4 KB in one session through the submission port with
              AUTH PLAIN: Korvel vs one curl process with --next for all of them;
              bare loopback, and behind delay_proxy.py (10 ms each direction)
  attach      one message with a 20 MiB attachment: Korvel (Base64 while sending)
              vs curl -T of the same message built beforehand; plain and SMTPS
  rss         Korvel's peak RSS for a 200 MiB attachment minus that for 2 MiB
  noop        connect, NOOP, QUIT, 20 times a round: Korvel vs curl -X NOOP
  threads     T sessions at once (T = half the cores) of 100 messages each vs one
              session of 100, the sender and a sink process (bench_postfix_sink)
              pinned to separate halves of the cores: throughput ratio / T

Every job prints its median, the lowest and highest round, and the load average
before and after; RATIO lines (bench/common/BenchCommon.h) go to bench/summary.py.
"above 1: Korvel faster" (peer time / Korvel time; peer RSS / Korvel RSS).
Environment: KORVEL_BENCH_MANY (1000), KORVEL_BENCH_MANY_DELAYED (200),
KORVEL_BENCH_THREAD_MESSAGES (100),
KORVEL_BENCH_DELAY_MS (10), KORVEL_BENCH_POSTFIX_JOBS (space-separated job names).
"""
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

HERE = os.path.dirname(os.path.abspath(__file__))


def load_env(path):
    env = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#") or "=" not in line:
                continue
            key, value = line.split("=", 1)
            parts = shlex.split(value)
            env[key] = parts[0] if parts else ""
    return env


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


TIME = "/usr/bin/time"


def run(argv, env=None):
    """Runs argv to its end; (wall seconds, peak RSS in KiB). Raises on failure.
    The peak RSS comes from /usr/bin/time (wait4 of a small process), since a
    child forked from this interpreter starts with the interpreter's pages."""
    rss_file = os.path.join(tempfile.gettempdir(), f"korvel-bench-rss-{os.getpid()}")
    wrapped = [TIME, "-f", "%M", "-o", rss_file] + argv if os.path.exists(TIME) else argv
    start = time.perf_counter()
    proc = subprocess.run(wrapped, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        err = proc.stderr.decode(errors="replace")
        raise RuntimeError(f"{argv[0]} exited {proc.returncode}: {err.strip()[:300]}")
    rss = 0
    if wrapped is not argv:
        with open(rss_file) as f:
            rss = int(f.read().split()[-1])
        os.unlink(rss_file)
    return elapsed, rss


def spread(korvel, peer):
    ratios = [p / k for k, p in zip(korvel, peer)]
    return statistics.median(ratios), min(ratios), max(ratios)


def discard_sink():
    """An SMTP server on a free loopback port that accepts every command and
    drops the content; serves from a thread until the process ends."""
    import socket
    import threading

    # RemotePort is a signed 16-bit number: a port below 32768.
    listener = socket.socket()
    for port in range(20000 + os.getpid() % 10000, 32768):
        try:
            listener.bind(("127.0.0.1", port))
            break
        except OSError:
            continue
    listener.listen(8)

    def serve(conn):
        with conn:
            conn.sendall(b"220 sink\r\n")
            buffered = b""
            in_data = False
            while True:
                chunk = conn.recv(1 << 20)
                if not chunk:
                    return
                buffered += chunk
                while True:
                    if in_data:
                        end = buffered.find(b"\r\n.\r\n")
                        if end < 0:
                            buffered = buffered[-4:]
                            break
                        buffered = buffered[end + 5:]
                        in_data = False
                        conn.sendall(b"250 dropped\r\n")
                        continue
                    end = buffered.find(b"\r\n")
                    if end < 0:
                        break
                    line, buffered = buffered[:end].upper(), buffered[end + 2:]
                    if line == b"DATA":
                        in_data = True
                        buffered = b"\r\n" + buffered
                        conn.sendall(b"354 go\r\n")
                    elif line == b"QUIT":
                        conn.sendall(b"221 bye\r\n")
                        return
                    else:
                        conn.sendall(b"250 ok\r\n")

    def accept():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


class Bench:
    def __init__(self, send, state, rounds):
        self.send = send
        self.env = load_env(state)
        self.rounds = rounds
        self.host = self.env["KORVEL_SMTP_HOST"]
        self.submit = int(self.env["KORVEL_SMTP_SUBMIT_PORT"])
        self.plain = int(self.env["KORVEL_SMTP_PORT"])
        self.smtps = int(self.env["KORVEL_SMTPS_PORT"])
        self.ca = self.env["KORVEL_TLS_CA_FILE"]
        self.user = self.env["KORVEL_USER1"]
        self.password = self.env["KORVEL_PASS1"]
        self.sender = self.env["KORVEL_ADDR1"]
        self.to = self.env["KORVEL_SINK_ADDR"]
        self.tmp = tempfile.mkdtemp(prefix="korvel-postfix-bench-")
        self.lines = []

    def korvel_env(self, auth=True, ca=None):
        env = dict(os.environ)
        env.update(KORVEL_BENCH_FROM=self.sender, KORVEL_BENCH_TO=self.to)
        if auth:
            env.update(KORVEL_BENCH_USER=self.user, KORVEL_BENCH_PASSWORD=self.password)
        if ca:
            env["KORVEL_BENCH_CA"] = ca
        return env

    def curl_group(self, url, message, auth=True, ca=None):
        group = [url, "--mail-from", self.sender, "--mail-rcpt", self.to, "-T", message, "-s"]
        if auth:
            group += ["--user", f"{self.user}:{self.password}"]
        if ca:
            group += ["--cacert", ca]
        return group

    def report(self, job, label, korvel, peer, unit="s"):
        median, low, high = spread(korvel, peer)
        k, p = statistics.median(korvel), statistics.median(peer)
        line = (f"{job + ': ' + label:72} korvel {k:10.4f} {unit}  peer {p:10.4f} {unit}  "
                f"peer/korvel {median:6.2f} ({low:.2f}-{high:.2f}, {len(korvel)} rounds)")
        print(line, flush=True)
        self.lines.append(f"RATIO|postfix|{job}: {label}|{k:.4f}|{p:.4f}|{median:.3f}|{low:.3f}|"
                          f"{high:.3f}|{len(korvel)}")

    def interleave(self, pairs):
        """pairs: [(name, korvel_fn, peer_fn)]; each fn returns (seconds, rss).
        Runs every pair once a round, Korvel first in even rounds."""
        results = {name: ([], [], [], []) for name, _, _ in pairs}
        for r in range(self.rounds):
            for name, korvel, peer in pairs:
                first, second = (korvel, peer) if r % 2 == 0 else (peer, korvel)
                a = first()
                b = second()
                k, p = (a, b) if r % 2 == 0 else (b, a)
                ks, ps, kr, pr = results[name]
                ks.append(k[0])
                ps.append(p[0])
                kr.append(k[1])
                pr.append(p[1])
        return results

    # ---- jobs -----------------------------------------------------------

    def message_file(self, name, body_bytes):
        body = ""
        while len(body) < body_bytes:
            body += "The quarterly report is attached; figures are in thousands of yen.\r\n"
        path = os.path.join(self.tmp, name)
        with open(path, "w", newline="") as f:
            f.write(body)
        message = os.path.join(self.tmp, name + ".eml")
        with open(message, "w", newline="") as f:
            f.write(f"To: {self.to}\r\nFrom: {self.sender}\r\nSubject: benchmark\r\n\r\n" + body)
        return path, message

    def many(self):
        body, message = self.message_file("many.txt", 4096)
        count = int(os.environ.get("KORVEL_BENCH_MANY", "1000"))
        delayed = int(os.environ.get("KORVEL_BENCH_MANY_DELAYED", "200"))
        delay = os.environ.get("KORVEL_BENCH_DELAY_MS", "10")
        proxy_port = self.submit + 1000 + os.getpid() % 1000
        proxy = subprocess.Popen([sys.executable, os.path.join(HERE, "delay_proxy.py"),
                                  str(proxy_port), str(self.submit), delay],
                                 stdout=subprocess.PIPE, text=True)
        try:
            proxy.stdout.readline()

            def korvel(port, n):
                return lambda: run([self.send, self.host, str(port), "many", str(n), body],
                                   self.korvel_env())

            def curl(port, n):
                url = f"smtp://{self.host}:{port}"
                argv = ["curl"]
                for i in range(n):
                    if i:
                        argv.append("--next")
                    argv += self.curl_group(url, message)
                return lambda: run(argv)

            results = self.interleave([
                ("bare", korvel(self.submit, count), curl(self.submit, count)),
                ("delayed", korvel(proxy_port, delayed), curl(proxy_port, delayed)),
            ])
        finally:
            proxy.kill()
            proxy.wait()
        ks, ps, _, _ = results["bare"]
        self.report("many, bare loopback", f"{count} x 4 KB in one session vs curl --next", ks, ps)
        ks, ps, _, _ = results["delayed"]
        self.report(f"many, delayed {delay} ms each way",
                    f"{delayed} x 4 KB in one session vs curl --next", ks, ps)

    def attachment(self, name, size):
        path = os.path.join(self.tmp, name)
        if not os.path.exists(path):
            with open(path, "wb") as f:
                remaining = size
                while remaining:
                    chunk = os.urandom(min(remaining, 1 << 20))
                    f.write(chunk)
                    remaining -= len(chunk)
        return path

    def attach(self):
        data = self.attachment("attach.bin", 20 << 20)
        message = os.path.join(self.tmp, "attach.eml")
        outer = MIMEMultipart()
        outer["To"], outer["From"], outer["Subject"] = self.to, self.sender, "benchmark"
        outer.attach(MIMEText("The file is attached.\r\n"))
        with open(data, "rb") as f:
            part = MIMEApplication(f.read(), Name="attach.bin")
        outer.attach(part)
        with open(message, "wb") as f:
            f.write(outer.as_bytes().replace(b"\n", b"\r\n"))

        def korvel(port, ca=None):
            return lambda: run([self.send, self.host, str(port), "attach", data],
                               self.korvel_env(auth=port == self.submit, ca=ca))

        def curl(url, auth, ca=None):
            return lambda: run(["curl"] + self.curl_group(url, message, auth, ca))

        results = self.interleave([
            ("plain", korvel(self.submit), curl(f"smtp://{self.host}:{self.submit}", True)),
            ("tls", korvel(self.smtps, self.ca),
             curl(f"smtps://{self.host}:{self.smtps}", False, self.ca)),
        ])
        for name, label in (("plain", "20 MiB attachment vs curl -T"),
                            ("tls", "20 MiB attachment over SMTPS vs curl -T")):
            ks, ps, kr, pr = results[name]
            self.report("attach", label, ks, ps)
            self.report("attach", label + ", peak RSS", [float(x) for x in kr],
                        [float(x) for x in pr], "KiB")

    def rss(self):
        # Postfix takes at most 100 MB a message: this job sends to a sink that
        # reads and drops everything.
        small = self.attachment("small.bin", 2 << 20)
        large = self.attachment("large.bin", 200 << 20)
        port = discard_sink()
        smalls, larges = [], []
        for _ in range(self.rounds):
            smalls.append(run([self.send, "127.0.0.1", str(port), "attach", small],
                              self.korvel_env(auth=False))[1])
            larges.append(run([self.send, "127.0.0.1", str(port), "attach", large],
                              self.korvel_env(auth=False))[1])
        growth = [(l - s) / 1024 for s, l in zip(smalls, larges)]
        print(f"rss      peak RSS 2 MiB {statistics.median(smalls) / 1024:.1f} MiB, 200 MiB "
              f"{statistics.median(larges) / 1024:.1f} MiB: growth {statistics.median(growth):.1f} "
              f"MiB ({min(growth):.1f}-{max(growth):.1f}, target within 8)", flush=True)

    def noop(self):
        times = 20

        def korvel():
            total = 0.0
            for _ in range(times):
                total += run([self.send, self.host, str(self.plain), "noop"],
                             self.korvel_env(auth=False))[0]
            return total, 0

        def curl():
            total = 0.0
            for _ in range(times):
                total += run(["curl", "-s", "-X", "NOOP", f"smtp://{self.host}:{self.plain}"])[0]
            return total, 0

        ks, ps, _, _ = self.interleave([("noop", korvel, curl)])["noop"]
        self.report("noop", f"connect, NOOP, QUIT x {times} vs curl -X NOOP", ks, ps)

    def threads(self):
        """T sessions at once (the sender pinned to one half of the cores) against
        a sink process pinned to the other half, beside one session."""
        body, _ = self.message_file("threads.txt", 4096)
        count = int(os.environ.get("KORVEL_BENCH_THREAD_MESSAGES", "100"))
        cores = os.cpu_count() or 2
        n = max(1, cores // 2)
        sink_binary = os.path.join(os.path.dirname(self.send), "bench_postfix_sink")
        sink = subprocess.Popen(["taskset", "-c", f"{n}-{cores - 1}", sink_binary],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            port = sink.stdout.readline().strip()
            pin = ["taskset", "-c", f"0-{n - 1}"]

            def job(threads):
                return pin + [self.send, "127.0.0.1", port, "threads", str(threads), str(count),
                              body]

            ones, manys = [], []
            for _ in range(self.rounds):
                ones.append(run(job(1), self.korvel_env())[0])
                manys.append(run(job(n), self.korvel_env())[0])
        finally:
            sink.stdin.close()
            sink.wait()
        scaling = [o * n / m / n for o, m in zip(ones, manys)]
        print(f"threads  {n} sessions x {count} messages at once (pinned to {n} cores, the sink "
              f"to the others): throughput {statistics.median(scaling):.2f} x {n} x one "
              f"session's ({min(scaling):.2f}-{max(scaling):.2f}; target 0.8; one session "
              f"{statistics.median(ones):.4f} s, {n} at once {statistics.median(manys):.4f} s)",
              flush=True)


def main():
    send, state = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    bench = Bench(send, state, rounds)
    only = os.environ.get("KORVEL_BENCH_POSTFIX_JOBS", "many attach rss noop threads").split()
    print(f"date {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, {os.cpu_count()} cores, "
          f"{rounds} rounds", flush=True)
    for job in only:
        before = loadavg()
        getattr(bench, job)()
        print(f"load during {job}: before {before}, after {loadavg()}", flush=True)
    for line in bench.lines:
        print(line)
    subprocess.run(["rm", "-rf", bench.tmp], check=False)


if __name__ == "__main__":
    main()
