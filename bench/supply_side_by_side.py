#!/usr/bin/env python3
"""Side-by-side figures of the supply simulation and the peer mesoscopic simulator.

Runs the peer (SUMO meso, through the shared sumo-anchor.sh) in every configuration that is fair to
it, and our bench_supply, on the same grid scenarios, interleaved: each pair runs every peer
configuration of the scenario and ours once, REPS pairs per scenario. Plain grids meet the peer with
its default segments (about 98 m) and with one segment per edge; signalised grids meet it with its
junction control (default segments) and with its cheaper signal model (one segment per edge, signal
penalties, no junction control). Printed per pair and as medians of the pairs: vehicle-seconds per
wall second of the loop, our figure over each peer configuration's, peak memory, mean trip time, end
time and arrivals, and the machine load (1-minute load average) when the pair ran.

Memory per trip: the growth of the peak between the 10,000- and 50,000-trip runs of the 20 x 20
grid divided by the 40,000 trips between them, ours and the peer's, so that fixed footprints
(network, libraries, path sets) do not count.

With --before BINARY an earlier build of bench_supply runs in every pair too: its speed, and its
mean trip time, end time and arrivals, which a change that keeps the results leaves identical.

Each of our scenarios runs in a process of its own so that its peak memory is its own. The peer's
build time is its network loading; ours covers the network, the routing graph, the path sets, the
components and the trips (a compact record each); each window's packets are made inside the loop,
before the window, as the output run's packet generator makes them, so that the loop's time counts
them. Our segments are whole links (180 m).

  bench/supply_side_by_side.py BUILD/bench/bench_supply [--reps 3] [--scenarios g20n10k,...]
                               [--before OLD/bench_supply]
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys

ANCHOR = os.environ.get("ANCHOR", "/work/shared/tools/perf/sumo-anchor.sh")
WORK = os.environ.get("WORK", "/tmp/corvane-sumo-anchor")

PLAIN_MODES = ("meso", "meso1seg")
SIGNAL_MODES = ("mesojc", "mesotls")

# name: (grid, vehicles, peer modes, peer junction type, our benchmark)
SCENARIOS = {
    "g20n10k": (20, 10000, PLAIN_MODES, "priority", "Grid20_10k"),
    "g20n10k_tl": (20, 10000, SIGNAL_MODES, "traffic_light", "Grid20_10k_Signals"),
    "g20n50k": (20, 50000, PLAIN_MODES, "priority", "Grid20_50k"),
    "g20n50k_tl": (20, 50000, SIGNAL_MODES, "traffic_light", "Grid20_50k_Signals"),
    "g100n100k": (100, 100000, PLAIN_MODES, "priority", "Grid100_100k"),
    "g100n100k_tl": (100, 100000, SIGNAL_MODES, "traffic_light", "Grid100_100k_Signals"),
}


def load():
    return os.getloadavg()[0]


def run_peer(grid, vehicles, mode, junction):
    out = subprocess.run(["bash", ANCHOR, "-g", str(grid), "-n", str(vehicles), "-m", mode, "-r", "1", "-j",
                          junction, "-w", WORK], capture_output=True, text=True, check=True).stdout
    line = next(l for l in out.splitlines() if l.startswith(f"run.{mode}."))
    fields = dict(re.findall(r"(\w+)=([^\s]+)", line))
    sim_s = float(fields["sim_s"])
    return {
        "vps": float(fields["vps"]),
        "peak_mb": float(fields["maxrss_mb"]),
        "mean_trip_s": float(fields["veh_s"]) / vehicles,
        "end_s": float(fields["rtf"]) * sim_s,
        "loop_s": sim_s,
        "build_s": float(fields["load_s"]),
        "arrived": float(fields["arrived"]),
    }


def run_ours(binary, name):
    out = subprocess.run([binary, f"--benchmark_filter=^{name}/", "--benchmark_format=json"], capture_output=True,
                         text=True, check=True).stdout
    bench = json.loads(out)["benchmarks"][0]
    keys = ("vps", "vps_cpu", "peak_rss_MB", "mean_trip_s", "end_s", "loop_s", "build_s", "arrived")
    return {k: float(bench[k]) for k in keys}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary")
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--scenarios", default=",".join(SCENARIOS))
    parser.add_argument("--before", help="an earlier bench_supply run in every pair as well")
    args = parser.parse_args()
    os.makedirs(WORK, exist_ok=True)
    med = statistics.median
    peaks = {}  # scenario -> {"ours": median peak, mode: median peak}
    print(f"machine load at start: {load():.1f} (1-minute average, {os.cpu_count()} cores)", flush=True)
    for name in args.scenarios.split(","):
        grid, vehicles, modes, junction, ours_name = SCENARIOS[name]
        pairs = []
        for rep in range(1, args.reps + 1):
            pair = {"load": load()}
            for mode in modes:
                pair[mode] = run_peer(grid, vehicles, mode, junction)
            if args.before:
                pair["before"] = run_ours(args.before, ours_name)
            pair["ours"] = run_ours(args.binary, ours_name)
            pairs.append(pair)
            ours = pair["ours"]
            text = (f"{name} pair {rep} (load {pair['load']:.1f}): ours {ours['vps'] / 1e6:.2f}M vps "
                    f"(cpu {ours['vps_cpu'] / 1e6:.2f}M) peak {ours['peak_rss_MB']:.0f}MB trip {ours['mean_trip_s']:.3f}s "
                    f"end {ours['end_s']:.1f}s arrived {ours['arrived']:.0f}")
            if args.before:
                b = pair["before"]
                text += (f" | before {b['vps'] / 1e6:.2f}M vps trip {b['mean_trip_s']:.3f}s end {b['end_s']:.1f}s "
                         f"arrived {b['arrived']:.0f} (x{ours['vps'] / b['vps']:.2f})")
            for mode in modes:
                p = pair[mode]
                text += (f" | {mode} {p['vps'] / 1e6:.2f}M vps peak {p['peak_mb']:.0f}MB trip {p['mean_trip_s']:.0f}s "
                         f"end {p['end_s']:.0f}s x{ours['vps'] / p['vps']:.2f}")
            print(text, flush=True)
        ours_vps = med(p["ours"]["vps"] for p in pairs)
        line = (f"{name} median of {len(pairs)} (load {med(p['load'] for p in pairs):.1f}): ours {ours_vps / 1e6:.2f}M vps, "
                f"peak {med(p['ours']['peak_rss_MB'] for p in pairs):.0f} MB")
        peaks[name] = {"ours": med(p["ours"]["peak_rss_MB"] for p in pairs)}
        if args.before:
            line += (f"; before {med(p['before']['vps'] for p in pairs) / 1e6:.2f}M vps, "
                     f"speed-up x{med(p['ours']['vps'] / p['before']['vps'] for p in pairs):.2f}, results "
                     + ("identical" if all(p["ours"][k] == p["before"][k] for p in pairs
                                            for k in ("mean_trip_s", "end_s", "arrived")) else "DIFFERENT"))
        for mode in modes:
            peaks[name][mode] = med(p[mode]["peak_mb"] for p in pairs)
            line += (f"; {mode} {med(p[mode]['vps'] for p in pairs) / 1e6:.2f}M vps, "
                     f"ratio x{med(p['ours']['vps'] / p[mode]['vps'] for p in pairs):.2f}, "
                     f"peak {peaks[name][mode]:.0f} MB")
        print(line, flush=True)
    for small, large in (("g20n10k", "g20n50k"), ("g20n10k_tl", "g20n50k_tl")):
        if small not in peaks or large not in peaks:
            continue
        text = f"memory per trip ({small} -> {large}):"
        for who in peaks[small]:
            text += f" {who} {(peaks[large][who] - peaks[small][who]) * 1048576 / 40000:.0f} B"
        print(text, flush=True)
    print(f"machine load at end: {load():.1f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
