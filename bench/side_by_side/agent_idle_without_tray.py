#!/usr/bin/python3
"""The agent's idle cost on a desktop without a tray host: one Xvfb and one private session bus (no
StatusNotifierWatcher, no X11 tray manager), every given agent started on them side by side, each in a home of
its own on a free link port. Once each has logged that it waits for a tray host, and after a settling pause,
the agents' processor time (from /proc/PID/schedstat, nanoseconds) and context switches are counted over the
same window.

Usage: bench/side_by_side/agent_idle_without_tray.py LABEL=PATH[:LIBDIR] ... [--seconds 120] [--rounds 1]
LIBDIR, when given, goes into LD_LIBRARY_PATH (main's programs in /work/wt/base*/ need their lib/).
Needs Xvfb and dbus-daemon. Run it under taskset like every benchmark here.
"""
import argparse, os, shutil, socket, subprocess, sys, tempfile, time

BUS_CONFIG = """<busconfig><type>session</type><listen>unix:path=%s</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>"""
WAITING = "until a tray host comes up"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def sample(pid):
    """(processor seconds, context switches) of one process"""
    with open("/proc/%d/schedstat" % pid) as f:
        cpu = int(f.read().split()[0]) / 1e9
    switches = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if "ctxt_switches" in line:
                switches += int(line.split()[1])
    return cpu, switches


def start_display(folder):
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-nolisten", "tcp"], pass_fds=[w],
                            stderr=subprocess.DEVNULL)
    os.close(w)
    number = os.read(r, 64).decode().strip()
    os.close(r)
    config = os.path.join(folder, "bus.conf")
    with open(config, "w") as f:
        f.write(BUS_CONFIG % os.path.join(folder, "bus"))
    bus = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--print-address", "--nofork"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return xvfb, ":" + number, bus, bus.stdout.readline().decode().strip()


def one_round(agents, seconds):
    folder = tempfile.mkdtemp(prefix="zvidle-")
    xvfb, display, bus, address = start_display(folder)
    running = []
    try:
        for label, path, libdir in agents:
            home = os.path.join(folder, label)
            os.makedirs(home)
            env = dict(os.environ, HOME=home, DISPLAY=display, QT_QPA_PLATFORM="xcb",
                       DBUS_SESSION_BUS_ADDRESS=address, ZEROVAN_LINK_PORT=str(free_port()),
                       XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"))
            for key in ("WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"):
                env.pop(key, None)
            if libdir:
                env["LD_LIBRARY_PATH"] = libdir
            log = os.path.join(home, "agent.log")
            with open(log, "w") as out:
                process = subprocess.Popen([path], env=env, stdout=out, stderr=subprocess.STDOUT)
            running.append((label, process, log))
        deadline = time.time() + 60
        while time.time() < deadline and not all(WAITING in open(log).read() for _, _, log in running):
            time.sleep(0.5)
        for label, process, log in running:
            if WAITING not in open(log).read():
                sys.exit("%s did not report waiting for a tray host; see %s" % (label, log))
        time.sleep(10)  # start-up work settles
        before = {label: sample(process.pid) for label, process, _ in running}
        time.sleep(seconds)
        return {label: tuple(b - a for a, b in zip(before[label], sample(process.pid)))
                for label, process, _ in running}
    finally:
        for _, process, _ in running:
            process.terminate()
            process.wait()
        bus.terminate()
        xvfb.terminate()
        bus.wait()
        xvfb.wait()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("agents", nargs="+", metavar="LABEL=PATH[:LIBDIR]")
    ap.add_argument("--seconds", type=float, default=120)
    ap.add_argument("--rounds", type=int, default=1)
    args = ap.parse_args()
    agents = []
    for given in args.agents:
        label, _, rest = given.partition("=")
        path, _, libdir = rest.partition(":")
        agents.append((label, path, libdir))
    print("%-10s %5s %14s %18s" % ("agent", "round", "cpu ms", "context switches"))
    for n in range(args.rounds):
        for label, (cpu, switches) in one_round(agents, args.seconds).items():
            print("%-10s %5d %14.1f %18d" % (label, n + 1, cpu * 1000, switches), flush=True)


if __name__ == "__main__":
    main()
