#!/usr/bin/python3
"""Where the front end's own memory sits after the flood: one round of frontend_vs_hexchat.py per build
(Zerovan only, interleaved when several builds are given), and at its end, before the processes stop, the
front end's anonymous memory split into
- its C library heap: what is in use, what is free but still resident (the pages a free block shares with live
  blocks, which no trim can give back), what was given back; the block sizes that hold the most, and the free
  blocks that keep the most resident, by size and by range; for the free runs from 4 KB, the live blocks beside
  them (size and the shape of the first text in them), which are what keeps those pages;
- the large blocks mapped apart from the heap (the web view's frame images are in the heap or apart, as the C
  library's threshold for mapping blocks apart stands at the time);
- the rest (relocated library data, thread stacks).
The heap is read by gdb (it stops the program for a moment: `dump memory` of the heap mapping) and walked by
its block headers; a page that reads as zeros counts as given back. Reading it makes those pages resident
again, so the round's own memory figures are taken first.

With --resizes N the window is resized N times after the flood (the web view's frame images made anew each
time) and given its size back before the memory is read: what the old images leave behind shows.

Usage: bench/side_by_side/frontend_heap.py [--zerovan LABEL=build/bin/zerovan ...] [--rounds 1] [--msgs 100000]
       [--resizes 0]
Needs what frontend_vs_hexchat.py needs, and gdb. Run it under taskset like every benchmark here.
"""
import collections, json, os, re, struct, subprocess, sys, tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import frontend_vs_hexchat as fvh  # noqa: E402
import procstat  # noqa: E402

PAGE = 4096


def mappings(pid):
    """(start, end, name, anonymous kB) of every mapping."""
    out, cur = [], None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            m = re.match(r"^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \S+\s*(.*)$", line)
            if m:
                cur = [int(m.group(1), 16), int(m.group(2), 16), m.group(3).strip(), 0]
                out.append(cur)
            elif line.startswith("Anonymous:"):
                cur[3] = int(line.split()[1])
    return out


def walk(data):
    """The heap's blocks as (offset, size, in use), from the glibc block headers (a block is in use when the
    next one's header says so; blocks in the thread cache and fast bins count as in use)."""
    blocks, off = [], 0
    while off + 16 <= len(data):
        size = struct.unpack_from("<Q", data, off + 8)[0] & ~7
        if size == 0 or off + size > len(data):
            break
        blocks.append([off, size, False])
        off += size
    for i in range(len(blocks) - 1):
        blocks[i][2] = bool(struct.unpack_from("<Q", data, blocks[i + 1][0] + 8)[0] & 1)
    return blocks[:-1]  # the last is the top


RANGES = [(1024, "<1K"), (4096, "1-4K"), (32768, "4-32K"), (float("inf"), ">=32K")]


def pinned_by(data, off, size):
    """A live block by its size and the shape of the first text it holds (digits as 9), e.g. 48:'~u99999'."""
    m = re.search(rb"(?:[\x20-\x7e]\x00){4,}|[\x20-\x7e]{6,}", data[off + 16:off + min(size, 272)])
    if not m:
        return "%d:-" % size
    text = m.group(0).decode("utf-16le" if m.group(0)[1:2] == b"\0" else "latin-1")[:24]
    return "%d:%s" % (size, re.sub(r"[0-9]", "9", text))


