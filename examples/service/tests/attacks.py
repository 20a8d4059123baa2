#!/usr/bin/env python3
"""orders-service as a hostile client meets it, on loopback only.

    attacks.py SERVICE

Starts SERVICE (the orders-service binary) on free 127.0.0.1 ports and runs
each attack against it: requests that would cost memory without bound,
clients that hold connections, requests that try to desync the parser,
ranges, odd methods and codings, and JSON bodies that are not JSON. Each
answer is checked, then the process's resident memory, its open descriptors
and how soon it stops on SIGTERM. Then the measured runs, each beside its
control on a service with the default threads: small requests beside heads
that announce bodies and send none, beside 64 connections posting bodies at
the limit (the load made by wrk), and fresh clients beside 1100 silent
connections. Every loop is bounded in count and time. Prints one line per
attack, the measured figures, and exits 1 if any check failed.
"""

import atexit
import concurrent.futures
import gzip
import os
import selectors
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import weakref

SERVICE = sys.argv[1]
MIB = 1 << 20
MAX_BODY = 4 * MIB
failures = []
# What a connection received past the reply read last.
leftovers = weakref.WeakKeyDictionary()


def check(condition, what):
    if not condition:
        failures.append(what)
        print("  FAILED: " + what, flush=True)
    return condition


class Service:
    """One orders-service process; stopped with SIGKILL if a check fails."""

    def __init__(self, *args):
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            [SERVICE, *args, "0"], stdout=subprocess.PIPE, stderr=self.log)
        # Whatever ends the script, the service ends with it.
        atexit.register(self.kill)
        line = self.process.stdout.readline().decode()
        prefix = "listening on 127.0.0.1:"
        if not line.startswith(prefix):
            raise SystemExit("the service did not start: " + line)
        self.port = int(line[len(prefix):])

    def status(self, field):
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) * 1024
        return 0

    def descriptors(self):
        return len(os.listdir("/proc/%d/fd" % self.process.pid))

    def threads(self):
        return len(os.listdir("/proc/%d/task" % self.process.pid))

    def stop(self):
        """SIGTERM; the exit status and the seconds it took (None: killed)."""
        start = time.monotonic()
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None, time.monotonic() - start
        return status, time.monotonic() - start

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def log_text(self):
        self.log.seek(0)
        return self.log.read().decode("utf-8", "replace")


def connect(port, timeout=10.0):
    sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return sock


def read_reply(sock, limit=5.0):
    """One reply (head and Content-Length body) as (status, headers, body);
    status 0 when none came whole within `limit` seconds."""
    sock.settimeout(limit)
    data = leftovers.pop(sock, b"")
    deadline = time.monotonic() + limit
    try:
        while b"\r\n\r\n" not in data and time.monotonic() < deadline:
            piece = sock.recv(65536)
            if not piece:
                break
            data += piece
        if b"\r\n\r\n" not in data:
            return 0, {}, b""
        head, rest = data.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        size = int(headers.get("content-length", "0"))
        while len(rest) < size and time.monotonic() < deadline:
            piece = sock.recv(65536)
            if not piece:
                break
            rest += piece
        leftovers[sock] = rest[size:]
        return int(lines[0].split()[1]), headers, rest[:size]
    except (socket.timeout, ConnectionError):
        return 0, {}, b""


def closed_within(sock, seconds):
    """True if the peer ends the connection within `seconds`, whatever it
    sends first."""
    deadline = time.monotonic() + seconds
    try:
        while time.monotonic() < deadline:
            sock.settimeout(max(deadline - time.monotonic(), 0.01))
            if not sock.recv(65536):
                return True
    except socket.timeout:
        return False
    except ConnectionError:
        return True
    return False


def send_all(sock, data):
    try:
        sock.sendall(data)
        return True
    except (ConnectionError, socket.timeout):
        return False


def exchange(port, request, limit=5.0):
    with connect(port) as sock:
        send_all(sock, request)
        return read_reply(sock, limit)


