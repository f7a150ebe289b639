#!/usr/bin/python3
"""Zerovan and HexChat side by side on what a user sees first and what a window left alone costs: the launch with a
saved connection (the agent not running, then, for Zerovan, once more with the agent still running), and the CPU
and wake-ups of the idle window with its input line focused. Interleaved rounds on a private Xvfb, medians and
ratios.

Usage: bench/side_by_side/idle_and_launch.py [--zerovan build/bin/zerovan] [--before OTHER/bin/zerovan]
           [--rounds 5] [--idle-rounds 2] [--idle 60] [--quiet 10] [--display :67] [--no-hexchat] [--out FILE]
Run it as an unprivileged user, as a user runs both programs: the web engine keeps its sandbox on then (as root
Zerovan runs without it and HexChat as the user nobody). The builds must be readable by that user. Needs the
Debian packages xvfb, python3-xlib and hexchat (none of them is needed by the tests). Run it under `taskset` like
every benchmark here; the machine is shared and noisy, so compare the clients within one sitting, as ratios.

Zerovan's saved state is a user's: the agent's stored connection, and the front end's last arrangement of one
earlier run that showed #big (made once per build, before the rounds). Each round starts each client afresh, in a
new HOME holding that state, against a replay server (replay_server.py beside this file, nothing to replay) that
puts the client into #big:
- cold launch: from starting the program to its first window (a top-level window of at least 300x200 mapped with
  a title on the X server; there is no window manager), and to that window titled with #big, the chat restored
  (HexChat: joined); also to the replay server seeing the client register;
- idle (the first --idle-rounds rounds): the window gets the input focus and one key and its undo (a, BackSpace)
  reach the input line, as a user who typed last; after --quiet seconds without input, over --idle seconds, the CPU
  (the scheduler's nanosecond run time, every thread) as % of a core, and the context switches a second (every
  thread's, voluntary and forced: each is a thread woken or preempted), summed over the client's processes: those
  that carry the round's tag in their environment and everything they started (the front end, the agent, the web
  engine's sandboxed helpers, whose environment their own user cannot read); HexChat's own;
- Zerovan only, warm launch: the front end is ended (SIGTERM: the agent stays, as the user's quit leaves it), and
  started again: the same times (a title naming #big waited for up to 15 s; "warm_title" in the round's JSON gives
  the title when none came).
"""
import argparse, json, os, queue, shutil, signal, statistics, subprocess, sys, tempfile, threading, time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import procstat  # noqa: E402
from frontend_vs_hexchat import HexChat, Xvfb, Zerovan, free_port, interleaved_rounds, markdown_table, median_rows_table, press_key, stop_tagged  # noqa: E402