def split_heap(data):
    zero = bytes(PAGE)
    resident = lambda page: data[page:page + PAGE] != zero
    used = collections.Counter()
    free_resident = collections.Counter()
    free_count = collections.Counter()
    by_range = collections.Counter()
    pinning = collections.Counter()
    total_used = total_free = 0
    blocks = walk(data)
    for i, (off, size, in_use) in enumerate(blocks):
        if in_use:
            used[size] += 1
            total_used += size
            continue
        total_free += size
        free_count[size] += 1
        # what of the free block lies on pages that are still resident
        page = off // PAGE * PAGE
        stay = 0
        while page < off + size:
            lo, hi = max(page, off), min(page + PAGE, off + size)
            if resident(page):
                stay += hi - lo
            page += PAGE
        free_resident[size] += stay
        by_range[next(label for limit, label in RANGES if size < limit)] += stay
        if size >= 4096 and stay:
            # the live blocks on either side keep the run's pages: their text tells whose they are
            for j in (i - 1, i + 1):
                if 0 <= j < len(blocks) and blocks[j][2]:
                    pinning[pinned_by(data, *blocks[j][:2])] += 1
    pages = sum(1 for p in range(0, len(data) // PAGE * PAGE, PAGE) if resident(p))
    return {
        "heap_mb": round(len(data) / 2**20, 2),
        "resident_mb": round(pages * PAGE / 2**20, 2),
        "in_use_mb": round(total_used / 2**20, 2),
        "free_mb": round(total_free / 2**20, 2),
        "free_resident_mb": round(sum(free_resident.values()) / 2**20, 2),
        "in_use_by_size": [(s, c, round(s * c / 1024)) for s, c in sorted(used.items(), key=lambda x: -x[0] * x[1])[:15]],
        "free_resident_by_size": [(s, free_count[s], round(v / 1024)) for s, v in free_resident.most_common(8)],
        "free_resident_kb_by_range": {label: round(by_range[label] / 1024) for _, label in RANGES},
        "runs_from_4k_pinned_by": pinning.most_common(10),
    }


def inspect(pid):
    maps = mappings(pid)
    heap = [m for m in maps if m[2] == "[heap]"][0]
    unnamed = sorted((m[3] for m in maps if not m[2] and m[3] >= 1024), reverse=True)
    handle, dump = tempfile.mkstemp(prefix="zv-heap-%d-" % pid, suffix=".bin")
    os.close(handle)
    subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-ex", "dump memory %s 0x%x 0x%x" % (dump, heap[0], heap[1])],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300, check=True)
    with open(dump, "rb") as f:
        data = f.read()
    os.unlink(dump)
    out = split_heap(data)
    out["anonymous_mb"] = round(sum(m[3] for m in maps) / 1024, 1)
    out["heap_anonymous_mb"] = round(heap[3] / 1024, 1)
    out["large_blocks_outside_heap_kb"] = unnamed
    out["library_data_mb"] = round(sum(m[3] for m in maps if m[2].startswith("/")) / 1024, 1)
    return out


def resize(watcher, times):
    """The client's latest window resized `times` times, then its size given back; each size is left to draw."""
    import time
    with watcher.lock:
        window_id = watcher.last["window"]
    w = watcher.d.create_resource_object("window", window_id)
    g = w.get_geometry()
    for n in range(times):
        w.configure(width=g.width - 40 * (n % 4 + 1), height=g.height - 30 * (n % 4 + 1))
        watcher.d.sync()
        time.sleep(0.7)
    w.configure(width=g.width, height=g.height)
    watcher.d.sync()
    time.sleep(3)


def main():
    ap = fvh.zerovan_tool_parser(__doc__)
    ap.add_argument("--resizes", type=int, default=0)
    args = ap.parse_args()
    seen = {}
    window = []  # the round's window watcher, for the resizes
    memory = procstat.memory

    def memory_and_heap(tag):
        # The round's memory step, then the front end's heap: reading the heap makes the pages it gave back
        # resident again, so it comes last.
        if args.resizes:
            resize(window[0], args.resizes)
        out = memory(tag)
        for pid in procstat.tagged_pids(tag):
            try:
                if open("/proc/%d/comm" % pid).read().strip() == "zerovan":
                    seen["heap"] = inspect(pid)
            except OSError:
                pass
        return out
    fvh.procstat.memory = memory_and_heap

    def report(client, n, r):
        r["heap"] = seen.pop("heap", None)
        front = [p for p in r.get("per_process", []) if p["name"] == "zerovan"]
        print(json.dumps({"client": client.label, "round": n, "msgs_cpu_s": r.get("msgs_cpu_s"),
                          "front_end": front[0] if front else None, "heap": r["heap"]}))
        sys.stdout.flush()

    fvh.zerovan_rounds(args, report, ready=window.append)


if __name__ == "__main__":
    main()
