#!/usr/bin/python3
"""One OD estimation pass of bench_estimation beside SciPy's lsq_linear on the very same system.

Runs, PAIRS times in turn, bench_estimation's BM_EstimationPass (P = 50,000 pairs, S = 2,000
sensors; it writes the (P + S) x P system it solved and its solution) and then
scipy.optimize.lsq_linear(bounds=(0, inf), method='trf', lsq_solver='lsmr') on that system, read
as the SciPy anchor (shared/tools/perf/lsqr_anchor.py) reads its systems. Prints each pair and the
medians: our solve, our whole pass (five assignment matrices and the solve), lsq_linear's solve,
the paired ratio, and how far the two optima lie apart.

Run with Debian's /usr/bin/python3 (python3-scipy, python3-numpy), from the repository root:
  /usr/bin/python3 bench/estimation_side_by_side.py --bench build-bench/bench/bench_estimation \\
      --prefix /tmp/estimation/pass --pairs 3
Both sides run with MALLOC_MMAP_THRESHOLD_=1073741824 (see shared/tools/perf/README.md).
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time


def find_anchor():
    """shared/ beside the repository (or beside the folder of worktrees)."""
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for base in (os.path.dirname(repo), os.path.dirname(os.path.dirname(repo)), "/work"):
        path = os.path.join(base, "shared", "tools", "perf", "lsqr_anchor.py")
        if os.path.exists(path):
            return path
    return None


ANCHOR = find_anchor()
ENV = dict(os.environ, MALLOC_MMAP_THRESHOLD_="1073741824", OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1")


def run_ours(bench, prefix):
    env = dict(ENV, CORVANE_ESTIMATION_SYSTEM=prefix)
    res = subprocess.run([bench, "--benchmark_filter=BM_EstimationPass"], env=env, capture_output=True, text=True)
    if res.returncode != 0:
        sys.exit(f"bench failed:\n{res.stderr}")
    figures = {}
    for line in res.stdout.splitlines():
        for token in line.split():
            if token.startswith("est_pass.") and "=" in token:
                k, v = token.split("=", 1)
                figures[k] = v
        m = re.match(r"BM_EstimationPass\S*\s+([\d.]+) ms", line)
        if m:
            figures["pass_s"] = float(m.group(1)) / 1000.0
    return figures


def run_scipy(prefix):
    code = f"""
import sys, time, numpy as np
sys.path.insert(0, {os.path.dirname(os.path.abspath(ANCHOR))!r})
import lsqr_anchor as la
from scipy.optimize import lsq_linear
A, b, w = la.read_system({prefix + '.txt'!r})
M, y = la.scale_rows(A, b, w)
with open({prefix + '.x.txt'!r}) as f:
    n = int(f.readline())
    ours = np.loadtxt(f, max_rows=n)
t0 = time.perf_counter()
res = lsq_linear(M, y, bounds=(0.0, np.inf), method='trf', lsq_solver='lsmr')
wall = time.perf_counter() - t0
f_ours = 0.5 * float(np.sum((M @ ours - y) ** 2))
f_scipy = 0.5 * float(np.sum((M @ res.x - y) ** 2))
scale = max(1.0, float(np.max(np.abs(res.x))))
print(f"scipy.wall_s={{wall:.4f}} scipy.nit={{res.nit}} scipy.status={{res.status}} "
      f"scipy.cost={{f_scipy:.12g}} ours.cost={{f_ours:.12g}} "
      f"cost_rel_diff={{(f_ours - f_scipy) / max(abs(f_scipy), 1e-300):.3e}} "
      f"x_max_diff={{float(np.max(np.abs(ours - res.x))) / scale:.3e}} ours.negative={{int(np.sum(ours < 0))}}")
"""
    res = subprocess.run(["/usr/bin/python3", "-c", code], env=ENV, capture_output=True, text=True)
    if res.returncode != 0:
        sys.exit(f"scipy failed:\n{res.stderr}")
    return dict(t.split("=", 1) for t in res.stdout.split() if "=" in t)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bench", required=True, help="the bench_estimation program")
    ap.add_argument("--prefix", required=True, help="where the system and our solution are written")
    ap.add_argument("--pairs", type=int, default=3)
    a = ap.parse_args()
    if ANCHOR is None:
        sys.exit("shared/tools/perf/lsqr_anchor.py not found")
    os.makedirs(os.path.dirname(os.path.abspath(a.prefix)), exist_ok=True)
    rows = []
    for k in range(a.pairs):
        t0 = time.perf_counter()
        ours = run_ours(a.bench, a.prefix)
        scipy = run_scipy(a.prefix)
        solve = float(ours["est_pass.solve_s"])
        ratio = float(scipy["scipy.wall_s"]) / solve
        rows.append((solve, float(ours.get("pass_s", "nan")), float(ours["est_pass.matrices_s"]),
                     float(scipy["scipy.wall_s"]), ratio, float(scipy["x_max_diff"]), float(scipy["cost_rel_diff"])))
        print(f"pair {k + 1}: system {ours['est_pass.rows']} x {ours['est_pass.cols']}, {ours['est_pass.nnz']} entries; "
              f"ours solve {solve:.3f} s ({ours['est_pass.outer']} outer, {ours['est_pass.inner']} inner steps), "
              f"pass {rows[-1][1]:.3f} s (matrices {rows[-1][2]:.3f} s); lsq_linear {scipy['scipy.wall_s']} s "
              f"({scipy['scipy.nit']} iterations, status {scipy['scipy.status']}); ratio {ratio:.1f}x; "
              f"x apart {scipy['x_max_diff']} (of the largest), cost apart {scipy['cost_rel_diff']} "
              f"[{time.perf_counter() - t0:.0f} s]", flush=True)
    med = [statistics.median(r[i] for r in rows) for i in range(7)]
    print(f"median: ours solve {med[0]:.3f} s, ours pass {med[1]:.3f} s (matrices {med[2]:.3f} s), "
          f"lsq_linear {med[3]:.3f} s, paired ratio {med[4]:.1f}x, x apart {med[5]:.2e}, cost apart {med[6]:.2e}")


if __name__ == "__main__":
    main()