class Replay:
    """replay_server.py with nothing to replay, holding the client's connection until closed; its lines (JSON) read
    on a thread of their own."""
    def __init__(self, port, timeout=1200):
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "replay_server.py"), "--port", str(port),
                                      "--names=0", "--msgs=0", "--split=0", "--hold", "--timeout=%d" % timeout],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=lambda: [self.lines.put(json.loads(l)) for l in self.proc.stdout], daemon=True).start()
        time.sleep(0.3)  # listening

    def read(self, timeout=60):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            raise RuntimeError("the replay server said nothing within %d s" % timeout) from None

    def close(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try: self.proc.wait(10)
        except subprocess.TimeoutExpired: self.proc.kill()


class TitleWatcher:
    """Records when the first top-level window of a useful size is mapped with a title, and when a mapped one first
    carries a title holding the awaited text."""
    def __init__(self, display):
        from Xlib import X, display as xdisplay
        self.X = X
        self.d = xdisplay.Display(display)
        self.net_wm_name = self.d.intern_atom("_NET_WM_NAME")
        self.root = self.d.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.d.sync()
        self.lock = threading.Lock()
        self.arm(None)
        threading.Thread(target=self.run, daemon=True).start()

    def arm(self, awaited):
        with self.lock:
            self.awaited, self.titled, self.reached, self.window, self.mapped = awaited, None, None, None, set()

    def times(self):
        with self.lock:
            return self.titled, self.reached

    def title_of(self, window):
        name = window.get_full_text_property(self.net_wm_name) or window.get_wm_name()
        return str(name or "")

    def check(self, window, t):
        try:
            title = self.title_of(window)
        except Exception:
            return
        with self.lock:
            if not title or window.id not in self.mapped:
                return
            self.window = window.id
            if self.titled is None:
                self.titled = t
            if self.reached is None and self.awaited and self.awaited in title:
                self.reached = t

    def run(self):
        from Xlib import Xatom
        X = self.X
        while True:
            try:
                e = self.d.next_event()
            except Exception:  # the X server went away at the end
                return
            t = time.time()
            if e.type == X.MapNotify and not e.override:
                try:
                    g = e.window.get_geometry()
                    if g.width < 300 or g.height < 200:
                        continue
                    e.window.change_attributes(event_mask=X.PropertyChangeMask)
                except Exception:
                    continue
                with self.lock:
                    self.mapped.add(e.window.id)
                self.check(e.window, t)
            elif e.type == X.PropertyNotify and e.atom in (self.net_wm_name, Xatom.WM_NAME):
                self.check(e.window, t)

    def latest(self):
        with self.lock:
            window_id = self.window
        return self.d.create_resource_object("window", window_id)

    def focus(self):
        self.latest().set_input_focus(self.X.RevertToParent, self.X.CurrentTime); self.d.sync()

    def key(self, keysym_name, *modifier_names):
        press_key(self.d, self.X, keysym_name, *modifier_names)

    def show_chat(self, name, timeout=20):
        """Next Chat (Ctrl+PageDown) until the window's title names the chat."""
        end = time.time() + timeout
        while time.time() < end:
            if name in self.title_of(self.latest()):
                return
            self.focus(); self.key("Next", "Control_L")
            step_end = time.time() + 1.0
            while time.time() < step_end and name not in self.title_of(self.latest()):
                time.sleep(0.05)
        raise RuntimeError("the window never showed %s" % name)

    def type_and_undo(self):
        """The input focus to the client's window; one key and its undo, as a user who typed last."""
        self.focus()
        time.sleep(0.5)
        for name in ("a", "BackSpace"):
            self.key(name)
            time.sleep(0.2)


class ZerovanShowingChat(Zerovan):
    """Zerovan whose saved state, as a user's, has the chat the connection joins on screen at the last quit: the
    agent's stored connection, and the front end's last arrangement of one run that showed #big."""
    def __init__(self, label, binary, work, port, display, watcher):
        self.display, self.watcher = display, watcher
        super().__init__(label, binary, work, port)

    def make_template(self):
        super().make_template()
        home = self.template
        tag = "template-shown-%s-%d" % (self.label, os.getpid())
        rs = Replay(self.port)
        proc = None
        try:
            self.watcher.arm("Zerovan")
            proc = self.launch(home, tag, self.display)
            rs.read(); rs.read()  # registered, the empty phases answered
            end = time.time() + 60
            while self.watcher.times()[0] is None:
                if time.time() > end: raise RuntimeError("the template's front end showed no window")
                time.sleep(0.05)
            time.sleep(1)
            self.watcher.show_chat("#big")
            time.sleep(1)
            end_front_end(proc, tag)
        finally:
            stop_tagged(tag, proc.pid if proc else None)  # the agent stores its connection as it quits
            rs.close()
        shutil.rmtree(os.path.join(home, "run")); os.makedirs(os.path.join(home, "run"), mode=0o700)
        for name in ("zerovan.err",):
            if os.path.exists(os.path.join(home, name)): os.remove(os.path.join(home, name))


def client_pids(tag):
    """The tagged processes and every process they started: the web engine's sandboxed helpers cannot be told by
    their environment (the sandbox makes them undumpable, their environment unreadable to their own user)."""
    parents = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/stat" % name) as f:
                    parents[int(name)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    found = set(procstat.tagged_pids(tag))
    grown = True
    while grown:
        more = {pid for pid, parent in parents.items() if parent in found and pid not in found}
        found |= more
        grown = bool(more)
    return sorted(found)


def sample(tag):
    """{(process name, pid, tid): (CPU seconds, context switches)} of every thread of the client's processes (a
    process name seen more than once numbered in pid order)."""
    out = {}
    for process, pid, tid in procstat.numbered_threads(client_pids(tag)):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                cpu = int(f.read().split()[0]) / 1e9
            switches = 0
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                for line in f:
                    if "ctxt_switches" in line:
                        switches += int(line.split()[1])
        except (OSError, IndexError, ValueError):
            continue
        out[(process, pid, tid)] = (cpu, switches)
    return out


def idle_between(before, after, seconds):
    """(CPU % of a core, context switches a second, {process: [CPU %, switches a second]}) from one sample to the
    next: each thread's growth (a thread that started between them counts from 0; one that ended is lost)."""
    by_process = {}
    for key, (cpu, switches) in after.items():
        c0, s0 = before.get(key, (0.0, 0))
        entry = by_process.setdefault(key[0], [0.0, 0])
        entry[0] += cpu - c0; entry[1] += switches - s0
    cpu = sum(c for c, _ in by_process.values()); switches = sum(s for _, s in by_process.values())
    return (round(100 * cpu / seconds, 3), round(switches / seconds, 1),
            {name: [round(100 * c / seconds, 3), round(s / seconds, 1)] for name, (c, s) in by_process.items()})


def launch(client, home, tag, display, watcher, rs, out, prefix):
    watcher.arm("#big")
    t0 = time.time()
    proc = client.launch(home, tag, display)
    end = time.time() + 60
    while watcher.times()[0] is None:
        if time.time() > end: raise RuntimeError("no titled window within 60 s")
        time.sleep(0.01)
    end = time.time() + 15
    while watcher.times()[1] is None and time.time() < end:
        time.sleep(0.01)
    titled, reached = watcher.times()
    out[prefix + "_titled_s"] = round(titled - t0, 3)
    if reached is None:
        out[prefix + "_title"] = watcher.title_of(watcher.latest())
    else:
        out[prefix + "_s"] = round(reached - t0, 3)
    if rs is not None:
        out[prefix + "_registered_s"] = round(rs.read()["registered"] - t0, 3)
    return proc


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return None


def end_front_end(proc, tag, agent_name="zerovan-agent"):
    """SIGTERM to the front end alone; waits until it and the web engine's helpers are gone, the agent left."""
    proc.send_signal(signal.SIGTERM)
    proc.wait(30)
    end = time.time() + 30
    while time.time() < end:
        if all(comm(p) in (agent_name, None) for p in client_pids(tag)):
            break
        time.sleep(0.1)


def run_round(client, n, args, xvfb, watcher, work):
    tag = "%s-%d-%d" % (client.label, n, os.getpid())
    round_dir = tempfile.mkdtemp(prefix="%s-%d-" % (client.label, n), dir=work)
    os.chmod(round_dir, 0o755)
    home = client.fresh_home(round_dir)
    rs = Replay(client.port, int(args.quiet + args.idle + 300))
    out = {"client": client.label, "round": n}
    proc = None
    try:
        proc = launch(client, home, tag, xvfb.display, watcher, rs, out, "cold")
        rs.read()  # the empty phases answered
        if n < args.idle_rounds:
            time.sleep(2)
            watcher.type_and_undo()
            time.sleep(args.quiet)
            p0 = sample(tag); m0 = time.monotonic()
            time.sleep(args.idle)
            p1 = sample(tag); m1 = time.monotonic()
            out["idle_cpu_pct"], out["idle_switches_per_s"], out["idle_by_process"] = idle_between(p0, p1, m1 - m0)
        if isinstance(client, Zerovan):
            time.sleep(2)  # what the launch left to do, and the agent's first save
            end_front_end(proc, tag)
            proc = launch(client, home, tag, xvfb.display, watcher, None, out, "warm")
    finally:
        stop_tagged(tag, proc.pid if proc else None)
        rs.close()
        shutil.rmtree(round_dir, ignore_errors=True)
    return out


ROWS = [("cold_titled_s", "cold launch, saved connection, to the titled window (s)"),
        ("cold_s", "cold launch to the window titled #big (s)"),
        ("cold_registered_s", "cold launch to the saved connection registered (s)"),
        ("warm_titled_s", "warm launch (agent running) to the titled window (s)"),
        ("warm_s", "warm launch to the window titled #big (s)"),
        ("idle_cpu_pct", "idle, input line focused: CPU (% of a core)"),
        ("idle_switches_per_s", "idle, input line focused: context switches a second")]


def table(results, labels):
    peer = "hexchat" if "hexchat" in labels else None
    ours = [l for l in labels if l != peer]
    med = {}
    for label in labels:
        rs = [r for r in results if r["client"] == label]
        med[label] = {k: statistics.median(v) if (v := [r[k] for r in rs if r.get(k) is not None]) else None
                      for k, _ in ROWS}
    counts = {k: max(len([r for r in results if r["client"] == l and r.get(k) is not None]) for l in labels)
              for k, _ in ROWS}
    head = ["metric (median)", "rounds"] + labels + (["%s/%s" % (l, peer) for l in ours] if peer else [])
    lines = [head]
    for k, title in ROWS:
        if counts[k] == 0:
            continue
        row = [title, str(counts[k])] + ["-" if med[l][k] is None else "%g" % med[l][k] for l in labels]
        if peer:
            for l in ours:
                a, b = med[l][k], med[peer][k]
                row.append("%.2fx" % (a / b) if a is not None and b else "-")
        lines.append(row)
    return markdown_table(lines)


def process_table(results, labels):
    """Medians of each process's share of the idle window: CPU % of a core / context switches a second."""
    def values_of(label):
        values = {}
        for r in results:
            if r["client"] == label:
                for name, (c, s) in r.get("idle_by_process", {}).items():
                    values.setdefault(name, []).append((c, s))
        return values
    return median_rows_table("process, idle: CPU % / context switches a second (medians)", labels, values_of)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--zerovan", default="build/bin/zerovan")
    ap.add_argument("--before", default=None, help="a second Zerovan build, measured in every round too")
    ap.add_argument("--no-hexchat", action="store_true")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--idle-rounds", type=int, default=2, help="the first rounds also measure the idle window")
    ap.add_argument("--idle", type=float, default=60.0, help="seconds measured")
    ap.add_argument("--quiet", type=float, default=10.0, help="seconds without input before the measurement")
    ap.add_argument("--display", default=None, help="the Xvfb to start, e.g. :67 (default: a free one)")
    ap.add_argument("--out", default=None, help="also append every round's results as JSON lines")
    args = ap.parse_args()
    if os.getuid() == 0:
        print("as root the web engine runs without its sandbox and HexChat as nobody: "
              "run this as an unprivileged user to compare what users run", file=sys.stderr)
    work = tempfile.mkdtemp(prefix="zv-idle-launch-")
    os.chmod(work, 0o755)
    xvfb = Xvfb(args.display)
    try:
        watcher = TitleWatcher(xvfb.display)
        clients = []
        if args.before:
            clients.append(ZerovanShowingChat("before", args.before, work, free_port(), xvfb.display, watcher))
        clients.append(ZerovanShowingChat("zerovan", args.zerovan, work, free_port(), xvfb.display, watcher))
        if not args.no_hexchat:
            clients.append(HexChat("hexchat", work, free_port()))
        results = interleaved_rounds(clients, args, lambda client, n: run_round(client, n, args, xvfb, watcher, work))
        labels = [c.label for c in clients]
        print(table(results, labels))
        per_process = process_table(results, labels)
        if per_process:
            print()
            print(per_process)
    finally:
        xvfb.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
