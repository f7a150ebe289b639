#!/usr/bin/env python3
"""The whole front end under a flood: Xvfb, fresh folders, `zerovan irc://127.0.0.1:PORT/%23big` (the agent is
started beside it) against the load-replay server (one channel of N names, then M messages). Prints one JSON line:
CPU per process kind from the messages' start until the run's processes fall quiet (front end, agent, web engine
processes), PSS per kind at the end, and with --pss-every=S the summed PSS every S seconds.
Usage: frontend_flood.py BIN_DIR [--replay=DIR] [--msgs=100000] [--names=10000] [--pre=25] [--perf=DIR] [--shot=PNG]
BIN_DIR holds zerovan and zerovan-agent (its ../core is put first on the library path). DIR holds replay_server.py
(default /work/shared/peer-replay). --pre is how long the server waits after the forced join, so that the window
and its page are up before the flood. Run it under taskset like every benchmark."""
import json, os, plistlib, shutil, signal, socket, subprocess, sys, tempfile, time

binDir = os.path.abspath(sys.argv[1])
opts = dict(a[2:].split("=", 1) if "=" in a else (a[2:], "1") for a in sys.argv[2:])
replay = opts.get("replay", "/work/shared/peer-replay")
msgs, names, pre = int(opts.get("msgs", 100000)), int(opts.get("names", 10000)), opts.get("pre", "25")
TICK = os.sysconf("SC_CLK_TCK")


def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p


tmp = tempfile.mkdtemp(prefix="zvflood-"); procs = []
ircport, linkport = free_port(), free_port()
disp = ":%d" % (200 + os.getpid() % 500)
procs.append(subprocess.Popen(["Xvfb", disp, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], stderr=subprocess.DEVNULL))
home = os.path.join(tmp, "home")
env = dict(os.environ, HOME=home, DISPLAY=disp, ZEROVAN_LINK_PORT=str(linkport),
           LD_LIBRARY_PATH=os.path.join(os.path.dirname(binDir), "core"))
for v in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
    p = os.path.join(home, v.lower()); os.makedirs(p); os.chmod(p, 0o700); env[v] = p
for v in ("QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"):
    env.pop(v, None)
if os.getuid() == 0:
    env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"  # the engine refuses its sandbox as root
# launched before: no splash page, no new-connection editor
with open(os.path.join(env["XDG_CONFIG_HOME"], "zerovan.plist"), "wb") as f:
    plistlib.dump({"FirstRun": True}, f, fmt=plistlib.FMT_BINARY)


def run_pids():
    """The processes of this run: those started with its link port in their environment."""
    out = []
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                if b"ZEROVAN_LINK_PORT=%d\0" % linkport in open("/proc/%s/environ" % d, "rb").read():
                    out.append(int(d))
            except OSError:
                pass
    return out


def info(pid):
    try:
        st = open("/proc/%d/stat" % pid).read()
        f = st.rsplit(")", 1)[1].split(); cpu = (int(f[11]) + int(f[12])) / TICK
        cmd = open("/proc/%d/cmdline" % pid, "rb").read().split(b"\0")
        if b"zerovan-agent" in cmd[0]: return "agent", cpu
        if cmd[0].endswith(b"/zerovan"): return "frontend", cpu
        if b"QtWebEngine" in cmd[0]: return "webengine", cpu
        return None, None
    except (OSError, IndexError, ValueError):
        return None, None


def pss(pid):
    try:
        for l in open("/proc/%d/smaps_rollup" % pid):
            if l.startswith("Pss:"): return int(l.split()[1]) / 1024
    except OSError:
        pass
    return 0


def snapshot():
    s = {}
    for p in run_pids():
        k, c = info(p)
        if k: s[p] = (k, c)
    return s


try:
    time.sleep(0.5)
    rs = subprocess.Popen([sys.executable, os.path.join(replay, "replay_server.py"), "--port", str(ircport), "--names", str(names),
                           "--msgs", str(msgs), "--split", "0", "--pre-delay", pre, "--timeout", "1800"], stdout=subprocess.PIPE, text=True)
    procs.append(rs)
    t_launch = time.time()
    procs.append(subprocess.Popen([os.path.join(binDir, "zerovan"), "irc://127.0.0.1:%d/%%23big" % ircport], env=env, cwd=home,
                                  stdout=open(os.path.join(tmp, "fe.out"), "w"), stderr=subprocess.STDOUT))
    samples = []; perf = None; pss_series = []; last_pss = time.time()
    while rs.poll() is None:
        s = snapshot(); samples.append((time.time(), s))
        if "pss-every" in opts and time.time() - last_pss > float(opts["pss-every"]):
            last_pss = time.time(); pss_series.append((round(last_pss - t_launch, 1), round(sum(pss(p) for p in s), 1)))
        if "perf" in opts and perf is None and time.time() - t_launch > float(pre) - 5 and s:
            os.makedirs(opts["perf"], exist_ok=True)
            perf = subprocess.Popen(["perf", "record", "-F", "499", "-g", "-p", ",".join(str(p) for p in s),
                                     "-o", os.path.join(opts["perf"], "perf.data")], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.25)
    res = json.loads(rs.stdout.read().strip())
    # The front end and its page may trail the agent: the flood ends when the run's processes together use
    # under 15 % of a core over a second.
    t_end = time.time(); hist = [(t_end, sum(c for k, c in snapshot().values()))]
    while time.time() - t_end < 300:
        time.sleep(0.25); s = snapshot(); samples.append((time.time(), s)); hist.append((time.time(), sum(c for k, c in s.values())))
        old = [h for h in hist if h[0] <= hist[-1][0] - 1.0]
        if old and hist[-1][1] - old[-1][1] < 0.15 * (hist[-1][0] - old[-1][0]):
            break
    settle_s = time.time() - t_end
    if perf:
        perf.send_signal(signal.SIGINT); perf.wait(120)
    ph = {r["phase"]: r for r in res["results"]}
    t0 = ph["msgs"]["t_end"] - ph["msgs"]["wall_s"]
    before = [s for t, s in samples if t <= t0][-1]
    cpu = {}
    for p, (k, c) in samples[-1][1].items():
        cpu[k] = cpu.get(k, 0) + c - (before[p][1] if p in before else 0)
    time.sleep(1)
    mem = {}
    for p, (k, c) in snapshot().items():
        mem[k] = mem.get(k, 0) + pss(p)
    if "shot" in opts:
        subprocess.run(["import", "-display", disp, "-window", "root", opts["shot"]], stderr=subprocess.DEVNULL)
    print(json.dumps({"msgs": msgs, "msgs_to_pong_s": ph["msgs"]["wall_s"], "after_pong_s": round(settle_s, 2),
                      "cpu_s": {k: round(v, 2) for k, v in sorted(cpu.items())}, "cpu_total_s": round(sum(cpu.values()), 2),
                      "pss_mb": {k: round(v, 1) for k, v in sorted(mem.items())}, "pss_total_mb": round(sum(mem.values()), 1),
                      "pss_series": pss_series}))
finally:
    for p in run_pids():
        try: os.kill(p, signal.SIGKILL)
        except OSError: pass
    for p in reversed(procs):
        try: p.kill()
        except OSError: pass
    shutil.rmtree(tmp, ignore_errors=True)
