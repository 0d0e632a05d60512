#!/usr/bin/python3
"""Toll-record statistics as a traffic analyst would script them with pandas: the anchor that
bench_tollod measures the toll-station tool against, on the same record file.

Reads the GBK station table and vehicle records the benchmark wrote, drops what the tool drops
(the same station twice, a duration outside (0 s, 24 h], stations missing from the table), and
groups the trips entering on the statistics date by slice and station pair: OD counts, entries
and exits per station and slice, mean travel times between consecutive stations; then the
plausible mean travel times of every date by time of day. Writes the four tables as CSV.

Usage: tollod_pandas_anchor.py FOLDER DATE START_S END_S SLICE_S METRES_PER_STATION
Prints "seconds=<wall time of the work>" (reading included, start-up of Python excluded).
"""
import sys
import time

import numpy as np
import pandas as pd


def main():
    folder, date, start, end, slice_s, metres = sys.argv[1:7]
    start, end, slice_s, metres = int(start), int(end), int(slice_s), float(metres)
    count = (end - start) // slice_s
    t0 = time.perf_counter()

    names = pd.read_csv(f"{folder}/tollName.dat", sep=r"\s+", header=None, names=["id", "name"],
                        encoding="gbk", dtype={"id": np.int64, "name": str})
    station = dict(zip(names["name"], names["id"]))
    cols = ["xname", "xdate", "xtime", "ename", "edate", "etime", "vtype"]
    df = pd.read_csv(f"{folder}/records.txt", sep=" ", header=None, names=cols, encoding="gbk",
                     dtype={c: str for c in cols[:6]} | {"vtype": np.int32})

    exit_t = pd.to_datetime(df["xdate"] + " " + df["xtime"], format="%Y-%m-%d %H:%M:%S")
    entry_t = pd.to_datetime(df["edate"] + " " + df["etime"], format="%Y-%m-%d %H:%M:%S")
    duration = (exit_t - entry_t).dt.total_seconds()
    origin = df["ename"].map(station)
    destination = df["xname"].map(station)
    keep = (df["xname"] != df["ename"]) & (duration > 0) & (duration <= 86400)
    keep &= origin.notna() & destination.notna()
    trips = pd.DataFrame({
        "o": origin[keep].astype(np.int64), "d": destination[keep].astype(np.int64),
        "entry": entry_t[keep], "exit": exit_t[keep], "tt": duration[keep]})
    entry_sod = (trips["entry"] - trips["entry"].dt.normalize()).dt.total_seconds()
    exit_sod = (trips["exit"] - trips["exit"].dt.normalize()).dt.total_seconds()
    trips["slice"] = (entry_sod - start) // slice_s
    trips["xslice"] = (exit_sod - start) // slice_s
    in_window = (trips["slice"] >= 0) & (trips["slice"] < count)
    day = pd.Timestamp(date)
    on_day = trips["entry"].dt.normalize() == day

    today = trips[on_day & in_window]
    od = today.groupby(["slice", "o", "d"]).size()
    on_ramp = today.groupby(["slice", "o"]).size().unstack(fill_value=0)
    exits = trips[on_day & (trips["exit"].dt.normalize() == day)
                  & (trips["xslice"] >= 0) & (trips["xslice"] < count)]
    off_ramp = exits.groupby(["xslice", "d"]).size().unstack(fill_value=0)
    legs = today[today["d"] == today["o"] + 1]
    between = legs.groupby(["slice", "o"])["tt"].mean().unstack(fill_value=0.0)

    every_day = trips[in_window & (trips["d"] == trips["o"] + 1)]
    speed = metres * (every_day["d"] - every_day["o"]).abs() * 3.6 / every_day["tt"]
    plausible = every_day[(speed >= 12) & (speed <= 240)]
    average = plausible.groupby(["slice", "o"])["tt"].mean().unstack(fill_value=0.0)

    od.to_csv(f"{folder}/pandas_od.csv")
    on_ramp.to_csv(f"{folder}/pandas_on.csv")
    off_ramp.to_csv(f"{folder}/pandas_off.csv")
    between.to_csv(f"{folder}/pandas_between.csv", float_format="%.2f")
    average.to_csv(f"{folder}/pandas_avg.csv", float_format="%.2f")
    print(f"seconds={time.perf_counter() - t0:.3f}")
    print(f"trips={len(trips)} od_cells={len(od)}")


if __name__ == "__main__":
    main()
