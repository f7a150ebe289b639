#!/usr/bin/python3
"""Zerovan (the front end, which starts the agent) and HexChat side by side on one replay, interleaved rounds on a
private Xvfb, and a table of medians with ratios.

Usage: bench/side_by_side/frontend_vs_hexchat.py [--zerovan build/bin/zerovan] [--before OTHER/bin/zerovan]
           [--rounds 3] [--msgs 100000] [--names 10000] [--split 5000] [--no-hexchat] [--launch-only]
           [--out results.jsonl]
  --launch-only measures the launch rows alone: each client is stopped once its window is mapped and its saved
  connection registered, without the replay, the idle windows or the memory.
  --before adds a second Zerovan build (e.g. one built at an older commit) to every round. A build whose
  libZerovanCore sits in a lib/ folder beside its bin/ runs with that folder first on the library path.
  --msgs 1000000 is the long run: the PSS row then tells the memory after 1,000,000 lines.
Needs the Debian packages xvfb, python3-xlib and hexchat (none of them is needed by the tests), and Debian's
/usr/bin/python3. Run as root, HexChat runs as the user nobody (as root it waits for a click on a warning first);
Zerovan runs as the caller, with the web engine's sandbox off as root. Run it under `taskset` like every benchmark here; the machine is shared and noisy, so compare
the clients within one sitting, as ratios.

Every round starts each client afresh: a new HOME (and config folders) holding a saved connection to the replay
server (Zerovan: the agent's stored connection, which connects at launch, and the front end's settings of an
earlier launch; HexChat: a network with auto-connect, #big to join, the network list skipped). Then:
- launch: from starting the program to the first top-level window of at least 300x200 that is mapped with a
  title on the X server (a MapNotify seen through SubstructureNotify on the root window; there is no window
  manager, so mapping is what showing the window does); also the time until the replay server saw the client
  register, i.e. the saved connection made; and the CPU time the client's main thread had used when the window
  was seen (its schedstat), which other programs on a busy machine stretch less than the wall times;
- 3 s (--warmup) after both, Zerovan is shown #big (Next Chat until the window's title names it; HexChat shows
  the channel it joins by itself), so that both draw the flood's lines and the member list; then the replay: 10,000 names, 100,000 messages, 5,000 QUITs, 5,000 JOINs, each phase
  timed to the client's PONG (replay_server.py beside this file);
- CPU: utime+stime (plus the waited-for children's) summed over every process that carries this round's tag in
  its environment: the front end, the agent it starts detached, the web engine's helpers; for HexChat its own;
- idle: the window (the latest the client mapped; Qt makes its window anew when it turns to OpenGL) gets the
  input focus; from 2 s after the last PONG, the CPU used over 10 s, as % of a core, and over the next 10 s
  (with --idle 10) apart, to tell what still settles after the flood from what stays;
- memory at the end (after the idle window): peak RSS (VmHWM) and PSS (smaps_rollup) summed over the processes,
  and (as root) the resident pages counted once over the processes: the PSS the client would have if no other
  program mapped its pages, which another web engine running on the machine does not lower;
  a second table gives each process's PSS, USS (private pages) and anonymous memory at the end (PSS and USS
  move with other programs that map the same libraries; the anonymous pages are the process's own);
- a third table gives each process's CPU over the whole replay and in the 2-12 s idle window, a fourth each
  thread's CPU in that window (threads of one name in a process summed).
"""
import argparse, json, os, plistlib, shutil, signal, socket, statistics, subprocess, sys, tempfile, threading, time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import procstat  # noqa: E402
import zvlink  # noqa: E402


def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p


