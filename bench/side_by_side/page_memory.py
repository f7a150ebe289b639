#!/usr/bin/python3
"""What the chat pages hold in the web engine's render process, before and after the flood: one round of
frontend_vs_hexchat.py per build (Zerovan only, interleaved when several builds are given), with the engine's
remote debugging on. It reads twice: once the window shows #big, before the replay (the floor: the style's chat
pages with their first lines), and at the round's end after the idle window:
- the render processes' PSS, USS and anonymous memory, the anonymous memory by mapping kind ([heap] is the C
  library's main heap; unnamed mappings by size class and permissions, and the unnamed writable ones of 64 KB to
  1 MB by size: the document heap's pages, 120 KB writable each between guard pages, are of this class),
  then every page's own counts through the engine's debugging protocol after a full collection: documents, nodes
  and script event listeners (Memory.getDOMCounters), the script heap in use and allocated
  (Runtime.getHeapUsage), the message lines and images in its document; with --snapshot, at the end only (a
  snapshot is serialised in the render process's heap, which keeps the pages), the snapshot's nodes by type and
  name (self sizes) and its detached document nodes;
- with --pressure, after that every render process is told of critical memory pressure and read again: what the
  engine keeps that it would give back;
- with --blank, then every page is navigated to about:blank, collected, and the render processes are read again:
  what stays with no page of ours.
--env LABEL:NAME=VALUE sets a variable for one build's programs (e.g. a C library tunable).

Usage: bench/side_by_side/page_memory.py [--zerovan LABEL=build/bin/zerovan ...] [--rounds 1] [--msgs 100000]
       [--names 10000] [--blank] [--pressure] [--env LABEL:NAME=VALUE ...] [--snapshot]
Needs what frontend_vs_hexchat.py needs. Run it under taskset like every benchmark here.
"""
import base64, collections, json, os, socket, struct, sys, time, urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import frontend_vs_hexchat as fvh  # noqa: E402
import procstat  # noqa: E402


class DevTools:
    """The smallest web socket client the debugging protocol needs: text frames, masked out, any length in."""
    def __init__(self, url):
        host, _, path = url[len("ws://"):].partition("/")
        h, _, p = host.partition(":")
        self.s = socket.create_connection((h, int(p)), timeout=120)
        key = base64.b64encode(os.urandom(16)).decode()
        self.s.sendall(("GET /%s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (path, host, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.s.recv(1)
            if not chunk: raise RuntimeError("no web socket")
            head += chunk
        if b" 101 " not in head.split(b"\r\n")[0]: raise RuntimeError(head.decode(errors="replace"))
        self.next_id, self.events = 0, []

    def _read(self, n):
        out = bytearray()
        while len(out) < n:
            chunk = self.s.recv(min(1 << 20, n - len(out)))
            if not chunk: raise RuntimeError("web socket closed")
            out += chunk
        return bytes(out)

    def _message(self):
        data = b""
        while True:
            b0, b1 = self._read(2)
            n = b1 & 0x7f
            if n == 126: n = struct.unpack(">H", self._read(2))[0]
            elif n == 127: n = struct.unpack(">Q", self._read(8))[0]
            if b1 & 0x80: raise RuntimeError("masked frame from the engine")
            data += self._read(n)
            if b0 & 0x80: return json.loads(data)

    def call(self, method, on_event=None, **params):
        self.next_id += 1
        payload = json.dumps({"id": self.next_id, "method": method, "params": params}).encode()
        mask = os.urandom(4)
        n = len(payload)
        head = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else
                                bytes([0x80 | 126]) + struct.pack(">H", n) if n < 65536 else
                                bytes([0x80 | 127]) + struct.pack(">Q", n))
        self.s.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))
        while True:
            m = self._message()
            if m.get("id") == self.next_id:
                if "error" in m: raise RuntimeError("%s: %s" % (method, m["error"]))
                return m.get("result", {})
            if on_event: on_event(m)
            else: self.events.append(m)

    def wait_event(self, name, on_event=None, timeout=60):
        self.s.settimeout(timeout)
        while True:
            m = self._message()
            if m.get("method") == name: return m
            if on_event: on_event(m)

    def close(self):
        self.s.close()


def targets(port):
    with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port, timeout=10) as r:
        return [t for t in json.load(r) if t.get("type") == "page" and t.get("webSocketDebuggerUrl")]


