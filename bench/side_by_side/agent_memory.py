#!/usr/bin/python3
"""The agent's memory after a flood, without the front end's window: the agent alone (offscreen), this script
attached over the link as its front end (reading every frame, as a front end that keeps up), the replay of
replay_server.py beside this file (N names, M messages, the split and the rejoin), then, once the agent has
been quiet for --settle seconds after the last phase (its release after a flood comes 0.7 s after the last
batch), its PSS, USS and anonymous memory, the largest mappings, and the bytes jemalloc holds (mallctl read
through gdb when --jemalloc is given: allocated, active, resident, metadata, retained).

Per-member and per-line costs come from several --names and --msgs values in one sitting, e.g.
  agent_memory.py --agent build/bin/zerovan-agent --names 0,10000,50000 --msgs 0,100000
runs every pair once (interleaved over --rounds); the table gives medians and, per build, the slope between
the smallest and the largest names (bytes per member, at the smallest msgs) and messages (bytes per line).
--agent LABEL=PATH may be given again for another build (interleaved); a build whose libZerovanCoreAgent sits
in a lib/ folder beside its bin/ runs with that folder first on the library path.
The messages come from the members, so a pair with 0 names and some messages is skipped.
--wrap runs the agent under another program, e.g. --wrap "heaptrack -o /tmp/agent" (the agent is then killed,
not stopped, so that the record ends with the flood's memory still held). heaptrack sees only what goes through
malloc: jemalloc brings its own operator new, so preload as well a small library whose operator new and delete
call malloc and free (LD_PRELOAD=/path/opnew.so in this tool's environment).
--hold keeps the last agent running (prints its pid and waits for Enter), for heaptrack or gdb by hand.
Run it under taskset like every benchmark here."""
import argparse, json, os, re, shutil, socket, statistics, struct, subprocess, sys, tempfile, threading, time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import process_mappings  # noqa: E402
import procstat  # noqa: E402
import zvlink  # noqa: E402

JEMALLOC_KEYS = ("stats.allocated", "stats.active", "stats.resident", "stats.metadata", "stats.mapped",
                 "stats.retained")


def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p


def jemalloc_stats(pid):
    """jemalloc's totals in bytes, read with gdb attached for a moment (epoch refreshed first)."""
    script = ["set pagination off", "set $e = (unsigned long long *)malloc(8)", "set *$e = 1",
              "call (int)mallctl(\"epoch\", 0, 0, $e, 8)", "set $v = (unsigned long long *)malloc(8)",
              "set $n = (unsigned long long *)malloc(8)"]
    for key in JEMALLOC_KEYS:
        script += ["set *$n = 8", "call (int)mallctl(\"%s\", $v, $n, 0, 0)" % key, "printf \"%s=%%llu\\n\", *$v" % key]
    script += ["call (void)free($e)", "call (void)free($v)", "call (void)free($n)", "detach", "quit"]
    out = subprocess.run(["gdb", "-q", "-batch", "-p", str(pid)] + sum((["-ex", c] for c in script), []),
                         capture_output=True, text=True, timeout=60).stdout
    return {k: int(v) for k, v in re.findall(r"^(stats\.\w+)=(\d+)$", out, re.M)}


def agent_pid(tag, fallback):
    """The agent among the tagged processes (a --wrap command such as heaptrack starts it as a child)."""
    for pid in procstat.tagged_pids(tag):
        try:
            if open("/proc/%d/comm" % pid).read().strip() == "zerovan-agent":
                return pid
        except OSError:
            pass
    return fallback


