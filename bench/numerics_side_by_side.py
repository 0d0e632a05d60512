#!/usr/bin/python3
"""Side-by-side figures of Corvane's numerics against SciPy on identical systems.

Runs, in turn and PAIRS times, the SciPy anchor (shared/tools/perf/lsqr_anchor.py) and our
bench_anchor program on the same written systems, and prints the median of the paired ratios:

  lsqr  LSQR time per iteration (and the iterations and residual norms of both);
  spmv  one sparse product: SciPy's A@x against CMatrixVectorMultiplier::Multiply and LSQR's
        own product loop (measured in the lsqr runs);
  nnls  dense 2,000 x 1,000 NNLS (scipy.optimize.nnls against CNonNegativeLeastSquares);
  bls   sparse 50,000 x 20,000 x >= 0 (lsq_linear trf/lsmr against CBoundedLeastSquares);
  est   an OD-estimation-shaped system: P pairs, S sensors, [I; A] with A the S x P
        assignment fractions (lsq_linear against CBoundedLeastSquares).

Run with Debian's /usr/bin/python3 (python3-scipy, python3-numpy), from the repository root:
  /usr/bin/python3 bench/numerics_side_by_side.py --bench build-bench/bench/bench_anchor \\
      --prefix /tmp/anchor/anchor --pairs 3
Both sides run with MALLOC_MMAP_THRESHOLD_=1073741824 (see shared/tools/perf/README.md).
"""
import argparse
import os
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
ENV = dict(os.environ, MALLOC_MMAP_THRESHOLD_="1073741824")


def key_values(text):
    out = {}
    for line in text.splitlines():
        for token in line.split():
            if "=" in token and not token.startswith("JSON"):
                k, v = token.split("=", 1)
                out[k] = v
    return out


def run(cmd):
    res = subprocess.run(cmd, env=ENV, capture_output=True, text=True)
    if res.returncode != 0:
        sys.exit(f"failed: {' '.join(cmd)}\n{res.stderr}")
    return key_values(res.stdout)


def write_estimation_system(prefix, pairs, sensors, per_pair, seed):
    """[I_P; A] x ~ [prior; counts], A the S x P share of each pair's trips that passes each
    sensor, unit weights (the defaults of the estimator); solved by lsq_linear for the reference."""
    import numpy as np
    import scipy.sparse as sp
    from scipy.optimize import lsq_linear
    rng = np.random.default_rng(seed)
    cols = np.repeat(np.arange(pairs), per_pair)
    rows = rng.integers(0, sensors, cols.size)
    vals = rng.uniform(0.05, 1.0, cols.size)
    a = sp.coo_matrix((vals, (rows, cols)), shape=(sensors, pairs)).tocsr()
    a.sum_duplicates()
    truth = rng.uniform(0.0, 50.0, pairs)
    truth[rng.uniform(size=pairs) < 0.2] = 0.0
    prior = np.maximum(truth + rng.normal(0.0, 10.0, pairs), 0.0)
    counts = a @ truth
    counts = counts + rng.normal(0.0, 0.05 * float(np.mean(np.abs(counts))), sensors)
    m = sp.vstack([sp.identity(pairs, format="csr"), a]).tocsr()
    m.sort_indices()
    b = np.concatenate([prior, counts])
    t0 = time.perf_counter()
    res = lsq_linear(m, b, bounds=(0.0, np.inf), method="trf", lsq_solver="lsmr")
    wall = time.perf_counter() - t0
    coo = m.tocoo()
    with open(prefix + ".est.txt", "w") as f:
        f.write("# lsqr-anchor system v1\n")
        f.write(f"# OD-estimation-shaped: P={pairs} S={sensors} per_pair={per_pair} seed={seed}\n")
        f.write(f"{m.shape[0]} {m.shape[1]} {m.nnz}\n")
        tri = np.empty(coo.nnz, dtype=[("r", np.int64), ("c", np.int64), ("v", np.float64)])
        tri["r"], tri["c"], tri["v"] = coo.row, coo.col, coo.data
        np.savetxt(f, tri, fmt="%d %d %.17g")
        np.savetxt(f, np.column_stack([b, np.ones_like(b)]), fmt="%.17g %.17g")
    with open(prefix + ".est.x.txt", "w") as f:
        f.write(f"{pairs}\n")
        np.savetxt(f, res.x, fmt="%.17g")
    return wall


