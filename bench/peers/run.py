#!/usr/bin/env python3
"""The same work in this system and in two peer languages, side by side.

    bench/peers/run.py BUILD_DIR [RUNS]     (make bench-peers)

Builds the peer programs beside this file with `csc -O3` and `ocamlopt` into BUILD_DIR/bench/peers,
runs every program of a work in turn RUNS times (5 by default), alternating, and prints per work
the medians of wall, user and system time, peak resident memory and minor page faults, with our
wall-time ratio to each peer.
Every program of a work must print the same result.
Last, the round written straight against the calling convention with nothing else
(convention.cpp: no library, no collector, its memory touched before its clock starts, on the
runtime's pages and with its heap on huge pages), RUNS times each: what the convention alone costs
for this work on this machine. Then each work's peak of fresh
memory touched three ways apart from any program (fresh_pages.cpp), and the floors they set, the
round's also with the time its collections took in this system (which zk_peer_work reports)."""
import os
import platform
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def build_peers(out):
    os.makedirs(out, exist_ok=True)
    for name in ("round", "tail", "chars"):
        scm, ml = os.path.join(HERE, name + ".scm"), os.path.join(HERE, name + ".ml")
        subprocess.run(["csc", "-O3", scm, "-o", os.path.join(out, name + "-chicken")], check=True)
        # ocamlopt writes its intermediate files beside the source: compile a copy.
        copy = os.path.join(out, name + ".ml")
        with open(ml, "rb") as src, open(copy, "wb") as dst:
            dst.write(src.read())
        subprocess.run(["ocamlopt", copy, "-o", os.path.join(out, name + "-ocaml")], check=True)


def write_text(path):
    """A megabyte of mixed UTF-8: ASCII, two- three- and four-byte characters."""
    parts = ["The ", "字符串", "é", "\U0001F600", "拼音", "abc ", "42\n"]
    data = bytearray()
    i = 0
    while len(data) < 1 << 20:
        data += parts[i % len(parts)].encode()
        i += 1
    with open(path, "wb") as f:
        f.write(data)


def large_stack():
    # The peers' non-tail map runs on the native stack. A finite limit keeps the usual layout of
    # the address space, which an unlimited one changes.
    _, hard = resource.getrlimit(resource.RLIMIT_STACK)
    soft = 4 << 30 if hard == resource.RLIM_INFINITY else min(4 << 30, hard)
    resource.setrlimit(resource.RLIMIT_STACK, (soft, hard))


def run_once(argv):
    start = time.perf_counter()
    # Standard error goes to a file, which no program can block on as on a full pipe.
    with tempfile.TemporaryFile() as err:
        p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=err, preexec_fn=large_stack)
        out = p.stdout.read()
        _, status, ru = os.wait4(p.pid, 0)
        wall = time.perf_counter() - start
        p.stdout.close()
        err.seek(0)
        errors = err.read().decode(errors="replace")
    if status != 0:
        sys.exit(f"{' '.join(argv)}: exit status {status}\n{errors}")
    sample = {"wall": wall, "user": ru.ru_utime, "sys": ru.ru_stime, "rss": ru.ru_maxrss / 1024, "faults": ru.ru_minflt}
    # This system's round reports its collections: "垃圾回收 N 次，S 秒".
    found = re.search(r"垃圾回收 (\d+) 次，([0-9.]+) 秒", errors)
    if found:
        sample["collections"], sample["collection_s"] = int(found[1]), float(found[2])
    return out, sample


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    out = os.path.join(build, "bench", "peers")
    build_peers(out)
    text = os.path.join(out, "text.txt")
    write_text(text)
    ours = os.path.join(build, "bench", "zk_peer_work")
    p = lambda name, lang: os.path.join(out, f"{name}-{lang}")
    steps = "300000000"
    works = [
        ("round: 10 × (tabulate 1e6, map +1, left fold, length)",
         [[ours, "轮", "10"], [p("round", "chicken"), "10"], [p("round", "ocaml"), "10"]]),
        (f"tail loop: {int(steps):,} one-argument tail calls",
         [[ours, "尾调", steps], [p("tail", "chicken"), steps], [p("tail", "ocaml"), steps]]),
        ("characters: 10 × (split 1 MB of UTF-8, join)",
         [[ours, "字符", text, "10"], [p("chars", "chicken"), text, "10"], [p("chars", "ocaml"), text, "10"]]),
    ]
    names = ["this system", "Chicken -O3", "OCaml"]
    print(f"{time.strftime('%Y-%m-%d')}, {platform.machine()}, {os.cpu_count()} cores, "
          f"{platform.system()} {platform.release()}; medians of {runs} alternated runs\n")
    print("| work | program | wall s | user s | sys s | peak RSS MiB | minor faults | wall ratio (ours / it) |")
    print("|---|---|---|---|---|---|---|---|")
    for title, argvs in works:
        samples = [[] for _ in argvs]
        results = [None] * len(argvs)
        for _ in range(runs):
            for i, argv in enumerate(argvs):
                result, s = run_once(argv)
                if results[i] is None:
                    results[i] = result
                samples[i].append(s)
        if len(set(results)) != 1:
            sys.exit(f"{title}: the programs disagree: {results}")
        med = [{k: statistics.median(s[k] for s in samp) for k in samp[0]} for samp in samples]
        for i, m in enumerate(med):
            ratio = "" if i == 0 else f"{med[0]['wall'] / m['wall']:.2f}"
            print(f"| {title if i == 0 else ''} | {names[i]} | {m['wall']:.3f} | {m['user']:.3f} | "
                  f"{m['sys']:.3f} | {m['rss']:.0f} | {m['faults']:.0f} | {ratio} |")
        sys.stdout.flush()
        if title.startswith("round"):
            round_result, round_walls = results[0], [m["wall"] for m in med]
            round_med = med[0]
        if title.startswith("characters"):
            chars_walls, chars_med = [m["wall"] for m in med], med[0]
    own = convention(build, runs, round_result, round_walls)
    fresh = fresh_pages(build, runs, {"round": round_med["rss"], "characters": chars_med["rss"]})
    # What no program running this work under the fixed collection policy avoids: the round's
    # convention and the cheapest way to its fresh memory; the characters' fresh memory beside
    # their user time. The collections the policy makes are counted apart: what they copy is fixed,
    # the time they take is this system's.
    (rw, rc), (cw, cc) = fresh["round"], fresh["characters"]
    gc = round_med["collection_s"]
    floor = own + min(rw, rc)
    print(f"\nFloors, right after another run / after 3 idle seconds: the round, convention {own:.3f} s + fresh "
          f"pages {rw:.3f} / {rc:.3f} s = {(own + rw) / round_walls[1]:.2f} / {(own + rc) / round_walls[1]:.2f} × "
          f"Chicken, {(own + rw) / round_walls[2]:.2f} / {(own + rc) / round_walls[2]:.2f} × OCaml; the characters, "
          f"fresh pages {cw:.3f} / {cc:.3f} s = {cw / chars_med['user']:.2f} / {cc / chars_med['user']:.2f} × this "
          f"system's user time.\nThe round's floor with this system's {round_med['collections']:.0f} collections "
          f"({gc:.3f} s): {floor + gc:.3f} s = {(floor + gc) / round_walls[1]:.2f} × Chicken, "
          f"{(floor + gc) / round_walls[2]:.2f} × OCaml.\nThis system: the round {round_walls[0]:.3f} s, "
          f"{round_walls[0] / (floor + gc):.2f} × that floor, system time {round_med['sys'] / round_med['user']:.2f} × "
          f"user; the characters {chars_walls[0] / chars_walls[2]:.2f} × OCaml, system time "
          f"{chars_med['sys'] / chars_med['user']:.2f} × user.")