PAGE_SCRIPT = """(() => {
  const lines = document.getElementById('lines');
  return JSON.stringify({url: location.href.replace(/^.*\\//, ''),
    lines: lines ? lines.children.length : -1,
    elements: document.getElementsByTagName('*').length,
    images: document.images.length,
    fonts: document.fonts ? document.fonts.size : -1,
    text_kb: Math.round((document.documentElement.outerHTML.length) / 1024)});
})()"""


def snapshot_summary(dt):
    """The heap snapshot's nodes by type and name: count and self size; detached document nodes apart."""
    chunks = []
    def on_event(m):
        if m.get("method") == "HeapProfiler.addHeapSnapshotChunk": chunks.append(m["params"]["chunk"])
    dt.call("HeapProfiler.takeHeapSnapshot", on_event=on_event, reportProgress=False, captureNumericValue=False)
    snap = json.loads("".join(chunks))
    meta = snap["snapshot"]["meta"]
    fields, types = meta["node_fields"], meta["node_types"][0]
    nf = len(fields)
    it, iname, isize = fields.index("type"), fields.index("name"), fields.index("self_size")
    idet = fields.index("detachedness") if "detachedness" in fields else None
    nodes, strings = snap["nodes"], snap["strings"]
    by_type, by_name, detached = collections.Counter(), collections.Counter(), collections.Counter()
    count_type, count_name, count_detached = collections.Counter(), collections.Counter(), collections.Counter()
    for i in range(0, len(nodes), nf):
        t, name, size = types[nodes[i + it]], strings[nodes[i + iname]], nodes[i + isize]
        by_type[t] += size; count_type[t] += 1
        key = t + ":" + (name[:40] if t in ("object", "native", "closure", "code", "hidden", "array") else "")
        by_name[key] += size; count_name[key] += 1
        if (idet is not None and nodes[i + idet] == 2) or name.startswith("Detached "):
            detached[name[:40]] += size; count_detached[name[:40]] += 1
    return {"total_kb": round(sum(by_type.values()) / 1024),
            "by_type": {t: [count_type[t], round(s / 1024)] for t, s in by_type.most_common()},
            "top": {k: [count_name[k], round(s / 1024)] for k, s in by_name.most_common(25)},
            "detached": {k: [count_detached[k], round(s / 1024)] for k, s in detached.most_common(10)}}


def page_counts(port, snapshot):
    out = []
    for t in targets(port):
        dt = DevTools(t["webSocketDebuggerUrl"])
        try:
            dt.call("HeapProfiler.collectGarbage")
            row = json.loads(dt.call("Runtime.evaluate", expression=PAGE_SCRIPT, returnByValue=True)["result"]["value"])
            row.update(dt.call("Memory.getDOMCounters"))
            usage = dt.call("Runtime.getHeapUsage")
            row["js_used_kb"], row["js_total_kb"] = round(usage["usedSize"] / 1024), round(usage["totalSize"] / 1024)
            if snapshot:
                row["snapshot"] = snapshot_summary(dt)
            out.append(row)
        finally:
            dt.close()
    return out


def anon_kinds(pid):
    """The process's anonymous memory (kB) by mapping kind: [heap], [stack], and unnamed mappings by their size
    class and permissions (the engine's allocators reserve in large aligned runs, thread stacks come with a
    guard page)."""
    kinds, current = collections.Counter(), None
    counts = collections.Counter()
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            parts = line.split()
            if "-" in parts[0] and len(parts) >= 5 and parts[0][0] in "0123456789abcdef" and ":" not in parts[0]:
                lo, hi = (int(x, 16) for x in parts[0].split("-"))
                name = parts[5] if len(parts) > 5 else ""
                size = (hi - lo) // 1024
                if name: current = name if name.startswith("[") else "file-backed"
                else: current = "anon %s %s" % (parts[1], "<=64K" if size <= 64 else "<=1M" if size <= 1024 else
                                                 "<=4M" if size <= 4096 else ">4M")
                counts[current] += 1
                if not name and parts[1] == "rw-p" and 64 < size <= 1024: counts["size %dK" % size] += 1
                continue
            if parts[0] == "Anonymous:":
                kinds[current] += int(parts[1])
    out = {k: [counts[k], v] for k, v in kinds.most_common() if v}
    out["rw <=1M by size"] = dict(sorted(((k, c) for k, c in counts.items() if k.startswith("size ")),
                                         key=lambda kc: -kc[1])[:6])
    return out


