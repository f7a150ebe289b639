#!/usr/bin/python3
"""Which mappings hold each process's memory after the flood: one round of frontend_vs_hexchat.py per build
(Zerovan only, interleaved when several builds are given), and at its end, before the processes stop, every
process's /proc/PID/smaps grouped by mapping (file and permissions; unnamed mappings together as [anon]):
PSS, anonymous and private (dirty and clean) memory, RSS and the number of mappings. Processes are named by their
command and the web engine's process type; a renderer forked from the zygote keeps the zygote's command line, so
the names are numbered in pid order.

A process's anonymous memory is its own (heap, the web engine's allocators, thread stacks, relocated library
data); private clean pages are library code and data that no other process maps at the moment, which other
programs running the same libraries turn into shared ones. A library's RSS is the code and data the process
touched, whoever else maps them: the figure that tells two builds apart while other programs come and go. With
two builds a third table gives, per process and mapping, the change of the anonymous memory from the first build
to each other, largest first: where a change saves or costs, without the heap walk of frontend_heap.py.

Usage: bench/side_by_side/process_mappings.py [--zerovan LABEL=build/bin/zerovan ...] [--rounds 1]
       [--msgs 100000] [--names 10000] [--top 12]
Needs what frontend_vs_hexchat.py needs. Run it under taskset like every benchmark here.
"""
import collections, os, re, sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import frontend_vs_hexchat as fvh  # noqa: E402
import procstat  # noqa: E402

FIELDS = ("Pss", "Anonymous", "Private_Dirty", "Private_Clean", "Rss")


def grouped_mappings(pid):
    """{"name perms": Counter(Pss, Anonymous, Private_Dirty, Private_Clean in kB, maps)}"""
    groups, current = collections.defaultdict(collections.Counter), None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            m = re.match(r"^[0-9a-f]+-[0-9a-f]+ (\S+) \S+ \S+ \S+\s*(.*)$", line)
            if m:
                current = groups["%s %s" % (m.group(2).strip() or "[anon]", m.group(1))]
                current["maps"] += 1
                continue
            key, _, value = line.partition(":")
            if key in FIELDS:
                current[key] += int(value.split()[0])
    return groups


def process_label(pid):
    with open("/proc/%d/comm" % pid) as f:
        name = f.read().strip()
    with open("/proc/%d/cmdline" % pid, "rb") as f:
        args = f.read().split(b"\0")
    kind = next((a.split(b"=", 1)[1].decode() for a in args if a.startswith(b"--type=")), None)
    return "%s (%s)" % (name, kind) if kind else name


def main():
    ap = fvh.zerovan_tool_parser(__doc__)
    ap.add_argument("--top", type=int, default=12)
    args = ap.parse_args()
    seen = {}
    memory = procstat.memory

    def memory_and_mappings(tag):
        out = memory(tag)
        for pid in procstat.tagged_pids(tag):
            try:
                seen[(process_label(pid), pid)] = grouped_mappings(pid)
            except OSError:
                pass  # a helper that ended meanwhile
        return out
    fvh.procstat.memory = memory_and_mappings

    # per build, per process label (numbered in pid order), per mapping: the rounds' values
    results = collections.defaultdict(lambda: collections.defaultdict(lambda: collections.defaultdict(list)))

    def collect(client, n, result):
        numbered = collections.Counter()
        for label, pid in sorted(seen, key=lambda k: k[1]):
            numbered[label] += 1
            name = label if numbered[label] == 1 else "%s #%d" % (label, numbered[label])
            for mapping, values in seen[(label, pid)].items():
                results[client.label][name][mapping].append(values)
        seen.clear()

    fvh.zerovan_rounds(args, collect)

    def median(values, key):
        xs = sorted(v[key] for v in values)
        return xs[len(xs) // 2] / 1024 if xs else 0.0

    labels = [label for label, _ in fvh.zerovan_builds(args)]
    for label in labels:
        print("## %s (MB, medians of %d rounds)" % (label, args.rounds))
        for process, mappings in results[label].items():
            total = {k: sum(median(v, k) for v in mappings.values()) for k in FIELDS}
            print("\n%s: PSS %.1f, anonymous %.1f, private dirty %.1f, private clean %.1f, RSS %.1f"
                  % (process, total["Pss"], total["Anonymous"], total["Private_Dirty"], total["Private_Clean"],
                     total["Rss"]))
            rows = [["mapping", "PSS", "anonymous", "private dirty", "private clean", "RSS", "maps"]]
            for mapping, values in sorted(mappings.items(), key=lambda kv: -median(kv[1], "Pss"))[:args.top]:
                rows.append([mapping[-70:]] + ["%.1f" % median(values, k) for k in FIELDS]
                            + ["%d" % round(median(values, "maps") * 1024)])
            print(fvh.markdown_table(rows))
        print()
    for other in labels[1:]:
        print("## anonymous memory, %s against %s (MB, medians)" % (other, labels[0]))
        rows = [["process", "mapping", labels[0], other, "change"]]
        changes = []
        for process in results[other]:
            first, then = results[labels[0]].get(process, {}), results[other][process]
            for mapping in set(first) | set(then):
                a, b = median(first.get(mapping, []), "Anonymous"), median(then.get(mapping, []), "Anonymous")
                if abs(b - a) >= 0.1:
                    changes.append((process, mapping[-60:], a, b))
        for process, mapping, a, b in sorted(changes, key=lambda c: -abs(c[3] - c[2]))[:args.top * 2]:
            rows.append([process, mapping, "%.1f" % a, "%.1f" % b, "%+.1f" % (b - a)])
        print(fvh.markdown_table(rows))


if __name__ == "__main__":
    main()