def convention(build, runs, expected, walls):
    """The convention's round on the runtime's pages and with its heap on huge pages, RUNS
    alternated runs each; returns the median on the runtime's pages, which the floor counts."""
    base = [os.path.join(build, "bench", "zk_convention_round"), "10", "1000000"]
    seconds = {"": [], "huge": []}
    for _ in range(runs):
        for pages in seconds:
            out, _ = run_once(base + ([pages] if pages else []))
            fields = out.split()
            if fields[:2] != expected.split():
                sys.exit(f"{base[0]}: printed {out!r}, the round printed {expected!r}")
            seconds[pages].append(float(fields[2]))
    own, huge = statistics.median(seconds[""]), statistics.median(seconds["huge"])
    print(f"\nThe round against the calling convention alone (bench/peers/convention.cpp; no library, no "
          f"collector, no page faults), on the runtime's pages: median {own:.3f} s, {own / walls[1]:.2f} × "
          f"Chicken, {own / walls[2]:.2f} × OCaml (its heap on huge pages: {huge:.3f} s); this system's whole run "
          f"{walls[0]:.3f} s.")
    return own


def fresh_pages(build, runs, peaks):
    """Each work's peak touched apart from any program (fresh_pages.cpp), RUNS alternated runs of
    each way, right after another run and after 3 idle seconds (by then the machine may have handed
    the memory freed before back to its host); returns per work the least median wall time of
    each."""
    argv = os.path.join(build, "bench", "zk_fresh_pages")
    ways = ("faults", "populate", "huge")
    print(f"\nFresh pages (bench/peers/fresh_pages.cpp): each work's peak, touched a byte per 4 KiB page in a "
          f"fresh process, medians of {runs} alternated runs\n")
    print("| peak of | MiB | way | wall s | user s | sys s | minor faults | after 3 idle s: wall s | sys s |")
    print("|---|---|---|---|---|---|---|---|---|")
    least = {}
    for work, mib in peaks.items():
        samples = {(w, idle): [] for w in ways for idle in (False, True)}
        for _ in range(runs):
            for w in ways:
                for idle in (False, True):
                    if idle:
                        time.sleep(3)
                    samples[w, idle].append(run_once([argv, w, str(round(mib))])[1])
        warm, cold = float("inf"), float("inf")
        for w in ways:
            m, c = ({k: statistics.median(s[k] for s in samples[w, idle]) for k in samples[w, idle][0]}
                    for idle in (False, True))
            warm, cold = min(warm, m["wall"]), min(cold, c["wall"])
            print(f"| {work if w == ways[0] else ''} | {round(mib) if w == ways[0] else ''} | {w} | {m['wall']:.3f} | "
                  f"{m['user']:.3f} | {m['sys']:.3f} | {m['faults']:.0f} | {c['wall']:.3f} | {c['sys']:.3f} |")
        least[work] = (warm, cold)
    return least


if __name__ == "__main__":
    main()