def run(agent, names, msgs, split, settle, want_jemalloc, hold=False, wrap=()):
    tmp = tempfile.mkdtemp(prefix="zv-agentmem-")
    procs = []
    try:
        ircport, linkport = free_port(), free_port()
        home = os.path.join(tmp, "home"); data_home = os.path.join(home, ".local/share")
        os.makedirs(os.path.join(home, "run"), mode=0o700)
        tag = "agentmem-%d-%d" % (os.getpid(), time.monotonic_ns())
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=data_home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_RUNTIME_DIR=os.path.join(home, "run"),
                   QT_QPA_PLATFORM="offscreen", ZEROVAN_LINK_PORT=str(linkport), **{procstat.TAG_VARIABLE: tag})
        env.pop("DISPLAY", None); env.pop("WAYLAND_DISPLAY", None)
        lib = os.path.join(os.path.dirname(os.path.dirname(agent)), "lib")
        if os.path.exists(os.path.join(lib, "libZerovanCoreAgent.so.2")):
            env["LD_LIBRARY_PATH"] = lib + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
        rs = subprocess.Popen([sys.executable, os.path.join(HERE, "replay_server.py"), "--port", str(ircport),
                               "--names=%d" % names, "--msgs=%d" % msgs, "--split=%d" % split, "--hold",
                               "--tag", tag], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        procs.append(rs)
        ag = subprocess.Popen(list(wrap) + [agent], env=env, cwd=home, stdout=subprocess.DEVNULL,
                              stderr=open(os.path.join(tmp, "agent.err"), "w"))
        procs.append(ag)
        keyfile = os.path.join(data_home, "Zerovan 2", "link.key")
        end = time.time() + 30
        while not (os.path.exists(keyfile) and os.path.getsize(keyfile) >= 32):
            if time.time() > end: raise RuntimeError("the agent made no link key")
            time.sleep(0.05)
        end = time.time() + 30
        while True:
            try:
                link = zvlink.Link(linkport); break
            except OSError:
                if time.time() > end: raise
                time.sleep(0.1)
        link.authenticate(open(keyfile, "rb").read()); link.handshake(1)
        link.send("handleURL:", ["irc://127.0.0.1:%d/" % ircport])
        received = {"frames": 0, "bytes": 0}

        def drain():
            # raw frames by length only: a front end that keeps up, without decoding in Python
            buf = bytearray(link.buf); pos = 0
            try:
                while True:
                    while True:
                        if len(buf) - pos >= 8:
                            n = struct.unpack_from(">Q", buf, pos)[0]
                            if len(buf) - pos >= 8 + n: break
                        if pos: del buf[:pos]; pos = 0
                        chunk = link.s.recv(1 << 20)
                        if not chunk: return
                        buf += chunk
                    pos += 8 + n; received["frames"] += 1; received["bytes"] += 8 + n
            except OSError:
                pass
        link.s.settimeout(None)
        threading.Thread(target=drain, daemon=True).start()
        rs.stdout.readline()  # registered
        pid = agent_pid(tag, ag.pid)
        cpu0 = procstat._stat(pid)
        res = json.loads(rs.stdout.readline())
        cpu1 = procstat._stat(pid)
        time.sleep(settle)
        out = {"names": names, "msgs": msgs, "agent_cpu_s": round(cpu1 - cpu0, 2),
               "phases_cpu_s": {r["phase"]: r.get("cpu_s") for r in res["results"]},
               "frames": received["frames"], "link_mb": round(received["bytes"] / 2**20, 1)}
        pss, uss, anon = procstat._rollup(pid)
        out.update(pss_kb=pss, uss_kb=uss, anon_kb=anon, hwm_kb=procstat._kb("/proc/%d/status" % pid, "VmHWM:"),
                   threads=len(os.listdir("/proc/%d/task" % pid)))
        groups = process_mappings.grouped_mappings(pid)
        out["mappings"] = sorted(((k, v["Pss"], v["Anonymous"], v["maps"]) for k, v in groups.items()),
                                 key=lambda r: -r[1])
        if want_jemalloc:
            out["jemalloc"] = jemalloc_stats(pid)
        if hold:
            print("agent pid %d held; Enter ends it" % pid, file=sys.stderr)
            sys.stdin.readline()
        return out
    except BaseException:
        try:
            sys.stderr.write(open(os.path.join(tmp, "agent.err")).read()[-3000:])
        except OSError:
            pass
        raise
    finally:
        if wrap and len(procs) > 1:
            try:
                # the agent first, before the server says goodbye: what the wrapper records ends as it was
                os.kill(agent_pid(tag, procs[1].pid), 9)
                procs[1].wait(120)
            except Exception:
                pass
        for p in procs:
            try:
                if p is procs[0]: p.stdin.close()
                p.kill(); p.wait(10)
            except Exception:
                pass
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--agent", action="append", default=None, help="[LABEL=]PATH (again for another build)")
    ap.add_argument("--names", default="10000")
    ap.add_argument("--msgs", default="100000")
    ap.add_argument("--split", type=int, default=5000)
    ap.add_argument("--rounds", type=int, default=1)
    ap.add_argument("--settle", type=float, default=3.0)
    ap.add_argument("--top", type=int, default=10)
    ap.add_argument("--jemalloc", action="store_true")
    ap.add_argument("--hold", action="store_true")
    ap.add_argument("--wrap", default="", help="a command the agent runs under, e.g. 'heaptrack -o /tmp/agent'")
    ap.add_argument("--out", default=None, help="append every run as a JSON line")
    args = ap.parse_args()
    builds = [(a.split("=", 1) if "=" in a else (os.path.basename(os.path.dirname(os.path.dirname(os.path.abspath(a)))), a))
              for a in (args.agent or ["build/bin/zerovan-agent"])]
    builds = [(label, os.path.abspath(path)) for label, path in builds]
    pairs = [(int(n), int(m)) for n in args.names.split(",") for m in args.msgs.split(",") if int(n) or not int(m)]
    results = {}
    for r in range(args.rounds):
        for i in range(len(builds)):
            label, path = builds[(i + r) % len(builds)]
            for names, msgs in pairs:
                last = args.hold and r == args.rounds - 1 and (names, msgs) == pairs[-1]
                o = run(path, names, msgs, min(args.split, names), args.settle, args.jemalloc, last, args.wrap.split())
                o["build"] = label
                results.setdefault((label, names, msgs), []).append(o)
                print("%s names=%d msgs=%d: PSS %.1f USS %.1f anon %.1f MB, CPU %.2f s%s" % (
                    label, names, msgs, o["pss_kb"] / 1024, o["uss_kb"] / 1024, o["anon_kb"] / 1024, o["agent_cpu_s"],
                    "".join(", %s %.1f" % (k.split(".")[1], v / 2**20) for k, v in o.get("jemalloc", {}).items())),
                    file=sys.stderr)
                if args.out:
                    with open(args.out, "a") as f:
                        f.write(json.dumps(o) + "\n")
    med = lambda rows, key: statistics.median(x[key] for x in rows)
    print("| build | names | msgs | PSS MB | USS MB | anon MB | peak RSS MB | agent CPU s | threads |"
          + ("".join(" je %s MB |" % k.split(".")[1] for k in JEMALLOC_KEYS) if args.jemalloc else ""))
    print("|---" * (9 + (len(JEMALLOC_KEYS) if args.jemalloc else 0)) + "|")
    for (label, names, msgs), rows in results.items():
        je = ""
        if args.jemalloc:
            je = "".join(" %.2f |" % (statistics.median(x["jemalloc"].get(k, 0) for x in rows) / 2**20) for k in JEMALLOC_KEYS)
        print("| %s | %d | %d | %.1f | %.1f | %.1f | %.1f | %.2f | %d |%s" % (
            label, names, msgs, med(rows, "pss_kb") / 1024, med(rows, "uss_kb") / 1024, med(rows, "anon_kb") / 1024,
            med(rows, "hwm_kb") / 1024, med(rows, "agent_cpu_s"), med(rows, "threads"), je))
    ns = sorted({n for n, _ in pairs}); ms = sorted({m for _, m in pairs})
    for label, _ in builds:
        if len(ns) > 1 and (label, ns[0], ms[0]) in results:
            a, b = results[(label, ns[0], ms[0])], results[(label, ns[-1], ms[0])]
            print("%s: %.0f anonymous bytes per member (%d -> %d names, %d msgs)" % (
                label, (med(b, "anon_kb") - med(a, "anon_kb")) * 1024 / (ns[-1] - ns[0]), ns[0], ns[-1], ms[0]))
        if len(ms) > 1:
            a, b = results[(label, ns[-1], ms[0])], results[(label, ns[-1], ms[-1])]
            print("%s: %.1f anonymous bytes per message (%d -> %d msgs, %d names)" % (
                label, (med(b, "anon_kb") - med(a, "anon_kb")) * 1024 / (ms[-1] - ms[0]), ms[0], ms[-1], ns[-1]))
    for (label, names, msgs), rows in results.items():
        print("\n%s names=%d msgs=%d, largest mappings (PSS kB, anonymous kB, maps), first round:" % (label, names, msgs))
        for k, p, a, n in rows[0]["mappings"][:args.top]:
            print("  %-70s %7d %7d %4d" % (k[-70:], p, a, n))


if __name__ == "__main__":
    main()
