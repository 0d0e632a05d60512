#!/usr/bin/python3
"""One OD estimation pass of bench_estimation beside SciPy's bounded solvers on the very same system.

Runs, PAIRS times in turn, bench_estimation's BM_EstimationPass (P = 50,000 pairs, S = 2,000
sensors, free-flow history; it writes the (P + S) x P system it solved, its solution and the point
it started from) on one core (taskset) and on all cores, and then SciPy on that system, read as the
SciPy anchor (shared/tools/perf/lsqr_anchor.py) reads its systems. Our figure is the whole pass:
five assignment matrices, the stacked system and the solve. SciPy is timed on the solve alone.

The anchor is SciPy at its best, run to the same final cost (ours times 1 + TOL):
  - scipy.optimize.minimize(method='L-BFGS-B') with bounds x >= 0, from our start point and from 0,
    timed to its first evaluation at or below the target cost;
  - scipy.optimize.lsq_linear(bounds=(0, inf), method='trf', lsq_solver='lsmr') with an iteration
    limit that lets it converge, cut off after --lsq-cap seconds (it takes minutes on this system:
    run in the first pair only unless --lsq-every-pair);
each in a process of its own with MALLOC_MMAP_THRESHOLD_=1073741824 and without it (the setting
helps LSQR and slows lsq_linear, see shared/tools/perf/README.md); the fastest counts. SciPy's
sparse products and L-BFGS-B run on one core whatever the thread settings.

Prints each pair and the medians: our pass on one core and on all, the anchor's best, the paired
ratios (anchor time / our time), and the cost of every SciPy run against ours.

Run with Debian's /usr/bin/python3 (python3-scipy, python3-numpy), from the repository root:
  /usr/bin/python3 bench/estimation_side_by_side.py --bench build-bench/bench/bench_estimation \\
      --prefix /tmp/estimation/pass --pairs 3
"""
import argparse
import json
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
MMAP = "1073741824"


def run_ours(bench, prefix, core):
    """Our pass: (wall s, cpu s, matrices s, solve s) from BM_EstimationPass/changing:0."""
    env = dict(os.environ, CORVANE_ESTIMATION_SYSTEM=prefix)
    cmd = [bench, "--benchmark_filter=BM_EstimationPass/changing:0$", "--benchmark_min_time=2",
           f"--benchmark_out={prefix}.bench.json", "--benchmark_out_format=json"]
    if core is not None:
        cmd = ["taskset", "-c", str(core)] + cmd
    res = subprocess.run(cmd, env=env, capture_output=True, text=True)
    if res.returncode != 0:
        sys.exit(f"bench failed:\n{res.stderr}")
    with open(prefix + ".bench.json") as f:
        bm = next(b for b in json.load(f)["benchmarks"] if b["name"].startswith("BM_EstimationPass"))
    scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[bm["time_unit"]]
    return bm["real_time"] * scale, bm["cpu_time"] * scale, bm["matrices_s"], bm["solve_s"]


SCIPY = r"""
import sys, time, json, numpy as np
sys.path.insert(0, {anchor_dir!r})
import lsqr_anchor as la
from scipy.optimize import lsq_linear, minimize
prefix, tol, lsq_cap, with_lsq = {prefix!r}, {tol!r}, {lsq_cap!r}, {with_lsq!r}
A, b, w = la.read_system(prefix + '.txt')
M, y = la.scale_rows(A, b, w)
M = M.tocsr()
MT = M.T.tocsr()
def vector(path):
    with open(path) as f:
        n = int(f.readline())
        return np.loadtxt(f, max_rows=n)
ours, start = vector(prefix + '.x.txt'), vector(prefix + '.start.txt')
cost = lambda x: 0.5 * float(np.sum((M @ x - y) ** 2))
f_ours = cost(ours)
target = f_ours * (1.0 + tol)
out = {{"ours_cost": f_ours}}
for name, x0 in (("lbfgsb_start", np.maximum(start, 0.0)), ("lbfgsb_zero", np.zeros(M.shape[1]))):
    hit = []
    t0 = time.perf_counter()
    def fg(x):
        r = M @ x - y
        f = 0.5 * float(r @ r)
        if f <= target and not hit:
            hit.append(time.perf_counter() - t0)
        return f, MT @ r
    res = minimize(fg, x0, jac=True, method='L-BFGS-B', bounds=[(0.0, None)] * M.shape[1],
                   options=dict(maxiter=100000, maxfun=100000, ftol=0.0, gtol=0.0))
    out[name] = dict(to_target=hit[0] if hit else None, total=time.perf_counter() - t0, nit=int(res.nit),
                     cost_apart=(float(res.fun) - f_ours) / f_ours)
if with_lsq:
    import signal
    class Cut(Exception):
        pass
    def cut(*_):
        raise Cut()
    signal.signal(signal.SIGALRM, cut)
    signal.alarm(int(lsq_cap))
    t0 = time.perf_counter()
    try:
        res = lsq_linear(M, y, bounds=(0.0, np.inf), method='trf', lsq_solver='lsmr', tol=1e-12, max_iter=100000)
        f = cost(res.x)
        wall = time.perf_counter() - t0
        out["lsq_linear"] = dict(to_target=wall if f <= target else None, total=wall, nit=int(res.nit),
                                 cost_apart=(f - f_ours) / f_ours)
    except Cut:
        out["lsq_linear"] = dict(to_target=None, total=time.perf_counter() - t0, nit=None, cost_apart=None)
    signal.alarm(0)
print("JSON" + json.dumps(out))
"""