def post(body, headers=b""):
    return (b"POST /orders/search HTTP/1.1\r\nHost: h\r\n"
            b"Content-Type: application/json\r\nContent-Length: " +
            str(len(body)).encode() + b"\r\n" + headers + b"\r\n" + body)


GOOD_QUERY = b"GET /orders?api_key=k HTTP/1.1\r\nHost: h\r\n\r\n"


def answers_promptly(port, within=1.0):
    start = time.monotonic()
    status, _, _ = exchange(port, GOOD_QUERY, within)
    return status == 200 and time.monotonic() - start < within


def attack(name):
    def run(function):
        start = time.monotonic()
        before = len(failures)
        function()
        verdict = "ok" if len(failures) == before else "FAILED"
        print("attack %-58s %s in %.1f s" % (name, verdict,
                                             time.monotonic() - start),
              flush=True)
        return function
    return run


# Short deadlines, so that the attacks on them take seconds: the defaults'
# own are checked on a second service further down.
FAST = ["--threads", "4", "--deadline", "silent=1500", "--deadline", "head=1500",
        "--deadline", "body=3000", "--deadline", "grace=1000",
        "--deadline", "idle=1000"]
service = Service(*FAST)
port = service.port
# Each thread's context opens its descriptors with its first connection.
for _ in range(8):
    exchange(port, GOOD_QUERY)
time.sleep(0.2)
baseline_fds = service.descriptors()

# The defaults, on a service of their own: a connection that sends nothing
# is still open after 9 s and closed by 11 s. Runs beside everything else.
default_service = Service()
silent_result = {}


def watch_silent():
    with connect(default_service.port, timeout=15) as sock:
        start = time.monotonic()
        closed_early = closed_within(sock, 9.0)
        closed = closed_early or closed_within(sock, 2.5)
        silent_result["early"] = closed_early
        silent_result["closed"] = closed
        silent_result["after"] = time.monotonic() - start


silent_watch = threading.Thread(target=watch_silent)
silent_watch.start()