def scipy_estimation(prefix, reps=1):
    """lsq_linear on the written estimation-shaped system (read back as the anchor reads)."""
    code = f"""
import sys, time, numpy as np
sys.path.insert(0, {os.path.dirname(os.path.abspath(ANCHOR))!r})
import lsqr_anchor as la
from scipy.optimize import lsq_linear
A, b, w = la.read_system({prefix + '.est.txt'!r})
M, y = la.scale_rows(A, b, w)
t0 = time.perf_counter()
res = lsq_linear(M, y, bounds=(0.0, np.inf), method='trf', lsq_solver='lsmr')
print(f"est.wall_s={{time.perf_counter() - t0:.4f}} est.nit={{res.nit}} "
      f"est.residual_norm={{float(np.linalg.norm(res.fun)):.17g}}")
"""
    return run(["/usr/bin/python3", "-c", code])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bench", required=True, help="the bench_anchor program")
    ap.add_argument("--prefix", required=True, help="where the systems are (or are written)")
    ap.add_argument("--pairs", type=int, default=3)
    ap.add_argument("--parts", default="lsqr,nnls,bls,est")
    ap.add_argument("--est-pairs", type=int, default=50_000)
    ap.add_argument("--est-sensors", type=int, default=2_000)
    ap.add_argument("--est-per-pair", type=int, default=5)
    ap.add_argument("--anchor", default=ANCHOR, help="lsqr_anchor.py (found beside the repository)")
    a = ap.parse_args()
    if not a.anchor:
        sys.exit("lsqr_anchor.py not found: pass --anchor")
    globals()["ANCHOR"] = a.anchor
    ENV["CORVANE_ANCHOR_PREFIX"] = a.prefix
    parts = a.parts.split(",")
    os.makedirs(os.path.dirname(os.path.abspath(a.prefix)), exist_ok=True)
    anchor_parts = [p for p in parts if p in ("lsqr", "nnls", "bls")]
    missing = [p for p in anchor_parts if not os.path.exists(f"{a.prefix}.{p}.txt")]
    if missing:
        print(f"writing systems: {','.join(missing)}", flush=True)
        skip = ",".join(p for p in ("lsqr", "nnls", "bls") if p not in missing)
        run(["/usr/bin/python3", ANCHOR, "--reps", "1", "--write", a.prefix] + (["--skip", skip] if skip else []))
    if "est" in parts and not os.path.exists(a.prefix + ".est.txt"):
        print("writing the estimation-shaped system", flush=True)
        write_estimation_system(a.prefix, a.est_pairs, a.est_sensors, a.est_per_pair, 20240601)

    filters = {"lsqr": "BM_AnchorLsqr|BM_AnchorProducts", "nnls": "BM_AnchorNnls",
               "bls": "BM_AnchorBounded", "est": "BM_EstimationShaped"}
    figures = {p: [] for p in parts}
    for pair in range(a.pairs):
        for p in parts:
            if p == "est":
                theirs = scipy_estimation(a.prefix)
            else:
                skip = ",".join(q for q in ("lsqr", "nnls", "bls") if q != p)
                theirs = run(["/usr/bin/python3", ANCHOR, "--reps", "1", "--skip", skip])
            ours = run([a.bench, f"--benchmark_filter={filters[p]}"])
            figures[p].append((theirs, ours))
            print(f"pair {pair + 1} {p}: scipy {theirs} | ours {ours}", flush=True)

    def med(values):
        return statistics.median(values)

    print("\n== medians of paired runs ==")
    for p in parts:
        rows = figures[p]
        if p == "lsqr":
            s = [float(t["lsqr.ms_per_iter"]) for t, _ in rows]
            o = [float(u["lsqr.ms_per_iter"]) for _, u in rows]
            print(f"lsqr ms/iteration: scipy {med(s):.3f}, ours {med(o):.3f}, ratio {med([y / x for x, y in zip(s, o)]):.3f}")
            t, u = rows[-1]
            print(f"  iterations scipy {t['lsqr.iterations']} ours {u['lsqr.iterations']}; "
                  f"r1norm scipy {t['lsqr.r1norm']} ours {u['lsqr.r1norm']}; x max rel diff {u['lsqr.x_max_rel_diff']}")
            sv = [float(t["lsqr.spmv_ms"]) for t, _ in rows]
            mv = [float(u["products.multiplier_product_ms"]) for _, u in rows]
            lp = [float(u["products.lsqr_product_ms"]) for _, u in rows]
            print(f"spmv ms: scipy {med(sv):.3f}, CMatrixVectorMultiplier::Multiply {med(mv):.3f} "
                  f"(ratio {med([y / x for x, y in zip(sv, mv)]):.3f}), LSQR's product {med(lp):.3f}")
        else:
            s = [float(t[f"{p}.wall_s"]) for t, _ in rows]
            o = [float(u[f"{p}.wall_s"]) for _, u in rows]
            print(f"{p} s: scipy {med(s):.3f}, ours {med(o):.3f}, ratio {med([y / x for x, y in zip(s, o)]):.4f} "
                  f"(speed-up {med([x / y for x, y in zip(s, o)]):.1f}x)")
            t, u = rows[-1]
            detail = {k: v for k, v in u.items() if k.startswith(p + ".")}
            their = {k: v for k, v in t.items() if k.startswith(p + ".") and not k.endswith("_runs")}
            print(f"  scipy {their}\n  ours {detail}")


if __name__ == "__main__":
    sys.exit(main())