def run_scipy(prefix, mmap, tol, lsq_cap, with_lsq):
    env = dict(os.environ)
    env.pop("MALLOC_MMAP_THRESHOLD_", None)
    if mmap:
        env["MALLOC_MMAP_THRESHOLD_"] = MMAP
    code = SCIPY.format(anchor_dir=os.path.dirname(os.path.abspath(ANCHOR)), prefix=prefix, tol=tol,
                        lsq_cap=lsq_cap, with_lsq=with_lsq)
    res = subprocess.run(["/usr/bin/python3", "-c", code], env=env, capture_output=True, text=True)
    if res.returncode != 0:
        sys.exit(f"scipy failed:\n{res.stderr}")
    line = next(l for l in res.stdout.splitlines() if l.startswith("JSON"))
    return json.loads(line[4:])


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bench", required=True, help="the bench_estimation program")
    ap.add_argument("--prefix", required=True, help="where the system and our solution are written")
    ap.add_argument("--pairs", type=int, default=3)
    ap.add_argument("--core", type=int, default=3, help="the core of the one-core runs")
    ap.add_argument("--tol", type=float, default=1e-9, help="equal cost: ours times 1 + TOL")
    ap.add_argument("--lsq-cap", type=float, default=120.0, help="seconds lsq_linear may take")
    ap.add_argument("--lsq-every-pair", action="store_true")
    a = ap.parse_args()
    if ANCHOR is None:
        sys.exit("shared/tools/perf/lsqr_anchor.py not found")
    os.makedirs(os.path.dirname(os.path.abspath(a.prefix)), exist_ok=True)
    rows = []
    for k in range(a.pairs):
        t0 = time.perf_counter()
        loads = [load()]
        one = run_ours(a.bench, a.prefix, a.core)
        every = run_ours(a.bench, a.prefix, None)
        runs = {}
        for mmap in (False, True):
            with_lsq = (k == 0 or a.lsq_every_pair) and not mmap
            for name, r in run_scipy(a.prefix, mmap, a.tol, a.lsq_cap, with_lsq).items():
                if name != "ours_cost":
                    runs[f"{name}{'+mmap' if mmap else ''}"] = r
        loads.append(load())
        reached = {n: r["to_target"] for n, r in runs.items() if r["to_target"] is not None}
        best = min(reached, key=reached.get)
        anchor = reached[best]
        rows.append((one[0], one[1], every[0], one[2], one[3], anchor, anchor / one[0], anchor / every[0],
                     statistics.mean(loads)))
        detail = ", ".join(
            f"{n} {r['to_target']:.3f} s" if r["to_target"] is not None else f"{n} not reached in {r['total']:.0f} s"
            for n, r in runs.items())
        print(f"pair {k + 1}: ours one core {one[0]:.3f} s (cpu {one[1]:.3f} s; matrices {one[2]:.3f} s, "
              f"solve {one[3]:.3f} s), all cores {every[0]:.3f} s; SciPy to ours x (1 + {a.tol:g}): {detail}; "
              f"best {best} {anchor:.3f} s; ratio one core {anchor / one[0]:.1f}x, all cores {anchor / every[0]:.1f}x; "
              f"load {rows[-1][-1]:.1f} [{time.perf_counter() - t0:.0f} s]", flush=True)
    med = [statistics.median(r[i] for r in rows) for i in range(9)]
    print(f"median of {a.pairs} pairs: ours one core {med[0]:.3f} s (matrices {med[3]:.3f} s, solve {med[4]:.3f} s), "
          f"all cores {med[2]:.3f} s; SciPy at its best {med[5]:.3f} s; paired ratio one core {med[6]:.1f}x, "
          f"all cores {med[7]:.1f}x; load {med[8]:.1f} (8 cores)")


if __name__ == "__main__":
    main()
