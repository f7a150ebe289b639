"""CPU and memory of every process of one client, found by a tag in its environment: the front end, the agent
it starts detached, the web engine's helpers and anything else they start inherit it."""
import array, os

TAG_VARIABLE = "ZVBENCH_TAG"
TICK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


def tagged_pids(tag):
    want = ("%s=%s" % (TAG_VARIABLE, tag)).encode() + b"\0"
    pids = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                if want in f.read() + b"\0":
                    pids.append(int(name))
        except OSError:
            pass
    return pids


def _stat(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime, stime, and cutime, cstime: what ended children (waited for) used
    return sum(int(x) for x in fields[11:15]) / TICK


def cpu_seconds(tag):
    total = 0.0
    for pid in tagged_pids(tag):
        try:
            total += _stat(pid)
        except (OSError, IndexError, ValueError):
            pass
    return total


def cpu_by_process(tag):
    """CPU seconds so far of each process, by name (a name seen more than once is numbered in pid order, as in
    the memory table)."""
    out, seen = {}, {}
    for pid in sorted(tagged_pids(tag)):
        try:
            name = open("/proc/%d/comm" % pid).read().strip()
            seconds = _stat(pid)
        except (OSError, IndexError, ValueError):
            continue
        seen[name] = seen.get(name, 0) + 1
        out[name + ("" if seen[name] == 1 else " #%d" % seen[name])] = seconds
    return out


def cpu_by_thread(tag):
    """CPU seconds so far of each process's threads, by "process/thread" name (process names numbered as in
    cpu_by_process; threads of one name in one process, such as a pool's workers, are summed). Read from the
    scheduler's run time in nanoseconds: the clock ticks of /proc/PID/stat are too coarse for an idle window."""
    out = {}
    for process, pid, tid in numbered_threads(sorted(tagged_pids(tag))):
        try:
            thread = open("/proc/%d/task/%s/comm" % (pid, tid)).read().strip()
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                seconds = int(f.read().split()[0]) / 1e9
        except (OSError, IndexError, ValueError):
            continue
        key = process + "/" + thread
        out[key] = out.get(key, 0.0) + seconds
    return out


def numbered_threads(pids):
    """(process name, pid, tid) of every thread of these processes, in their order; a process name seen more than
    once is numbered, as in cpu_by_process."""
    seen = {}
    for pid in pids:
        try:
            name = open("/proc/%d/comm" % pid).read().strip()
            tids = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        seen[name] = seen.get(name, 0) + 1
        process = name + ("" if seen[name] == 1 else " #%d" % seen[name])
        for tid in tids:
            yield process, pid, tid


def cpu_between(before, after, digits=2):
    """Each process's (or thread's) CPU seconds from `before` to `after` (two cpu_by_process or cpu_by_thread
    readings)."""
    return {name: round(s - before.get(name, 0.0), digits) for name, s in after.items()}


def _kb(path, key):
    with open(path) as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1])
    return 0


def _rollup(pid):
    """PSS, USS (private clean + dirty) and anonymous pages of one process, in kB. The first two move with
    whatever else maps the same library pages (other programs on the machine); the anonymous pages are the
    process's own heap and buffers."""
    values = {}
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("Pss", "Private_Clean", "Private_Dirty", "Anonymous"):
                values[key] = int(rest.split()[0])
    return (values.get("Pss", 0), values.get("Private_Clean", 0) + values.get("Private_Dirty", 0),
            values.get("Anonymous", 0))


def _frames(pid, into):
    """Adds the physical page numbers of every resident page of one process to a set. Needs root: without it the
    kernel reads the numbers as 0, and this returns False."""
    seen_number = False
    with open("/proc/%d/maps" % pid) as maps, open("/proc/%d/pagemap" % pid, "rb", buffering=0) as pagemap:
        for line in maps:
            span, perms = line.split()[:2]
            if perms.startswith("---"):
                continue  # reserved address space, nothing resident
            start, end = (int(x, 16) // PAGE for x in span.split("-"))
            entries = array.array("Q")
            entries.frombytes(os.pread(pagemap.fileno(), 8 * (end - start), 8 * start))
            for e in entries:
                if e >> 63:  # present
                    frame = e & ((1 << 55) - 1)
                    if frame:
                        seen_number = True
                        into.add(frame)
    return seen_number


def distinct_mb(pids):
    """The client's resident memory with each physical page counted once, whoever maps it: what its PSS summed
    would be if nothing else on the machine mapped the same pages (another run of the web engine lowers every
    PSS figure; this stays). Library pages that unrelated programs map too count in full, so it is a little
    above the PSS of a client running alone. None without root."""
    frames = set()
    for pid in pids:
        try:
            if not _frames(pid, frames):
                return None
        except OSError:
            pass
    return round(len(frames) * PAGE / 1048576, 1)


def memory(tag):
    """Summed over the processes: peak RSS (VmHWM), RSS and PSS now, in MB, and the process count; and per
    process (by name, in pid order) its PSS, USS and anonymous memory in MB."""
    hwm = rss = pss = 0
    pids = tagged_pids(tag)
    per_process = []
    for pid in sorted(pids):
        try:
            hwm += _kb("/proc/%d/status" % pid, "VmHWM:")
            rss += _kb("/proc/%d/status" % pid, "VmRSS:")
            p, u, a = _rollup(pid)
            pss += p
            name = open("/proc/%d/comm" % pid).read().strip()
            per_process.append({"name": name, "pss_mb": round(p / 1024, 1), "uss_mb": round(u / 1024, 1),
                                "anon_mb": round(a / 1024, 1)})
        except OSError:
            pass
    return {"peak_rss_mb": round(hwm / 1024, 1), "rss_mb": round(rss / 1024, 1), "pss_mb": round(pss / 1024, 1),
            "distinct_mb": distinct_mb(pids), "processes": len(pids), "per_process": per_process}


def process_names(tag):
    names = []
    for pid in tagged_pids(tag):
        try:
            names.append(open("/proc/%d/comm" % pid).read().strip())
        except OSError:
            pass
    return sorted(names)
