#!/usr/bin/env python3
"""A load-replay IRC server for side-by-side client measurements.
One client at a time. After registration the client is put into #big (unsolicited JOIN), then phases are
played; each ends with 'PING :phase-N' and is timed to the client's PONG.
Phases: names (N names in 353 lines), msgs (M PRIVMSGs from members), split (Q QUITs), rejoin (Q JOINs).
CPU per phase and memory are summed over every process tagged --tag (see procstat.py).
Prints one JSON line {"registered": time, ...} when the client has registered, and one line of results when
the client has answered the last phase.
--wait-go: after the JOIN, waits for a line on standard input before the first phase.
--hold: after the results, keeps the connection open (answering PINGs) until standard input closes."""
import argparse, json, os, random, select, socket, sys, threading, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import procstat


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--names", type=int, default=10000)
    ap.add_argument("--msgs", type=int, default=100000)
    ap.add_argument("--split", type=int, default=5000)
    ap.add_argument("--timeout", type=float, default=300)
    ap.add_argument("--tag", default=None, help="the clients' processes to sample CPU and memory from")
    ap.add_argument("--wait-go", action="store_true")
    ap.add_argument("--hold", action="store_true")
    a = ap.parse_args()
    srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", a.port)); srv.listen(1)
    srv.settimeout(a.timeout)
    c, _ = srv.accept(); c.settimeout(a.timeout)
    buf = b""; nick = None
    def lines():
        nonlocal buf
        while True:
            while b"\n" in buf:
                l, buf = buf.split(b"\n", 1); yield l.rstrip(b"\r").decode("utf-8", "replace")
            d = c.recv(65536)
            if not d: raise EOFError
            buf += d
    it = lines()
    user_seen = False
    while not (nick and user_seen):
        l = next(it); w = l.split(" ")
        if w[0].upper() == "NICK": nick = w[1].lstrip(":")
        elif w[0].upper() == "USER": user_seen = True
        elif w[0].upper() == "CAP": c.sendall(b":replay CAP * LS :\r\n")
    print(json.dumps({"registered": time.time()})); sys.stdout.flush()
    S = ":replay "
    out = [f"{S}001 {nick} :Welcome", f"{S}002 {nick} :host replay", f"{S}003 {nick} :created", f"{S}004 {nick} replay 1 iow ntkl",
           f"{S}005 {nick} PREFIX=(ov)@+ CHANTYPES=# CHANMODES=b,k,l,nt NICKLEN=30 TOPICLEN=300 :are supported",
           f"{S}376 {nick} :End of MOTD", f":{nick}!u@h JOIN #big", f"{S}332 {nick} #big :replay topic"]
    c.sendall(("\r\n".join(out) + "\r\n").encode())
    if a.wait_go:
        # what the client sends meanwhile waits in the socket; answered by the phase reader
        if not sys.stdin.readline():
            return  # closed without a go: the sitting measured the launch only
    rnd = random.Random(7)
    members = ["u%05d" % i for i in range(a.names)]
    def stats():
        return {"cpu_s": procstat.cpu_seconds(a.tag)} if a.tag else {}
    def phase(name, payload_lines):
        t0 = time.time(); s0 = stats()
        data = "".join(l + "\r\n" for l in payload_lines).encode()
        c.sendall(data + f"PING :phase-{name}\r\n".encode())
        while True:
            l = next(it)
            if l.startswith("PING"): c.sendall(("PONG" + l[4:] + "\r\n").encode()); continue
            if l.startswith("PONG") and f"phase-{name}" in l: break
        s1 = stats(); t1 = time.time()
        r = {"phase": name, "wall_s": round(t1 - t0, 3), "t_end": round(t1, 3)}
        if "cpu_s" in s0: r["cpu_s"] = round(s1["cpu_s"] - s0["cpu_s"], 2)
        return r
    res = []
    names = []
    for i in range(0, a.names, 40):
        chunk = members[i:i+40]
        names.append(f"{S}353 {nick} = #big :" + " ".join(("@" if j % 50 == 0 else "+" if j % 7 == 0 else "") + m for j, m in enumerate(chunk, i)))
    names.append(f"{S}366 {nick} #big :End of NAMES")
    res.append(phase("names", names))
    words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor".split()
    msgs = [f":{m}!~{m}@host{int(m[1:]) % 997}.example PRIVMSG #big :" + " ".join(rnd.choice(words) for _ in range(rnd.randint(3, 14)))
            for m in (rnd.choice(members) for _ in range(a.msgs))]
    res.append(phase("msgs", msgs))
    del msgs
    gone = members[:a.split]
    res.append(phase("split", [f":{m}!~{m}@host.example QUIT :irc.a irc.b" for m in gone]))
    res.append(phase("rejoin", [f":{m}!~{m}@host.example JOIN #big" for m in gone]))
    print(json.dumps({"results": res, "t_last_pong": time.time()})); sys.stdout.flush()
    if a.hold:
        # answer the client's keep-alive until told to stop, so that the idle measurement sees a live connection
        done = threading.Event()
        threading.Thread(target=lambda: (sys.stdin.read(), done.set()), daemon=True).start()
        pending = buf
        while not done.is_set():
            if not select.select([c], [], [], 0.2)[0]:
                continue
            try:
                d = c.recv(65536)
            except OSError:
                break
            if not d:
                break
            pending += d
            while b"\n" in pending:
                l, pending = pending.split(b"\n", 1)
                if l.startswith(b"PING"): c.sendall(b"PONG" + l[4:].rstrip(b"\r") + b"\r\n")
    try: c.sendall(b"ERROR :done\r\n"); c.close()
    except Exception: pass

if __name__ == "__main__":
    main()