@attack("gzip bodies: 30 x 4 KB inflating to 4 MiB each -> 415")
def _():
    body = gzip.compress(b"[" + b"1," * (MAX_BODY // 2 - 1) + b"1]")
    check(len(body) < 16 * 1024, "the gzip body is small")
    for _ in range(30):
        status, headers, _ = exchange(
            port, post(body, b"Content-Encoding: gzip\r\n"), 2.0)
        if not check(status == 415 and headers.get("connection") == "close",
                     "a gzip body gets 415 and the connection ends"):
            break


@attack("40 plain 4 MiB bodies of [1,1,...] -> 400, too many values")
def _():
    body = b"[1" + b",1" * ((MAX_BODY - 4) // 2) + b" ]"
    check(len(body) == MAX_BODY, "the body is at the limit")

    def one(_):
        return exchange(port, post(body), 20.0)[0]

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        statuses = list(pool.map(one, range(40)))
    check(statuses == [400] * 40, "every 4 MiB array is refused: %s" %
          sorted(set(statuses)))


@attack("a 200 MiB header block on one connection -> 431 at 8 KiB")
def _():
    with connect(port) as sock:
        send_all(sock, b"GET /orders HTTP/1.1\r\nHost: h\r\n")
        sent = 0
        line = b"X-Pad: " + b"p" * 1000 + b"\r\n"
        block = line * 64
        sock.settimeout(2.0)
        while sent < 200 * MIB:
            if not send_all(sock, block):
                break
            sent += len(block)
        status, headers, _ = read_reply(sock, 2.0)
        check(status == 431, "a huge header block gets 431 (got %d)" % status)
        check(sent < 8 * MIB, "the service stopped taking the block after "
              "%d bytes" % sent)


@attack("128 connections dribbling a header byte -> closed, others served")
def _():
    head = b"GET /orders?api_key=k HTTP/1.1\r\nHost: h\r\nX-Slow: "
    socks = [connect(port) for _ in range(128)]
    start = time.monotonic()
    served = 0
    for i in range(12):
        for sock in socks:
            send_all(sock, head[i:i + 1] if i < len(head) else b"x")
        served += answers_promptly(port)
        time.sleep(0.25)
    check(served == 12, "requests beside the dribblers are answered "
          "(%d of 12)" % served)
    left = 3.0 - (time.monotonic() - start)
    ended = sum(closed_within(sock, max(left, 0.1)) for sock in socks)
    check(ended == 128, "every dribbler is closed by its head deadline "
          "(%d of 128)" % ended)
    for sock in socks:
        sock.close()


def closed_among(socks, seconds):
    """The sockets of `socks` whose peer has ended the connection within
    `seconds`, waiting on all of them at once."""
    ended = set()
    with selectors.DefaultSelector() as selector:
        for sock in socks:
            selector.register(sock, selectors.EVENT_READ)
        deadline = time.monotonic() + seconds
        # Each round takes at least one socket off: at most len(socks) rounds.
        while len(ended) < len(socks) and time.monotonic() < deadline:
            for key, _ in selector.select(max(deadline - time.monotonic(), 0)):
                try:
                    data = key.fileobj.recv(65536)
                except OSError:
                    data = b""
                if not data:
                    ended.add(key.fileobj)
                    selector.unregister(key.fileobj)
    return ended


@attack("1100 connections that send nothing -> the oldest make room")
def _():
    # The fast service takes the default --max-connections.
    socks = [connect(port) for _ in range(1000)]
    check(answers_promptly(port), "a request beside 1000 silent connections "
          "is answered")
    extra = []
    for _ in range(100):
        extra.append(connect(port))
        time.sleep(0.001)  # so that each is newer than the last
    # Past 1024, each newcomer closes the longest silent: of the first 1000.
    evicted = closed_among(socks, 0.5)
    survivors = closed_among(extra, 0.2)
    check(len(evicted) >= 70, "past 1024 the longest silent connections are "
          "closed at once (%d of the first 1000)" % len(evicted))
    check(not survivors, "the newcomers are kept (%d of 100 closed)" %
          len(survivors))
    rest = [sock for sock in socks if sock not in evicted] + extra
    ended = closed_among(rest, 3.0)
    check(len(ended) == len(rest), "silent connections are closed by their "
          "deadline (%d of %d)" % (len(ended), len(rest)))
    for sock in socks + extra:
        sock.close()
    check(answers_promptly(port), "the service answers afterwards")


@attack("Content-Length: 1000000 sent a byte at a time -> closed")
def _():
    with connect(port) as sock:
        send_all(sock, b"POST /orders/search HTTP/1.1\r\nHost: h\r\n"
                 b"Content-Length: 1000000\r\n\r\n")
        start = time.monotonic()
        closed = False
        while time.monotonic() - start < 5.0 and not closed:
            if not send_all(sock, b"["):
                closed = True
                break
            closed = closed_within(sock, 0.3)
        check(closed and time.monotonic() - start < 3.5,
              "a body below the minimum rate is cut off (after %.1f s)" %
              (time.monotonic() - start))


@attack("64 heads announcing 4 MiB bodies, half sending a byte -> bounded")
def _():
    before = service.status("VmRSS")
    socks = [connect(port) for _ in range(64)]
    for i, sock in enumerate(socks):
        send_all(sock, b"POST /orders/search HTTP/1.1\r\nHost: h\r\n"
                 b"Content-Length: 4194304\r\n\r\n" + (b"[" if i % 2 else b""))
    time.sleep(0.5)
    grown = service.status("VmRSS") - before
    check(grown < 64 * MIB, "announced bodies hold no memory they have not "
          "been sent (grew %.1f MiB)" % (grown / MIB))
    check(answers_promptly(port), "a GET is answered meanwhile")
    status, _, _ = exchange(port, post(b'{"api_key":"k","customer_id":7}'),
                            1.0)
    check(status == 200, "a small POST is answered meanwhile (got %d)" % status)
    # Each is cut off by its rate, or, still waiting for body memory, gets
    # 503 at the body's deadline.
    for sock in socks:
        status = read_reply(sock, 4.0)[0]
        check(status in (0, 503) and closed_within(sock, 1.0),
              "an announced body never sent ends its connection (got %d)" %
              status)
        sock.close()


@attack("FOO, two headers, a smuggled GET in pieces -> one 400")
def _():
    for pieces in ([b"FOO /orders HTTP/1.1\r\n", b"Host: h\r\n", b"X-A: 1\r\n",
                    b"GET /orders?api_key=SMUGGLED HTTP/1.1\r\n",
                    b"Host: h\r\n\r\n"],
                   [b"FOO /orders HTTP/1.1\r\nHost: h\r\nContent-Length: 45\r\n",
                    b"\r\nGET /orders?api_key=SMUGGLED HTTP/1.1\r\n",
                    b"Host: h\r\n\r\n"]):
        with connect(port) as sock:
            for piece in pieces:
                send_all(sock, piece)
                time.sleep(0.05)
            status, headers, _ = read_reply(sock, 2.0)
            check(status in (400, 405) and headers.get("connection") == "close",
                  "the first request is refused and ends the connection "
                  "(got %d)" % status)
            rest = leftovers.pop(sock, b"")
            check(closed_within(sock, 2.0) and b"HTTP/" not in rest,
                  "nothing after it is answered")


@attack("two requests in one write; a half-closed client -> every reply")
def _():
    with connect(port) as sock:
        send_all(sock, GOOD_QUERY + GOOD_QUERY.replace(b"api_key=k", b"x=1"))
        statuses = [read_reply(sock, 1.0)[0], read_reply(sock, 1.0)[0]]
        check(statuses == [200, 400], "both pipelined requests are answered "
              "at once, in order: %s" % statuses)
    with connect(port) as sock:
        send_all(sock, GOOD_QUERY)
        sock.shutdown(socket.SHUT_WR)
        check(read_reply(sock, 1.0)[0] == 200, "a half-closed client gets "
              "its reply")


@attack("Range: bytes=0-9, and 2700 ranges -> whole replies")
def _():
    status, headers, body = exchange(
        port, GOOD_QUERY.replace(b"\r\n\r\n", b"\r\nRange: bytes=0-9\r\n\r\n"))
    check(status == 200 and body.startswith(b"{") and body.endswith(b"}"),
          "a ranged 200 is whole")
    status, headers, body = exchange(
        port, b"GET /orders HTTP/1.1\r\nHost: h\r\nRange: bytes=0-9\r\n\r\n")
    check(status == 400 and body.endswith(b"}"), "a ranged 400 is whole")
    ranges = b",".join(b"%d-%d" % (i, i) for i in range(0, 5400, 2))
    status, headers, body = exchange(
        port, b"GET /orders?api_key=k HTTP/1.1\r\nHost: h\r\nRange: bytes=" +
        ranges + b"\r\n\r\n")
    check(status in (200, 431) and len(body) < 1024 and
          "multipart" not in headers.get("content-type", ""),
          "2700 ranges get no multipart reply (got %d)" % status)


@attack("DELETE, POST /orders, OPTIONS; Expect; Transfer-Encoding")
def _():
    for method, target, allow in ((b"DELETE", b"/orders", "GET"),
                                  (b"POST", b"/orders", "GET"),
                                  (b"OPTIONS", b"/orders", "GET"),
                                  (b"OPTIONS", b"/orders/search", "POST"),
                                  (b"PUT", b"/orders/search", "POST")):
        status, headers, _ = exchange(
            port, method + b" " + target + b" HTTP/1.1\r\nHost: h\r\n\r\n")
        check(status == 405 and headers.get("allow") == allow,
              "%s %s gets 405 with Allow: %s" % (method.decode(),
                                                 target.decode(), allow))
    for request, expected in (
            (b"POST /orders/search HTTP/1.1\r\nHost: h\r\nExpect: 100-continue"
             b"\r\nContent-Length: 99999999\r\n\r\n", 413),
            (b"POST /orders/search HTTP/1.1\r\nHost: h\r\nExpect: 100-continue"
             b"\r\n\r\n", 411)):
        status, headers, body = exchange(port, request, 1.0)
        check(status == expected and
              headers.get("content-length") == str(len(body)),
              "a refusal of Expect: 100-continue has a Content-Length")
    for coding in (b"identity", b"gzip", b"gzip, chunked"):
        start = time.monotonic()
        status, headers, _ = exchange(
            port, b"POST /orders/search HTTP/1.1\r\nHost: h\r\n"
            b"Transfer-Encoding: " + coding + b"\r\n\r\n", 1.0)
        check(status == 501 and time.monotonic() - start < 0.5,
              "Transfer-Encoding %s gets 501 at once" % coding.decode())


@attack("heads read strictly: codings, Host, absolute form, chunk sizes")
def _():
    body = b'{"api_key":"k","email":"a@b"}'
    framed = (b"POST /orders/search HTTP/1.1\r\nHost: h\r\n"
              b"Content-Type: application/json\r\nContent-Length: " +
              str(len(body)).encode() + b"\r\n")
    cases = (
        ("two Content-Encoding fields, identity then gzip",
         framed + b"Content-Encoding: identity\r\nContent-Encoding: gzip"
         b"\r\n\r\n" + body, 415, False),
        ("no Host", b"GET /orders?api_key=k HTTP/1.1\r\n\r\n", 400, True),
        ("two Host fields",
         b"GET /orders?api_key=k HTTP/1.1\r\nHost: h\r\nHost: i\r\n\r\n",
         400, True),
        ("an absolute-form target",
         b"GET http://h/orders?api_key=k HTTP/1.1\r\nHost: h\r\n\r\n",
         200, False),
        ("a chunk size 0x10",
         b"POST /orders/search HTTP/1.1\r\nHost: h\r\n"
         b"Content-Type: application/json\r\nTransfer-Encoding: chunked"
         b"\r\n\r\n0x10\r\n" + body[:16] + b"\r\n0\r\n\r\n", 400, True),
    )
    for what, request, expected, closes in cases:
        start = time.monotonic()
        with connect(port) as sock:
            send_all(sock, request)
            status, headers, _ = read_reply(sock, 2.0)
            seconds = time.monotonic() - start
            closed = headers.get("connection") == "close" and \
                closed_within(sock, 1.0)
        check(status == expected and seconds < 1.0,
              "%s gets %d at once (got %d in %.2f s)" %
              (what, expected, status, seconds))
        if closes:
            check(closed, "%s closes the connection" % what)


@attack("JSON that is not JSON: -, +5, 01, 1., comments, NUL, controls")
def _():
    for body in (b'{"api_key":"k","limit":-}', b'{"api_key":"k","limit":+5}',
                 b'{"api_key":"k","limit":01}', b'{"api_key":"k","limit":1.}',
                 b'{"api_key":"k", /* c */ "email":"a"}',
                 b'{"api_key":"k","email":"a"}\x00garbage',
                 b'{"api_key":"k","email":"a\tb"}',
                 b'{"api_key":"k","email":"a\x01b"}'):
        status, _, reply = exchange(port, post(body))
        check(status == 400 and b"errors" not in reply,
              "%r gets a 400 of the service's own (got %d)" % (body, status))


time.sleep(1.5)  # the lingering closes end
rss = service.status("VmRSS")
fds = service.descriptors()
threads = service.threads()
print("after the attacks: RSS %.1f MiB, peak %.1f MiB, %d descriptors "
      "(%d at the start), %d threads" %
      (rss / MIB, service.status("VmHWM") / MIB, fds, baseline_fds, threads))
check(rss < 160 * MIB, "RSS after the attacks is under 160 MiB")
# The pool size times a small multiple of --max-body: a parse of a body at
# the limit takes a dozen times its size for a moment.
check(service.status("VmHWM") < 4 * 20 * MAX_BODY,
      "peak RSS under 20 bodies at the limit a thread")
check(fds <= baseline_fds, "every connection's descriptor is closed")
# The pool of 4, the 2 that parse large bodies, and the main thread.
check(threads <= 4 + 2 + 1, "no threads beyond the pools and the main one")


@attack("SIGTERM beside dribbling, idle and silent clients -> exit 0 < 5 s")
def _():
    stopping = Service(*FAST[:2])  # the default deadlines
    socks = [connect(stopping.port) for _ in range(3)]
    send_all(socks[0], b"GET /orders HTTP/1.1\r\nHost:")
    send_all(socks[1], b"POST /orders/search HTTP/1.1\r\nHost: h\r\n"
             b"Content-Length: 1000\r\n\r\n[1,")
    send_all(socks[2], GOOD_QUERY)
    read_reply(socks[2], 1.0)
    status, seconds = stopping.stop()
    check(status == 0 and seconds < 5.0,
          "exit %s after %.1f s" % (status, seconds))
    for sock in socks:
        sock.close()


@attack("peak memory: 64 connections each sending a body at the limit")
def _():
    bodies = Service("--threads", "4")
    start = b'{"api_key": "k", "customer_id": 1, "note": "'
    body = start + b"n" * (MAX_BODY - len(start) - 2) + b'"}'
    check(len(body) == MAX_BODY, "the body is at the limit")

    def one(_):
        return exchange(bodies.port, post(body), 30.0)[0]

    with concurrent.futures.ThreadPoolExecutor(64) as pool:
        statuses = list(pool.map(one, range(128)))
    peak = bodies.status("VmHWM")
    print("  peak RSS %.1f MiB for 128 bodies of 4 MiB on 64 connections, "
          "4 threads" % (peak / MIB), flush=True)
    # The rule set names no "note", so each is read, parsed and refused with
    # unknown_key: what counts here is the memory it took.
    check(statuses == [400] * 128, "every body at the limit is read and "
          "judged: %s" % sorted(set(statuses)))
    # The pool size times a small multiple of --max-body.
    check(peak < 4 * 20 * MAX_BODY, "peak RSS under 20 bodies a thread")
    bodies.stop()


# The measured runs: each figure beside its control, the same load on the
# same service without the attack. They run on services of their own, with
# the default threads and deadlines. wrk makes the load: a client in this
# interpreter could not send requests as fast as the service answers them,
# and would measure itself.
SMALL_BODY = b'{"api_key":"k","customer_id":7}'
GET_TARGET = "/orders?api_key=k"


def seconds_of(text):
    """wrk's "123.00us", "1.20ms", "2.00s" or "1.00m" in seconds."""
    for unit, scale in (("us", 1e-6), ("ms", 1e-3), ("m", 60.0), ("s", 1.0)):
        if text.endswith(unit):
            return float(text[:-len(unit)]) * scale
    return float(text)


def wrk(port, target, body, seconds, connections):
    """wrk's run of `seconds` against `target` (a POST of `body` when there
    is one), kept-alive connections from 2 threads; its rate, p50, p99, max
    in seconds, and how many replies were not 2xx or failed."""
    with tempfile.NamedTemporaryFile("w", suffix=".lua") as script:
        if body is not None:
            script.write('wrk.method = "POST"\nwrk.body = "%s"\n'
                         'wrk.headers["Content-Type"] = "application/json"\n'
                         % body.decode().replace('"', '\\"'))
        script.flush()
        run = subprocess.run(
            ["wrk", "-t2", "-c%d" % connections, "-d%ds" % seconds,
             "--latency", "--timeout", "5s", "-s", script.name,
             "http://127.0.0.1:%d%s" % (port, target)],
            stdout=subprocess.PIPE, timeout=seconds + 30)
    out = run.stdout.decode()
    figures = {"rate": 0.0, "p50": 0.0, "p99": 0.0, "max": 0.0, "bad": 0,
               "requests": 0}
    for line in out.splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == "Requests/sec:":
            figures["rate"] = float(words[1])
        elif words[0] == "Latency" and len(words) >= 4:
            figures["max"] = seconds_of(words[3])
        elif words[0] in ("50%", "99%"):
            figures["p" + words[0][:-1]] = seconds_of(words[1])
        elif line.strip().startswith("Non-2xx"):
            figures["bad"] += int(words[-1])
        elif words[0] == "Socket" and "errors:" in words:
            figures["bad"] += sum(int(word.strip(",")) for word in words[2:]
                                  if word.strip(",").isdigit())
        elif len(words) > 2 and words[1] == "requests" and words[2] == "in":
            figures["requests"] = int(words[0])
    return figures


def report(name, figures):
    print("  %-32s %9.0f requests/s, p50 %7.2f ms, p99 %7.2f ms, "
          "max %7.1f ms, %d of %d not 200" %
          (name, figures["rate"], figures["p50"] * 1000,
           figures["p99"] * 1000, figures["max"] * 1000, figures["bad"],
           figures["requests"]), flush=True)


@attack("starved bodies: 10 heads/s announcing 4 MiB, then nothing")
def _():
    starved = Service()
    alone = wrk(starved.port, "/orders/search", SMALL_BODY, 2, 4)
    report("small POSTs, alone", alone)
    stop = threading.Event()
    held = []

    def heads():
        # 10 a second for at most 10 s: at most 100 connections, each closed
        # by the service at its body's grace (5 s), having sent nothing.
        for _ in range(100):
            if stop.wait(0.1):
                break
            sock = connect(starved.port)
            send_all(sock, b"POST /orders/search HTTP/1.1\r\nHost: h\r\n"
                     b"Content-Length: 4194304\r\n\r\n")
            held.append(sock)

    attacker = threading.Thread(target=heads)
    attacker.start()
    # Past the grace, so that the heads are at their most (about 50 open).
    time.sleep(5.5)
    beside = wrk(starved.port, "/orders/search", SMALL_BODY, 3, 4)
    stop.set()
    attacker.join(15)
    report("small POSTs, beside the heads", beside)
    print("  %d heads sent, 10 a second" % len(held), flush=True)
    check(beside["requests"] > 0 and beside["bad"] == 0,
          "every small POST beside the starved heads gets 200")
    check(beside["p99"] <= 0.050, "small POSTs keep p99 <= 50 ms beside the "
          "starved heads")
    for sock in held:
        sock.close()
    starved.stop()


LOADER = r"""
import socket, sys, threading, time
port, seconds, connections = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
# 4 MiB of a real body: 66,000 strings under an unknown key, parsed whole
# and then refused.
element = b'"' + b"n" * 60 + b'",'
body = b'{"api_key":"k","customer_id":1,"note":[' + element * 66000
body = body[:-1] + b"]}"
body = body[:-2] + b" " * (4194304 - len(body)) + body[-2:]
request = (b"POST /orders/search HTTP/1.1\r\nHost: h\r\nContent-Length: " +
           str(len(body)).encode() + b"\r\n\r\n" + body)
deadline = time.monotonic() + seconds
done = [0]
def run():
    # Bounded by the deadline and by 1000 bodies a connection.
    for _ in range(1000):
        if time.monotonic() >= deadline:
            return
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=20) as s:
                s.sendall(request)
                data = b""
                # The reply's head: a few hundred bytes, within the timeout.
                while b"\r\n\r\n" not in data:
                    piece = s.recv(65536)
                    if not piece:
                        break
                    data += piece
                done[0] += 1
        except OSError:
            pass
threads = [threading.Thread(target=run) for _ in range(connections)]
for t in threads: t.start()
for t in threads: t.join(seconds + 30)
print(done[0], flush=True)
"""


@attack("64 connections posting 4 MiB bodies beside small requests")
def _():
    loaded = Service()
    post_alone = wrk(loaded.port, "/orders/search", SMALL_BODY, 2, 16)
    report("small POSTs, 16 clients, alone", post_alone)
    get_alone = wrk(loaded.port, GET_TARGET, None, 2, 16)
    report("GETs, 16 clients, alone", get_alone)
    loader = subprocess.Popen(
        [sys.executable, "-c", LOADER, str(loaded.port), "9", "64"],
        stdout=subprocess.PIPE)
    try:
        time.sleep(1.5)  # every loader connection sending
        for name, target, body, alone in (
                ("small POSTs", "/orders/search", SMALL_BODY, post_alone),
                ("GETs", GET_TARGET, None, get_alone)):
            beside = wrk(loaded.port, target, body, 3, 16)
            report("%s, 16 clients, loaded" % name, beside)
            check(beside["requests"] > 0 and beside["bad"] == 0,
                  "%s beside the large bodies get 200" % name)
            check(beside["rate"] >= 0.25 * alone["rate"],
                  "%s keep >= 25%% of their rate beside the large bodies "
                  "(%.0f%%)" % (name, 100 * beside["rate"] /
                                max(alone["rate"], 1)))
            check(beside["p99"] <= 0.050, "%s keep p99 <= 50 ms beside the "
                  "large bodies" % name)
        out, _ = loader.communicate(timeout=60)
        print("  %s bodies of 4 MiB answered meanwhile, on 64 connections; "
              "peak RSS %.1f MiB, %d threads" %
              (out.decode().strip(), loaded.status("VmHWM") / MIB,
               loaded.threads()), flush=True)
    finally:
        if loader.poll() is None:
            loader.kill()
            loader.wait()
    # Its pool has a thread a CPU by default.
    pool = min(os.cpu_count() or 1, 1024)
    check(loaded.status("VmHWM") < pool * 20 * MAX_BODY,
          "peak RSS under 20 bodies at the limit a thread")
    loaded.stop()


@attack("1100 silent connections held open, then 50 fresh clients")
def _():
    crowded = Service()
    selector = selectors.DefaultSelector()
    opened = [0]

    def open_one():
        sock = connect(crowded.port)
        selector.register(sock, selectors.EVENT_READ)
        opened[0] += 1

    for _ in range(1100):
        open_one()
    stop = threading.Event()

    def reopen():
        # Whatever the service closes is opened again, at most 200000 times
        # and for as long as the fresh clients take.
        while not stop.is_set() and opened[0] < 1100 + 200000:
            for key, _ in selector.select(0.01):
                try:
                    data = key.fileobj.recv(4096)
                except OSError:
                    data = b""
                if not data:
                    selector.unregister(key.fileobj)
                    key.fileobj.close()
                    try:
                        open_one()
                    except OSError:
                        pass

    holder = threading.Thread(target=reopen)
    holder.start()
    time.sleep(0.5)
    served = 0
    slowest = 0.0
    # 50 clients, each given 1 s: at most 50 s.
    for _ in range(50):
        start = time.monotonic()
        try:
            status, _, _ = exchange(crowded.port, GOOD_QUERY, 1.0)
        except OSError:
            status = 0
        took = time.monotonic() - start
        if status == 200 and took <= 1.0:
            served += 1
            slowest = max(slowest, took)
        time.sleep(0.02)
    stop.set()
    holder.join(15)
    print("  %d of 50 fresh clients served within 1 s (slowest %.1f ms); "
          "%d silent connections opened in all" %
          (served, slowest * 1000, opened[0]), flush=True)
    check(served >= 48, "at least 48 of 50 fresh clients are served within "
          "1 s beside 1100 silent connections")
    for key in list(selector.get_map().values()):
        key.fileobj.close()
    selector.close()
    crowded.stop()


silent_watch.join(timeout=15)
check(silent_result.get("early") is False and silent_result.get("closed"),
      "by default a silent connection is closed after 10 s (after %.1f s)" %
      silent_result.get("after", -1))
print("attack %-58s %s" % ("default deadline for a silent connection",
                           "ok" if silent_result.get("closed") and
                           silent_result.get("early") is False else "FAILED"))
status, seconds = service.stop()
check(status == 0 and seconds < 5.0, "the attacked service exits 0 at once")
default_service.stop()
if failures:
    sys.stdout.write("-- the attacked service's log:\n" + service.log_text()[-4000:])
print("%d checks failed" % len(failures))
sys.exit(1 if failures else 0)
