"""Who holds a process's private memory, from /proc/PID/smaps: every mapping's private pages
(clean and dirty) and PSS, summed per kind of mapping.

  python3 scripts/bench_app/smaps.py PID [--top N]

The kinds: the heap (brk and anonymous mappings, the allocator's arenas and large blocks among
them), thread stacks, shared memory (the X server's backing store: SysV or memfd), each file
mapped (a library's code and read-only data, its relocated data, fonts, caches), and the rest.
"""

import argparse
import collections
import re
import sys

FIELDS = ("Rss", "Pss", "Private_Clean", "Private_Dirty", "Anonymous", "Swap")
HEADER = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) (\S{4}) \S+ \S+ \d+\s*(.*)$")


def mappings(pid):
    """Each mapping of the process: its range, permissions, name and smaps fields (bytes)."""
    current = None
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            header = HEADER.match(line)
            if header:
                if current:
                    yield current
                start, end, perms, name = header.groups()
                current = {"start": int(start, 16), "end": int(end, 16), "perms": perms, "name": name.strip()}
                continue
            parts = line.split()
            if current is not None and len(parts) >= 3 and parts[-1] == "kB":
                current[parts[0].rstrip(":")] = int(parts[1]) * 1024
    if current:
        yield current


def private_file_clean(pid):
    """The clean private pages of mapped files: code and read-only data that no other process
    maps at the moment, so they count as private though they are the files' and come and go
    with the programs beside (other Qt programs map the same libraries)."""
    return sum(m.get("Private_Clean", 0) for m in mappings(pid) if m["name"].startswith("/"))


def kind(mapping, stacks):
    name = mapping["name"]
    if name == "[heap]":
        return "heap (brk)"
    if name.startswith("[stack"):
        return "main thread stack"
    if name in ("[vdso]", "[vvar]", "[vsyscall]", "[vvar_vclock]"):
        return "kernel pages"
    if name.startswith("/SYSV") or name.startswith("/dev/shm") or name.startswith("/memfd:"):
        return f"shared memory {name.split(' (')[0]}"
    if not name:
        if (mapping["start"], mapping["end"]) in stacks:
            return "thread stacks"
        return "anonymous (arenas, large blocks)"
    if name.startswith("/"):
        part = "code" if "x" in mapping["perms"] else ("data (written)" if "w" in mapping["perms"] else "read-only")
        return f"{name} [{part}]"
    return name


def thread_stacks(maps):
    """Anonymous mappings laid out as glibc lays out a thread's stack: right above a guard page."""
    return {(m["start"], m["end"]) for before, m in zip(maps, maps[1:])
            if not m["name"] and before["perms"].startswith("---") and before["end"] == m["start"]
            and not before["name"] and before["end"] - before["start"] <= 64 * 1024}


def summary(pid):
    maps = list(mappings(pid))
    stacks = thread_stacks(maps)
    groups = collections.defaultdict(lambda: collections.Counter())
    for m in maps:
        g = groups[kind(m, stacks)]
        for field in FIELDS:
            g[field] += m.get(field, 0)
        g["count"] += 1
    return groups


def print_summary(groups, top=30, out=sys.stdout):
    rows = sorted(groups.items(), key=lambda kv: -(kv[1]["Private_Clean"] + kv[1]["Private_Dirty"]))
    total = collections.Counter()
    for _, g in rows:
        total.update(g)
    print(f"{'private':>9}{'dirty':>9}{'clean':>9}{'PSS':>9}{'RSS':>9}  mapping (MB of 10^6 bytes)", file=out)
    for name, g in rows[:top]:
        private = g["Private_Clean"] + g["Private_Dirty"]
        print(f"{private / 1e6:9.2f}{g['Private_Dirty'] / 1e6:9.2f}{g['Private_Clean'] / 1e6:9.2f}"
              f"{g['Pss'] / 1e6:9.2f}{g['Rss'] / 1e6:9.2f}  {name}", file=out)
    private = total["Private_Clean"] + total["Private_Dirty"]
    print(f"{private / 1e6:9.2f}{total['Private_Dirty'] / 1e6:9.2f}{total['Private_Clean'] / 1e6:9.2f}"
          f"{total['Pss'] / 1e6:9.2f}{total['Rss'] / 1e6:9.2f}  all {len(groups)} kinds", file=out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pid", type=int)
    parser.add_argument("--top", type=int, default=30)
    args = parser.parse_args()
    print_summary(summary(args.pid), args.top)


if __name__ == "__main__":
    main()
