#!/usr/bin/env bash
# Side-by-side figures of the supply simulation and the peer mesoscopic simulator (SUMO meso, through
# /work/shared/tools/perf/sumo-anchor.sh) on the same grids, run in turn: REPS pairs per scenario,
# medians of the pairs. Each of our scenarios runs in a process of its own (peak memory per scenario).
#
# Usage: tools/bench-supply-vs-sumo.sh BENCH_BINARY [REPS] [SCENARIO...]
#   scenarios: g20n10k g20n10k_jc g20n50k g100n100k g100n100k_jc   (default: all)
set -euo pipefail
BENCH=${1:?path to bench_supply}
REPS=${2:-3}
shift $(( $# >= 2 ? 2 : 1 ))
SCENARIOS=("$@")
[ ${#SCENARIOS[@]} -eq 0 ] && SCENARIOS=(g20n10k g20n10k_jc g20n50k g100n100k g100n100k_jc)
ANCHOR=${ANCHOR:-/work/shared/tools/perf/sumo-anchor.sh}
WORK=${WORK:-/tmp/corvane-sumo-anchor}
mkdir -p "$WORK"

median() { sort -g | awk '{v[NR]=$1} END{ if(NR==0){print "nan"} else if(NR%2){print v[(NR+1)/2]} else {printf "%.6g\n",(v[NR/2]+v[NR/2+1])/2} }'; }

for s in "${SCENARIOS[@]}"; do
  case $s in
    g20n10k)      grid=20;  n=10000;  mode=meso;   ours=Grid20_10k ;;
    g20n10k_jc)   grid=20;  n=10000;  mode=mesojc; ours=Grid20_10k_Signals ;;
    g20n50k)      grid=20;  n=50000;  mode=meso;   ours=Grid20_50k ;;
    g100n100k)    grid=100; n=100000; mode=meso;   ours=Grid100_100k ;;
    g100n100k_jc) grid=100; n=100000; mode=mesojc; ours=Grid100_100k_Signals ;;
    *) echo "unknown scenario $s" >&2; exit 2 ;;
  esac
  jt=priority
  [ "$mode" = mesojc ] && jt=traffic_light
  : > "$WORK/$s.pairs"
  for rep in $(seq 1 "$REPS"); do
    peer=$(bash "$ANCHOR" -g "$grid" -n "$n" -m "$mode" -r 1 -j "$jt" -w "$WORK" | grep "^run\.$mode\.")
    p_vps=$(sed -n 's/.* vps=\([0-9.]*\).*/\1/p' <<< "$peer")
    p_rss=$(sed -n 's/.* maxrss_mb=\([0-9.]*\).*/\1/p' <<< "$peer")
    p_veh=$(sed -n 's/.* veh_s=\([0-9.]*\).*/\1/p' <<< "$peer")
    ourline=$("$BENCH" --benchmark_filter="^$ours\$" --benchmark_format=csv 2>/dev/null | grep "^\"$ours")
    hdr=$("$BENCH" --benchmark_filter=NONE --benchmark_format=csv 2>/dev/null | grep '^name' || true)
    o_vps=$(sed -n 's/.*vps=\([0-9.e+]*\).*/\1/p' <<< "$ourline")
    echo "$ourline" >> "$WORK/$s.ours.csv"
    echo "$p_vps $p_rss $p_veh" >> "$WORK/$s.pairs"
    echo "pair $s $rep: peer vps=$p_vps rss=${p_rss}MB mean_trip=$(awk -v v="$p_veh" -v n="$n" 'BEGIN{printf "%.1f", v/n}')s | ours: $ourline"
  done
done
