#!/usr/bin/env python3
"""Side-by-side figures of the supply simulation and the peer mesoscopic simulator.

Runs the peer (SUMO meso, through the shared sumo-anchor.sh) and our bench_supply on the same
grid scenarios in turn, REPS pairs per scenario, and prints per pair and the medians: vehicle-seconds
per wall second of the loop, build time, peak memory, mean trip time and end time, with our figure
over the peer's. Each of our scenarios runs in a process of its own so that its peak memory is its
own. The peer's build time is its network loading (its routes come ready from its router); ours
covers the network, the routing graph, the path sets, the components and the packets.

  bench/supply_side_by_side.py BUILD/bench/bench_supply [--reps 3] [--scenarios g20n10k,...]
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

# name: (grid, vehicles, peer mode, peer junction type, our benchmark)
SCENARIOS = {
    "g20n10k": (20, 10000, "meso", "priority", "Grid20_10k"),
    "g20n10k_jc": (20, 10000, "mesojc", "traffic_light", "Grid20_10k_Signals"),
    "g20n50k": (20, 50000, "meso", "priority", "Grid20_50k"),
    "g20n50k_jc": (20, 50000, "mesojc", "traffic_light", "Grid20_50k_Signals"),
    "g100n100k": (100, 100000, "meso", "priority", "Grid100_100k"),
    "g100n100k_jc": (100, 100000, "mesojc", "traffic_light", "Grid100_100k_Signals"),
}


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
    }


def run_ours(binary, name):
    out = subprocess.run([binary, f"--benchmark_filter=^{name}/", "--benchmark_format=json"], capture_output=True,
                         text=True, check=True).stdout
    bench = json.loads(out)["benchmarks"][0]
    return {k: float(bench[k]) for k in ("vps", "peak_rss_MB", "mean_trip_s", "end_s", "loop_s", "build_s")}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary")
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--scenarios", default=",".join(SCENARIOS))
    args = parser.parse_args()
    os.makedirs(WORK, exist_ok=True)
    for name in args.scenarios.split(","):
        grid, vehicles, mode, junction, ours_name = SCENARIOS[name]
        pairs = []
        for rep in range(1, args.reps + 1):
            peer = run_peer(grid, vehicles, mode, junction)
            ours = run_ours(args.binary, ours_name)
            pairs.append((peer, ours))
            print(f"{name} pair {rep}: ours vps={ours['vps'] / 1e6:.2f}M peak={ours['peak_rss_MB']:.0f}MB "
                  f"trip={ours['mean_trip_s']:.0f}s end={ours['end_s']:.0f}s build={ours['build_s']:.1f}s | "
                  f"peer vps={peer['vps'] / 1e6:.2f}M peak={peer['peak_mb']:.0f}MB trip={peer['mean_trip_s']:.0f}s "
                  f"end={peer['end_s']:.0f}s build={peer['build_s']:.1f}s | speed x{ours['vps'] / peer['vps']:.2f} "
                  f"memory {ours['peak_rss_MB'] / peer['peak_mb']:.2f}", flush=True)
        med = statistics.median
        print(f"{name} median: ours {med(o['vps'] for _, o in pairs) / 1e6:.2f}M vps, "
              f"peer {med(p['vps'] for p, _ in pairs) / 1e6:.2f}M vps, "
              f"speed x{med(o['vps'] / p['vps'] for p, o in pairs):.2f}; "
              f"peak ours {med(o['peak_rss_MB'] for _, o in pairs):.0f} MB, peer {med(p['peak_mb'] for p, _ in pairs):.0f} MB, "
              f"memory {med(o['peak_rss_MB'] / p['peak_mb'] for p, o in pairs):.2f}; "
              f"mean trip ours {med(o['mean_trip_s'] for _, o in pairs):.0f} s, peer {med(p['mean_trip_s'] for p, _ in pairs):.0f} s; "
              f"end ours {med(o['end_s'] for _, o in pairs):.0f} s, peer {med(p['end_s'] for p, _ in pairs):.0f} s; "
              f"build ours {med(o['build_s'] for _, o in pairs):.1f} s, peer {med(p['build_s'] for p, _ in pairs):.1f} s",
              flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
