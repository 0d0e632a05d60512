#!/usr/bin/python3
"""Writes records.txt: one synthetic day (2026-03-02) of toll records on the sample network's
expressway (京沪高速, eastbound), whose four toll stations are the main-line nodes of sample.dat
named in tollName.dat. Deterministic: the same file every run.

Every 15-minute slice of the day has at least one trip between each pair of neighbouring
stations, so that the travel times between the stations (avg_tt.dat) cover the whole expressway
in every slice of any range chosen. Besides ordinary trips it holds records the toll tool drops or leaves out: the same station
twice, longer than a day, exit before entry, implausible speeds, and an unknown station. Run it
from this folder; the file is GBK text with CR LF line ends.
"""
import random

STATIONS = ["京沪高速西", "解放路入口汇入点", "建设路出口分流点", "京沪高速东"]
AT = [0.0, 876.0, 1476.0, 2060.0]  # metres along the main line, from the node positions
PAIRS = [(0, 1, 2), (0, 2, 3), (0, 3, 6), (1, 2, 2), (1, 3, 4), (2, 3, 1)]  # origin, destination, weight
DAY = "2026-03-02"


def clock(seconds):
    day = 2 + seconds // 86400
    s = seconds % 86400
    return f"2026-03-{day:02d} {s // 3600:02d}:{s // 60 % 60:02d}:{s % 60:02d}"


def line(exit_name, exit_at, entry_name, entry_at, vehicle):
    return f"{exit_name} {clock(exit_at)} {entry_name} {clock(entry_at)} {vehicle}"


def hourly_trips(hour):
    peak = {7: 120, 8: 140, 17: 130, 18: 110}
    return peak.get(hour, 50 if 6 <= hour <= 21 else 10)


def main():
    rng = random.Random(20260302)
    records = []
    weights = [w for _, _, w in PAIRS]
    for hour in range(24):
        for _ in range(hourly_trips(hour)):
            o, d, _ = rng.choices(PAIRS, weights)[0]
            entry = hour * 3600 + rng.randrange(3600)
            metres = AT[d] - AT[o]
            travel = int(metres * 3.6 / rng.uniform(60.0, 110.0)) + rng.randrange(5, 30)
            records.append((entry, line(STATIONS[d], entry + travel, STATIONS[o], entry, rng.choice([1, 1, 1, 2, 3]))))

    # One trip per slice between each pair of neighbouring stations, from a stream of its own so
    # that the trips above stay as they were.
    cover = random.Random(20260303)
    for start in range(0, 86400, 900):
        for o in range(len(STATIONS) - 1):
            entry = start + cover.randrange(900)
            travel = int((AT[o + 1] - AT[o]) * 3.6 / cover.uniform(60.0, 110.0)) + cover.randrange(5, 30)
            records.append((entry, line(STATIONS[o + 1], entry + travel, STATIONS[o], entry, cover.choice([1, 1, 2]))))

    odd = [
        # the same station twice
        (7 * 3600 + 300, line(STATIONS[1], 7 * 3600 + 400, STATIONS[1], 7 * 3600 + 300, 1)),
        (12 * 3600, line(STATIONS[3], 12 * 3600 + 90, STATIONS[3], 12 * 3600, 2)),
        # longer than a day, and exit before entry
        (8 * 3600, line(STATIONS[3], 8 * 3600 + 86400 + 120, STATIONS[0], 8 * 3600, 1)),
        (9 * 3600, line(STATIONS[2], 9 * 3600 + 2 * 86400, STATIONS[0], 9 * 3600, 1)),
        (7 * 3600 + 1200, line(STATIONS[2], 7 * 3600 + 1100, STATIONS[1], 7 * 3600 + 1200, 1)),
        # implausible speeds on consecutive stations: 876 m in 400 s (8 km/h) and 584 m in 5 s (420 km/h)
        (7 * 3600 + 600, line(STATIONS[1], 7 * 3600 + 1000, STATIONS[0], 7 * 3600 + 600, 1)),
        (8 * 3600 + 1000, line(STATIONS[1], 8 * 3600 + 1400, STATIONS[0], 8 * 3600 + 1000, 3)),
        (7 * 3600 + 2000, line(STATIONS[3], 7 * 3600 + 2005, STATIONS[2], 7 * 3600 + 2000, 1)),
        # a station the table does not know
        (7 * 3600 + 1500, line("京沪高速北", 7 * 3600 + 1600, STATIONS[0], 7 * 3600 + 1500, 1)),
        (8 * 3600 + 2500, line("京沪高速北", 8 * 3600 + 2600, STATIONS[1], 8 * 3600 + 2500, 1)),
        (17 * 3600, line(STATIONS[3], 17 * 3600 + 100, "京沪高速北", 17 * 3600, 2)),
    ]
    records.extend(odd)
    records.sort(key=lambda r: r[0])

    header = [
        "-- 京沪高速 收费站车辆记录 " + DAY,
        "-- 出口站 出口日期 出口时间 入口站 入口日期 入口时间 车型",
    ]
    with open("records.txt", "wb") as out:
        for text in header + [r[1] for r in records]:
            out.write(text.encode("gbk") + b"\r\n")


if __name__ == "__main__":
    main()