def engine_kind(pid):
    cmd = open("/proc/%d/cmdline" % pid, "rb").read().split(b"\0")
    return next((a.split(b"=", 1)[1].decode() for a in cmd if a.startswith(b"--type=")), None)


def renderer_memory(tag):
    """The render processes: started as such, or forked by the zygote (they keep its command line)."""
    out = []
    for pid in sorted(procstat.tagged_pids(tag)):
        try:
            kind = engine_kind(pid)
            parent = int(open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()[1])
            if kind != "renderer" and not (kind == "zygote" and engine_kind(parent) == "zygote"): continue
            p, u, a = procstat._rollup(pid)
            out.append({"pid": pid, "pss_mb": round(p / 1024, 1), "uss_mb": round(u / 1024, 1),
                        "anon_mb": round(a / 1024, 1), "anon_kinds_kb": anon_kinds(pid)})
        except OSError:
            pass
    return out


def main():
    ap = fvh.zerovan_tool_parser(__doc__)
    ap.add_argument("--blank", action="store_true")
    ap.add_argument("--pressure", action="store_true")
    ap.add_argument("--env", action="append", default=[], help="LABEL:NAME=VALUE, set for that build's programs")
    ap.add_argument("--snapshot", action="store_true")
    args = ap.parse_args()
    ports, readings = {}, collections.defaultdict(dict)

    original_env = fvh.Zerovan.env
    def env(self, home, tag, display=None):
        e = original_env(self, home, tag, display)
        for setting in args.env:
            label, _, assignment = setting.partition(":")
            if label == self.label:
                name, _, value = assignment.partition("=")
                e[name] = value
        if display:
            ports[tag] = fvh.free_port()
            e["QTWEBENGINE_REMOTE_DEBUGGING"] = "127.0.0.1:%d" % ports[tag]
        return e
    fvh.Zerovan.env = env

    def read(tag, when):
        port = ports[tag]
        # A heap snapshot is serialised in the render process's own heap, which keeps the pages: only the last
        # reading takes one, after the memory is read.
        r = {"renderers": renderer_memory(tag), "pages": page_counts(port, args.snapshot and when == "after")}
        readings[tag][when] = r

    original_cpu = procstat.cpu_seconds
    def cpu_seconds(tag):
        if tag in ports and "floor" not in readings[tag]:
            time.sleep(3)
            read(tag, "floor")
        return original_cpu(tag)
    fvh.procstat.cpu_seconds = cpu_seconds

    original_memory = procstat.memory
    def memory(tag):
        out = original_memory(tag)
        read(tag, "after")
        if args.pressure:
            for t in targets(ports[tag]):
                dt = DevTools(t["webSocketDebuggerUrl"])
                try: dt.call("Memory.simulatePressureNotification", level="critical")
                finally: dt.close()
            time.sleep(3)
            readings[tag]["pressure"] = {"renderers": renderer_memory(tag)}
        if args.blank:
            for t in targets(ports[tag]):
                dt = DevTools(t["webSocketDebuggerUrl"])
                try:
                    dt.call("Page.navigate", url="about:blank")
                finally:
                    dt.close()
            time.sleep(2)
            for t in targets(ports[tag]):
                dt = DevTools(t["webSocketDebuggerUrl"])
                try: dt.call("HeapProfiler.collectGarbage")
                finally: dt.close()
            time.sleep(3)
            readings[tag]["blank"] = {"renderers": renderer_memory(tag)}
        return out
    fvh.procstat.memory = memory

    def collect(client, n, result):
        tag = next(t for t in readings if t.startswith("%s-%d-" % (client.label, n)))
        print(json.dumps({"client": client.label, "round": n, "msgs_cpu_s": result.get("msgs_cpu_s"),
                          "idle_cpu_pct": result.get("idle_cpu_pct"), "idle_later_cpu_pct": result.get("idle_later_cpu_pct"),
                          "idle_cpu_by_process": result.get("idle_cpu_by_process"),
                          "per_process": result.get("per_process"), **readings.pop(tag)}, indent=1), flush=True)

    fvh.zerovan_rounds(args, collect)


if __name__ == "__main__":
    main()