class Xvfb:
    def __init__(self, display=None):
        if display:
            self.proc = subprocess.Popen(["Xvfb", display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.display = display
            socket_path = "/tmp/.X11-unix/X" + display.lstrip(":")
            end = time.time() + 10
            while not os.path.exists(socket_path):
                if time.time() > end or self.proc.poll() is not None:
                    raise RuntimeError("Xvfb did not start on " + display)
                time.sleep(0.05)
            time.sleep(0.2)
            return
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                                     pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk: raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(r)
        self.display = ":" + number.decode().strip()

    def stop(self):
        self.proc.terminate(); self.proc.wait(10)


def press_key(d, X, keysym_name, *modifier_names):
    """One key press, modifiers held, through the X server's test extension (to the focused window)."""
    from Xlib import XK
    from Xlib.ext import xtest
    codes = [d.keysym_to_keycode(XK.string_to_keysym(m)) for m in modifier_names]
    code = d.keysym_to_keycode(XK.string_to_keysym(keysym_name))
    for c in codes: xtest.fake_input(d, X.KeyPress, c)
    xtest.fake_input(d, X.KeyPress, code); xtest.fake_input(d, X.KeyRelease, code)
    for c in reversed(codes): xtest.fake_input(d, X.KeyRelease, c)
    d.sync()


class WindowWatcher:
    """Records when the first top-level window of a useful size is mapped with a title."""
    def __init__(self, display):
        from Xlib import X, display as xdisplay
        self.X = X
        self.d = xdisplay.Display(display)
        self.root = self.d.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.d.sync()
        self.lock = threading.Lock(); self.first = None; self.armed = False; self.pid = None
        threading.Thread(target=self.run, daemon=True).start()

    def arm(self):
        with self.lock:
            self.first = None; self.last = None; self.armed = True; self.pid = None

    def result(self):
        with self.lock:
            return self.first

    def run(self):
        X = self.X
        while True:
            try:
                e = self.d.next_event()
            except Exception:  # the X server went away at the end
                return
            if e.type != X.MapNotify or e.override: continue
            t = time.time()
            cpu = self.main_thread_cpu_ms()
            try:
                g = e.window.get_geometry()
                name = e.window.get_full_text_property(self.d.intern_atom("_NET_WM_NAME")) or e.window.get_wm_name()
            except Exception:
                continue
            with self.lock:
                if self.armed and g.width >= 300 and g.height >= 200 and name:
                    seen = {"t": t, "window": e.window.id, "title": str(name), "size": [g.width, g.height], "cpu_ms": cpu}
                    if self.first is None:
                        self.first = seen
                    else:  # a client may make its window anew (Qt does for a GL surface)
                        self.first["remaps"] = self.first.get("remaps", 0) + 1
                    self.last = seen

    def main_thread_cpu_ms(self):
        """The CPU time the client's main thread has used, which a busy machine stretches less than the wall time."""
        try:
            with open("/proc/%d/task/%d/schedstat" % (self.pid, self.pid)) as f:
                return int(f.read().split()[0]) / 1e6
        except (OSError, TypeError, ValueError, IndexError):
            return None

    def focus(self):
        """The input focus to the client's window, the latest one it mapped."""
        w = self.latest()
        w.set_input_focus(self.X.RevertToParent, self.X.CurrentTime); self.d.sync()

    def latest(self):
        with self.lock:
            window_id = self.last["window"]
        return self.d.create_resource_object("window", window_id)

    def title(self):
        """The current title of the client's latest window."""
        w = self.latest()
        name = w.get_full_text_property(self.d.intern_atom("_NET_WM_NAME")) or w.get_wm_name()
        return str(name or "")

    def key(self, keysym_name, *modifier_names):
        press_key(self.d, self.X, keysym_name, *modifier_names)

    def show_chat(self, name, timeout=15):
        """Zerovan shows the chat the replay put it in only when the user picks it, as a user watching the flood
        would: Ctrl+PageDown (Next Chat) until the window's title names it. HexChat shows the joined channel itself."""
        end = time.time() + timeout
        while time.time() < end:
            if name in self.title():
                return
            self.focus(); self.key("Next", "Control_L")
            step_end = time.time() + 1.0
            while time.time() < step_end and name not in self.title():
                time.sleep(0.05)
        raise RuntimeError("the window never showed %s (title %r)" % (name, self.title()))


def stop_tagged(tag, first=None):
    """SIGTERM to the client (then to the rest of its tagged processes), SIGKILL to what is left after 10 s."""
    if first:
        try: os.kill(first, signal.SIGTERM)
        except OSError: pass
        end = time.time() + 5
        while time.time() < end and os.path.exists("/proc/%d" % first) and first in procstat.tagged_pids(tag):
            time.sleep(0.1)
    for pid in procstat.tagged_pids(tag):
        try: os.kill(pid, signal.SIGTERM)
        except OSError: pass
    end = time.time() + 10
    while time.time() < end and procstat.tagged_pids(tag):
        time.sleep(0.2)
    for pid in procstat.tagged_pids(tag):
        try: os.kill(pid, signal.SIGKILL)
        except OSError: pass


class Client:
    def __init__(self, label, work, port):
        self.label, self.work, self.port = label, work, port

    def fresh_home(self, round_dir):
        home = os.path.join(round_dir, "home")
        shutil.copytree(self.template, home, symlinks=True)
        return home


class Zerovan(Client):
    def __init__(self, label, binary, work, port):
        super().__init__(label, work, port)
        self.binary = os.path.abspath(binary)
        self.agent = os.path.join(os.path.dirname(self.binary), "zerovan-agent")
        lib = os.path.join(os.path.dirname(os.path.dirname(self.binary)), "lib")
        self.libpath = lib if os.path.exists(os.path.join(lib, "libZerovanCore.so.2")) else None
        self.template = os.path.join(work, label + "-template")
        self.make_template()

    def env(self, home, tag, display=None):
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local/share"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   XDG_RUNTIME_DIR=os.path.join(home, "run"), ZEROVAN_LINK_PORT=str(free_port()),
                   **{procstat.TAG_VARIABLE: tag})
        if os.getuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"  # the web engine refuses its sandbox as root
        if self.libpath:
            env["LD_LIBRARY_PATH"] = self.libpath + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
        if display:
            env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb")
        else:
            env["QT_QPA_PLATFORM"] = "offscreen"
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def make_template(self):
        """The agent alone makes the connection through the link (as opening an irc: link would), registers on a
        replay with no load, and stores it when told to quit; the front end's settings say it was launched before."""
        home = self.template
        os.makedirs(os.path.join(home, "run"), mode=0o700)
        cfg = os.path.join(home, ".config"); os.makedirs(cfg)
        with open(os.path.join(cfg, "zerovan.plist"), "wb") as f:
            plistlib.dump({"FirstRun": True}, f, fmt=plistlib.FMT_BINARY)
        tag = "template-%s-%d" % (self.label, os.getpid())
        env = self.env(home, tag)
        rs = subprocess.Popen([sys.executable, os.path.join(HERE, "replay_server.py"), "--port", str(self.port),
                               "--names=0", "--msgs=0", "--split=0", "--hold"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        agent = subprocess.Popen([self.agent], env=env, cwd=home, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            keyfile = os.path.join(env["XDG_DATA_HOME"], "Zerovan 2", "link.key")
            end = time.time() + 30
            while not (os.path.exists(keyfile) and os.path.getsize(keyfile) >= 32):
                if time.time() > end: raise RuntimeError("the agent made no link key")
                time.sleep(0.1)
            end = time.time() + 30
            while True:
                try:
                    link = zvlink.Link(int(env["ZEROVAN_LINK_PORT"])); break
                except OSError:
                    if time.time() > end: raise
                    time.sleep(0.2)
            link.authenticate(open(keyfile, "rb").read()); link.handshake(1)
            link.send("handleURL:", ["irc://127.0.0.1:%d/" % self.port])
            rs.stdout.readline()  # registered
            rs.stdout.readline()  # the empty phases answered
            time.sleep(1)
            link.s.close()
        finally:
            stop_tagged(tag, agent.pid)
            rs.stdin.close(); rs.wait(10)
        shutil.rmtree(os.path.join(home, "run")); os.makedirs(os.path.join(home, "run"), mode=0o700)

    def launch(self, home, tag, display):
        return subprocess.Popen([self.binary], env=self.env(home, tag, display), cwd=home,
                                stdout=subprocess.DEVNULL, stderr=open(os.path.join(home, "zerovan.err"), "w"))


class HexChat(Client):
    def __init__(self, label, work, port):
        super().__init__(label, work, port)
        self.template = os.path.join(work, label + "-template")
        cfg = os.path.join(self.template, "hexchat")
        os.makedirs(cfg)
        with open(os.path.join(cfg, "hexchat.conf"), "w") as f:
            f.write("version = 2.16.1\nirc_nick1 = bench\nirc_nick2 = bench_\nirc_nick3 = bench__\n"
                    "irc_user_name = bench\nirc_real_name = bench\ngui_slist_skip = 1\ngui_join_dialog = 0\n")
        with open(os.path.join(cfg, "servlist.conf"), "w") as f:
            # flags 11: cycle servers, global identity, connect at launch
            f.write("v=2.16.1\n\nN=replay\nE=UTF-8 (Unicode)\nF=11\nD=0\nS=127.0.0.1/%d\nJ=#big\n\n" % port)

    def launch(self, home, tag, display):
        env = dict(os.environ, HOME=home, DISPLAY=display, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   **{procstat.TAG_VARIABLE: tag})
        env.pop("WAYLAND_DISPLAY", None)
        command = ["hexchat", "-d", os.path.join(home, "hexchat")]
        if os.getuid() == 0:
            # as root it opens a warning that waits for a click before connecting: run it as nobody
            for root, dirs, files in os.walk(os.path.dirname(home)):
                for name in dirs + files:
                    os.lchown(os.path.join(root, name), 65534, 65534)
            os.chown(os.path.dirname(home), 65534, 65534)
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        return subprocess.Popen(command, env=env, cwd=home,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def read_json(rs, timeout):
    import select
    if not select.select([rs.stdout], [], [], timeout)[0]:
        raise RuntimeError("the replay server said nothing within %d s" % timeout)
    return json.loads(rs.stdout.readline())


def run_round(client, n, args, xvfb, watcher, work):
    tag = "%s-%d-%d" % (client.label, n, os.getpid())
    round_dir = tempfile.mkdtemp(prefix="%s-%d-" % (client.label, n), dir=work)
    os.chmod(round_dir, 0o755)
    home = client.fresh_home(round_dir)
    rs = subprocess.Popen([sys.executable, os.path.join(HERE, "replay_server.py"), "--port", str(client.port), "--tag", tag,
                           "--names=%d" % args.names, "--msgs=%d" % args.msgs, "--split=%d" % args.split,
                           "--wait-go", "--hold", "--timeout=%d" % args.timeout],
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    time.sleep(0.3)
    watcher.arm()
    proc = None
    out = {"client": client.label, "round": n}
    try:
        t0 = time.time()
        proc = client.launch(home, tag, xvfb.display)
        watcher.pid = proc.pid  # (HexChat's setpriv becomes HexChat)
        registered = read_json(rs, 60)["registered"]
        end = time.time() + 60
        while watcher.result() is None:
            if time.time() > end: raise RuntimeError("no window within 60 s")
            time.sleep(0.01)
        win = watcher.result()
        out.update(launch_window_s=round(win["t"] - t0, 3), launch_registered_s=round(registered - t0, 3),
                   launch_main_cpu_ms=round(win["cpu_ms"], 1) if win.get("cpu_ms") is not None else None,
                   window_title=win["title"], window_size=win["size"])
        if args.launch_only:
            return out
        time.sleep(max(0.0, max(win["t"], registered) + args.warmup - time.time()))
        out["window_remaps"] = watcher.result().get("remaps", 0)
        if isinstance(client, Zerovan):
            watcher.show_chat("#big")
            time.sleep(1)
        out["cpu_before_replay_s"] = round(procstat.cpu_seconds(tag), 2)
        replay_start = procstat.cpu_by_process(tag)
        rs.stdin.write("go\n"); rs.stdin.flush()
        res = read_json(rs, args.timeout)
        out["replay_cpu_by_process"] = procstat.cpu_between(replay_start, procstat.cpu_by_process(tag))
        for r in res["results"]:
            out[r["phase"] + "_wall_s"] = r["wall_s"]; out[r["phase"] + "_cpu_s"] = r.get("cpu_s")
        watcher.focus()
        time.sleep(max(0.0, res["t_last_pong"] + 2 - time.time()))
        c0, m0 = procstat.cpu_seconds(tag), time.monotonic()
        idle_start, idle_threads = procstat.cpu_by_process(tag), procstat.cpu_by_thread(tag)
        time.sleep(args.idle)
        c1, m1 = procstat.cpu_seconds(tag), time.monotonic()
        out["idle_cpu_by_process"] = procstat.cpu_between(idle_start, procstat.cpu_by_process(tag))
        out["idle_cpu_by_thread"] = {name: s for name, s in procstat.cpu_between(
            idle_threads, procstat.cpu_by_thread(tag), digits=4).items() if s > 0}
        out["idle_cpu_pct"] = round(100 * (c1 - c0) / (m1 - m0), 2)
        # the next window apart: what still settles after the flood against what stays
        time.sleep(args.idle)
        c2, m2 = procstat.cpu_seconds(tag), time.monotonic()
        out["idle_later_cpu_pct"] = round(100 * (c2 - c1) / (m2 - m1), 2)
        out.update(procstat.memory(tag))
        out["process_names"] = procstat.process_names(tag)
    finally:
        stop_tagged(tag, proc.pid if proc else None)
        try:
            rs.stdin.close()
        except OSError:
            pass
        try: rs.wait(10)
        except subprocess.TimeoutExpired: rs.kill()
        shutil.rmtree(round_dir, ignore_errors=True)
    return out


ROWS = [("msgs_wall_s", "100k messages to the client's PONG (s)"),
        ("msgs_cpu_s", "CPU for the 100k messages, all processes (s)"),
        ("names_cpu_s", "CPU for the 10k names (s)"),
        ("peak_rss_mb", "peak RSS summed over processes (MB)"),
        ("pss_mb", "PSS summed at the end (MB)"),
        ("distinct_mb", "resident pages counted once at the end (MB)"),
        ("launch_window_s", "launch with a saved connection to the titled window (s)"),
        ("launch_registered_s", "launch to the saved connection registered (s)"),
        ("launch_main_cpu_ms", "main thread's CPU to the titled window (ms)"),
        ("idle_cpu_pct", "CPU after the flood, 2-12 s, window focused (% of a core)"),
        ("idle_later_cpu_pct", "CPU after the flood, 12-22 s (% of a core)"),
        ("processes", "processes at the end"),
        ("window_remaps", "times the window was made anew in the first seconds")]


def zerovan_tool_parser(doc):
    """The options of the tools that look into one process after the flood: --zerovan LABEL=PATH (again for
    another build), --rounds, --msgs, --names."""
    ap = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--zerovan", action="append", default=None, help="LABEL=PATH (again for another build)")
    ap.add_argument("--rounds", type=int, default=1)
    ap.add_argument("--msgs", type=int, default=100000)
    ap.add_argument("--names", type=int, default=10000)
    return ap


def zerovan_builds(args):
    return [z.split("=", 1) for z in (args.zerovan or ["zerovan=build/bin/zerovan"])]


def zerovan_rounds(args, each, ready=None):
    """Interleaved rounds of the tool's Zerovan builds alone, on a private Xvfb, in a folder of their own;
    ready(watcher) before the first, each(client, round_number, result) after every round."""
    class Options:
        split, warmup, idle, timeout, launch_only = 5000, 3.0, 10.0, 1200, False
    Options.names, Options.msgs = args.names, args.msgs
    work = tempfile.mkdtemp(prefix="zv-tool-")
    os.chmod(work, 0o755)
    xvfb = Xvfb()
    try:
        watcher = WindowWatcher(xvfb.display)
        if ready:
            ready(watcher)
        clients = [Zerovan(label, path, work, free_port()) for label, path in zerovan_builds(args)]
        for n in range(args.rounds):
            for client in clients[n % len(clients):] + clients[:n % len(clients)]:
                each(client, n, run_round(client, n, Options, xvfb, watcher, work))
    finally:
        xvfb.stop()
        shutil.rmtree(work, ignore_errors=True)


def interleaved_rounds(clients, args, run_one):
    """args.rounds rounds of run_one(client, n) over the clients, interleaved with the order turning each round;
    each result is printed to stderr (and appended to args.out) as it comes."""
    results = []
    for n in range(args.rounds):
        for client in clients[n % len(clients):] + clients[:n % len(clients)]:
            try:
                r = run_one(client, n)
            except Exception as e:  # one failed round does not lose the sitting
                r = {"client": client.label, "round": n, "error": repr(e)}
            results.append(r)
            print(json.dumps(r), file=sys.stderr); sys.stderr.flush()
            if args.out:
                with open(args.out, "a") as f: f.write(json.dumps(r) + "\n")
    return results


def markdown_table(lines):
    """The rows (lists of texts, the first the heading) as a table with padded columns."""
    widths = [max(len(r[i]) for r in lines) for i in range(len(lines[0]))]
    return "\n".join("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |" for r in lines)


def table(results, labels):
    med = {}
    for label in labels:
        rs = [r for r in results if r["client"] == label]
        med[label] = {k: statistics.median([r[k] for r in rs if r.get(k) is not None]) if any(r.get(k) is not None for r in rs) else None
                      for k, _ in ROWS}
    peer = "hexchat" if "hexchat" in labels else None
    head = ["metric (median of %d rounds)" % max(len([r for r in results if r["client"] == l]) for l in labels)] + labels
    ours = [l for l in labels if l != peer]
    if peer: head += ["%s/%s" % (l, peer) for l in ours]
    lines = [head]
    for k, title in ROWS:
        if all(med[l][k] is None for l in labels):
            continue  # a row no round measured (--launch-only)
        row = [title] + ["-" if med[l][k] is None else "%g" % med[l][k] for l in labels]
        if peer:
            for l in ours:
                a, b = med[l][k], med[peer][k]
                row.append("%.2fx" % (a / b) if a is not None and b else "-")
        lines.append(row)
    return markdown_table(lines)


def cpu_table(results, labels):
    """Medians of each process's CPU over the whole replay (names, messages, QUITs and JOINs) and in the 2-12 s
    idle window."""
    med, names = {}, []
    for label in labels:
        values = {}
        for r in results:
            if r["client"] != label:
                continue
            for name, s in r.get("replay_cpu_by_process", {}).items():
                values.setdefault(name, ([], []))[0].append(s)
                if name not in names:
                    names.append(name)
            for name, s in r.get("idle_cpu_by_process", {}).items():
                values.setdefault(name, ([], []))[1].append(s)
        med[label] = {n: tuple(statistics.median(v) if v else None for v in vs) for n, vs in values.items()}
    if not names:
        return ""
    lines = [["process: CPU over the replay / in the 2-12 s idle window (s, medians)"] + labels]
    for n in names:
        lines.append([n] + ["%s / %s" % tuple("-" if x is None else "%g" % x for x in med[l][n]) if n in med[l] else "-"
                            for l in labels])
    return markdown_table(lines)


def thread_table(results, labels, floor=0.001):
    """Medians of each thread's CPU in the 2-12 s idle window (a round without the thread counts 0), the threads
    whose median reaches `floor` seconds in some build."""
    med, names = {}, []
    for label in labels:
        rs = [r for r in results if r["client"] == label and "idle_cpu_by_thread" in r]
        seen = sorted({n for r in rs for n in r["idle_cpu_by_thread"]})
        med[label] = {n: statistics.median(r["idle_cpu_by_thread"].get(n, 0.0) for r in rs) for n in seen}
        names += [n for n in seen if n not in names]
    names = sorted((n for n in names if any(med[l].get(n, 0.0) >= floor for l in labels)),
                   key=lambda n: -max(med[l].get(n, 0.0) for l in labels))
    if not names:
        return ""
    lines = [["process/thread: CPU in the 2-12 s idle window (ms, medians)"] + labels]
    for n in names:
        lines.append([n] + ["%.1f" % (1000 * med[l].get(n, 0.0)) for l in labels])
    return markdown_table(lines)


def median_rows_table(title, labels, values_of):
    """A table of each name's medians per client; values_of(label) gives {name: [tuple of numbers, ...]} with the
    names in the order first seen. Each cell is the tuple's medians joined by " / "."""
    names, med = [], {}
    for label in labels:
        values = values_of(label)
        names += [n for n in values if n not in names]
        med[label] = {n: tuple(statistics.median(v[i] for v in vs) for i in range(len(vs[0])))
                      for n, vs in values.items()}
    if not names:
        return ""
    lines = [[title] + labels]
    for n in names:
        lines.append([n] + [" / ".join("%g" % x for x in med[l][n]) if n in med[l] else "-" for l in labels])
    return markdown_table(lines)


def process_table(results, labels):
    """Medians of each process's PSS, USS and anonymous memory at the end (a name seen more than once is numbered
    in pid order)."""
    def values_of(label):
        values = {}
        for r in results:
            if r["client"] != label:
                continue
            seen = {}
            for p in r.get("per_process", []):
                seen[p["name"]] = seen.get(p["name"], 0) + 1
                name = p["name"] + ("" if seen[p["name"]] == 1 else " #%d" % seen[p["name"]])
                values.setdefault(name, []).append((p["pss_mb"], p["uss_mb"], p.get("anon_mb", 0)))
        return values
    return median_rows_table("process at the end: PSS / USS / anonymous (MB, medians)", labels, values_of)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--zerovan", default="build/bin/zerovan")
    ap.add_argument("--before", default=None)
    ap.add_argument("--no-hexchat", action="store_true")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--names", type=int, default=10000)
    ap.add_argument("--msgs", type=int, default=100000)
    ap.add_argument("--split", type=int, default=5000)
    ap.add_argument("--warmup", type=float, default=3.0)
    ap.add_argument("--idle", type=float, default=10.0)
    ap.add_argument("--timeout", type=int, default=600)
    ap.add_argument("--launch-only", action="store_true", help="only the launch rows (no replay, idle or memory)")
    ap.add_argument("--out", default=None, help="also append every round's results as JSON lines")
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="zv-side-by-side-")
    os.chmod(work, 0o755)  # HexChat runs as nobody when this runs as root
    xvfb = Xvfb()
    try:
        watcher = WindowWatcher(xvfb.display)
        clients = []
        if args.before:
            clients.append(Zerovan("before", args.before, work, free_port()))
        clients.append(Zerovan("zerovan", args.zerovan, work, free_port()))
        if not args.no_hexchat:
            clients.append(HexChat("hexchat", work, free_port()))
        results = interleaved_rounds(clients, args, lambda client, n: run_round(client, n, args, xvfb, watcher, work))
        print(table(results, [c.label for c in clients]))
        per_process = process_table(results, [c.label for c in clients])
        if per_process:
            print()
            print(per_process)
        per_process_cpu = cpu_table(results, [c.label for c in clients])
        if per_process_cpu:
            print()
            print(per_process_cpu)
        per_thread_cpu = thread_table(results, [c.label for c in clients])
        if per_thread_cpu:
            print()
            print(per_thread_cpu)
    finally:
        xvfb.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
