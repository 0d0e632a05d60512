#!/usr/bin/python3
"""Our figure beside an anchor that runs in the same benchmark program, as paired runs.

Each pair is one run of the program with a filter that takes both benchmarks (ours and the
anchor), so the two are measured seconds apart under the same load; the pairs are separate
processes. Prints each pair, then the median of the pairs: our figure, the anchor's, the paired
ratio (how many times the anchor's speed ours reaches) and the load average; each by wall time
and by the process's CPU time (on a machine loaded past its cores a single-threaded benchmark
waits for a core much of its wall time, by a share that differs from benchmark to benchmark).

The cases:
  trees    bench_paths: one shortest-path tree on the 100 x 100 link graph with turns, drawn
           costs (BM_PerturbedTree) and the graph's own (BM_ShortestPathTree), against the plain
           binary-heap Dijkstra on the same graph and costs (BM_PlainDijkstraTree); time per tree
  reading  bench_dtainput: the full read of the sensor flows (BM_SensorFlowsFullRead) and the
           demand (BM_LoadDemandFile) against a plain from_chars parse of the same file
           (BM_PlainParse); lines per second

Run from the repository root, e.g.
  /usr/bin/python3 bench/paired_side_by_side.py trees --bench build-bench/bench/bench_paths --pairs 5
  /usr/bin/python3 bench/paired_side_by_side.py reading --bench build-bench/bench/bench_dtainput --pairs 5
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

# (label, our benchmark, the anchor's, the figure: "time" or a counter where more is better)
CASES = {
    "trees": [
        ("tree, drawn costs", "BM_PerturbedTree", "BM_PlainDijkstraTree/drawn:1", "time"),
        ("tree, graph costs", "BM_ShortestPathTree", "BM_PlainDijkstraTree/drawn:0", "time"),
    ],
    "reading": [
        ("sensor flows", "BM_SensorFlowsFullRead/iterations:3/real_time", "BM_PlainParse/file:0/real_time", "lines_per_s"),
        ("demand", "BM_LoadDemandFile/iterations:3/real_time", "BM_PlainParse/file:1/real_time", "lines_per_s"),
    ],
}


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def run(bench, names, min_time):
    """The figures of one run of the program: name -> benchmark record."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        pattern = "^(" + "|".join(n.split("/")[0] for n in names) + ")(/|$)"
        cmd = [bench, f"--benchmark_filter={pattern}", f"--benchmark_min_time={min_time}",
               f"--benchmark_out={out.name}", "--benchmark_out_format=json"]
        res = subprocess.run(cmd, capture_output=True, text=True)
        if res.returncode != 0:
            sys.exit(f"{' '.join(cmd)} failed:\n{res.stderr}")
        with open(out.name) as f:
            return {b["name"]: b for b in json.load(f)["benchmarks"]}


def figure(record, kind, clock):
    """Our figure by `clock` ("real_time" or "cpu_time"): seconds, or the counter per second."""
    if "error_occurred" in record and record["error_occurred"]:
        sys.exit(f"{record['name']}: {record.get('error_message')}")
    if kind == "time":
        scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[record["time_unit"]]
        return record[clock] * scale
    # The counters are rates by wall time (UseRealTime).
    return record[kind] * record["real_time"] / record[clock]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("case", choices=sorted(CASES))
    ap.add_argument("--bench", required=True, help="the benchmark program")
    ap.add_argument("--pairs", type=int, default=5)
    ap.add_argument("--min-time", type=float, default=0.5, help="seconds each benchmark runs at least")
    a = ap.parse_args()
    cases = CASES[a.case]
    names = [n for c in cases for n in c[1:3]]
    rows = {(c[0], clock): [] for c in cases for clock in CLOCKS}
    for k in range(a.pairs):
        before = load()
        got = run(os.path.abspath(a.bench), names, a.min_time)
        avg = (before + load()) / 2
        line = []
        for label, ours, anchor, kind in cases:
            if ours not in got or anchor not in got:
                sys.exit(f"missing {ours} or {anchor} in {sorted(got)}")
            for clock in CLOCKS:
                o, n = figure(got[ours], kind, clock), figure(got[anchor], kind, clock)
                ratio = n / o if kind == "time" else o / n
                rows[(label, clock)].append((o, n, ratio, avg))
                line.append(f"{label} by {CLOCKS[clock]}: {shown(kind, o, n)} ({ratio:.2f}x)")
        print(f"pair {k + 1}: " + "; ".join(line) + f"; load {avg:.1f}", flush=True)
    for label, ours, anchor, kind in cases:
        for clock in CLOCKS:
            med = [statistics.median(r[i] for r in rows[(label, clock)]) for i in range(4)]
            print(f"median of {a.pairs} pairs, {label} by {CLOCKS[clock]}: {shown(kind, med[0], med[1])}; "
                  f"paired ratio {med[2]:.2f}x of the anchor's speed; load {med[3]:.1f} (8 cores)")


CLOCKS = {"real_time": "wall time", "cpu_time": "CPU time"}


def shown(kind, ours, anchor):
    if kind == "time":
        return f"ours {ours * 1e3:.2f} ms, anchor {anchor * 1e3:.2f} ms"
    return f"ours {ours / 1e6:.2f} M, anchor {anchor / 1e6:.2f} M {kind}"

if __name__ == "__main__":
    main()
