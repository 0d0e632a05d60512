#!/usr/bin/env python3
"""Writes the run inputs of the sample network (examples/sample/sample.dat) beside it.

The morning peak 07:00-09:00 in 15-minute OD tables between the sample's three zones, the truck
demand, and observations that follow from that demand: each OD pair's demand is split over fixed
routes of the network, the routes' volumes summed per link, and the sensors' counts, the lane
groups' flows and the sensors' speeds taken from those link volumes (with a few per cent of
deterministic noise and the effect of the one incident). Run from the repository root:

    python3 tools/make_sample_inputs.py

The files are written as the system writes its files, with CR LF line ends.
"""
import pathlib
import random
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent
SAMPLE = ROOT / "examples" / "sample"

START = 7 * 3600                      # 07:00:00
INTERVALS = 8                         # 15-minute tables up to 09:00:00
LENGTH = 900
# The shape of the morning peak, one factor an interval.
PROFILE = [0.62, 0.80, 0.95, 1.00, 0.97, 0.86, 0.74, 0.66]

# Zones of the sample: 0 西城区 (nodes 0, 8), 1 东城区 (nodes 3, 11), 2 南郊 (nodes 5, 7).
# Peak 15-minute demand of cars, the truck share, and the routes with their shares, each route the
# links it drives in order (the freeway runs eastbound only, node 8 is an origin, node 11 a
# destination; no left turn from link 12 into link 2).
OD = {
    (0, 1): (440, 0.07, [(0.55, [14, 15, 16]), (0.35, [0, 3, 5]), (0.10, [0, 7, 17, 15, 16])]),
    (0, 2): (120, 0.05, [(0.45, [0, 9]), (0.35, [14, 15, 18, 10, 13]), (0.20, [0, 3, 13])]),
    (1, 0): (180, 0.05, [(1.00, [4, 2, 1])]),
    (1, 2): (80, 0.05, [(0.70, [4, 13]), (0.30, [4, 2, 9])]),
    (2, 0): (140, 0.05, [(1.00, [8, 1])]),
    (2, 1): (240, 0.05, [(0.40, [12, 5]), (0.35, [8, 3, 5]), (0.25, [8, 7, 17, 15, 16])]),
}
PAIRS = sorted(OD)

# Sensors in the network's order: (link, share of the link's volume it sees, free speed in m/s).
# Sensor 0 counts one of the freeway's three lanes.
SENSORS = [(14, 1 / 3, 30.5), (16, 1.0, 29.5), (17, 1.0, 16.5), (0, 1.0, 12.5), (3, 1.0, 11.5)]
# Lane capacity in vehicles per 15 minutes, for the speeds' drop with the volume.
LANE_CAPACITY = {14: 450, 15: 450, 16: 450, 17: 400, 18: 400}
ARTERIAL_LANE_CAPACITY = 200

# One incident: half of the capacity of segment 16 (the main line between the ramps) from 07:40 to
# 08:05. The sensors upstream of it see slower traffic, the one downstream fewer vehicles.
INCIDENT = (16, 7 * 3600 + 40 * 60, 8 * 3600 + 5 * 60, 0.5)
INCIDENT_BLOCKS = {2, 3, 4}  # the 15-minute blocks it touches: 07:30, 07:45, 08:00


def crlf(text):
    return text.replace("\n", "\r\n").encode("ascii")


def lane_groups():
    """(link id, lane-group id, lanes) of every lane group in the network file's order."""
    text = (SAMPLE / "sample.dat").read_bytes().decode("latin-1")
    links = text[text.index("[Links]"):text.index("end of Links")]
    groups = []
    link = None
    lines = links.split("\n")
    for i, line in enumerate(lines):
        if re.match(r"^\t\{\d+\t\d+\t\d+\t\d+\t\"", line):
            link = int(line[2:].split("\t")[0])
        elif re.match(r"^\t\t\t\{\d+\t\d+\.\d{5}\t", line):
            group = int(line[4:].split("\t")[0])
            lanes = lines[i + 1].count("{")
            groups.append((link, group, lanes))
    return groups


def demand(pair, t, trucks):
    peak, truck_share, _ = OD[pair]
    cars = peak * PROFILE[t] * (1 + 0.04 * ((pair[0] * 3 + pair[1] + t) % 3 - 1))
    return round(cars * truck_share) if trucks else round(cars)


def link_volumes(t):
    volumes = {}
    for pair in PAIRS:
        total = demand(pair, t, False) + demand(pair, t, True)
        for share, route in OD[pair][2]:
            for link in route:
                volumes[link] = volumes.get(link, 0.0) + share * total
    return volumes


def demand_file(trucks):
    out = ["# time(seconds since midnight) vehicle_type_code scaling_factor",
           "# {",
           "# \torigin_node destination_node current_interval_demand",
           "# }"]
    for t in range(INTERVALS):
        out.append("%d %d 1.0" % (START + t * LENGTH, 1 if trucks else 0))
        out.append("{")
        for o, d in PAIRS:
            out.append("\t{%d %d %d}" % (o, d, demand((o, d), t, trucks)))
        out.append("}")
    return "\n".join(out) + "\n"


def observation_file(values_of, real):
    out = []
    for t in range(INTERVALS):
        out.append("%d" % (START + t * LENGTH))
        out.append("{")
        for i, v in enumerate(values_of(t)):
            out.append("\t%d\t1\t%s" % (i, "%.2f" % v if real else "%d" % v))
        out.append("}")
    return "\n".join(out) + "\n"


def main():
    noise = random.Random(20261214)
    groups = lane_groups()
    lanes_of_link = {}
    for link, _, lanes in groups:
        lanes_of_link[link] = lanes_of_link.get(link, 0) + lanes

    (SAMPLE / "demand.dat").write_bytes(crlf(demand_file(False)))
    (SAMPLE / "truck_demand.dat").write_bytes(crlf(demand_file(True)))

    def counts(t):
        volumes = link_volumes(t)
        out = []
        for link, share, _ in SENSORS:
            v = volumes.get(link, 0.0) * share
            if link == 16 and t in INCIDENT_BLOCKS:
                v *= 0.86  # the incident upstream holds part of the traffic back
            out.append(int(round(v * noise.uniform(0.95, 1.05))))
        return out

    def speeds(t):
        volumes = link_volumes(t)
        out = []
        for link, _, free in SENSORS:
            capacity = LANE_CAPACITY.get(link, ARTERIAL_LANE_CAPACITY) * lanes_of_link[link]
            load = min(volumes.get(link, 0.0) / capacity, 1.0)
            v = free * (1 - 0.35 * load * load)
            if link == 14 and t in INCIDENT_BLOCKS:
                v *= 0.62  # the queue behind the incident reaches back to the approach
            out.append(v * noise.uniform(0.97, 1.03))
        return out

    def lane_group_flows(t):
        volumes = link_volumes(t)
        return [int(round(volumes.get(link, 0.0) * lanes / lanes_of_link[link] * noise.uniform(0.95, 1.05)))
                for link, _, lanes in groups]

    (SAMPLE / "flow.dat").write_bytes(crlf(observation_file(counts, False)))
    (SAMPLE / "speed.dat").write_bytes(crlf(observation_file(speeds, True)))
    (SAMPLE / "est_lg_flow.dat").write_bytes(crlf(observation_file(lane_group_flows, False)))

    segment, start, end, factor = INCIDENT
    (SAMPLE / "incident.dat").write_bytes(crlf(
        "# segmentID\tstart\tend\tcapacityFactor  // seconds since midnight\n"
        "{\n\t%d\t%d\t%d\t%.2f\t// 07:40:00 to 08:05:00, half the main line between the ramps\n}\n"
        % (segment, start, end, factor)))

    # Traveller classes: commuters dominate the peak, the rest is leisure; informed and
    # uninformed, by income.
    classes = [("WO", "NI", "M"), ("WO", "IV", "L"), ("LE", "NI", "M"), ("LE", "VI", "H")]
    out = ["# origin destination start end purpose information income share"]
    for t in range(INTERVALS):
        work = 0.55 + 0.2 * PROFILE[t] - 0.1 * (t / (INTERVALS - 1))
        shares = [work * 0.6, work * 0.4, (1 - work) * 0.7]
        shares.append(1 - sum(shares))
        for o, d in PAIRS:
            for (purpose, information, income), share in zip(classes, shares):
                out.append("%d %d %d %d %s %s %s %.3f" % (o, d, START + t * LENGTH, START + (t + 1) * LENGTH,
                                                         purpose, information, income, share))
    (SAMPLE / "socioeco.dat").write_bytes(crlf("\n".join(out) + "\n"))

    (SAMPLE / "dtaParam.dat").write_bytes(crlf(DTA_PARAM))

    # The OD estimator's model: deviations from the historical OD decay by a fifth per interval
    # (fmatrix.dat: the number of rows, then one coefficient per OD pair and row), and the variances
    # of the sensor counts and of the OD prior (varcov.dat: one per sensor, then one per OD pair).
    # Counts are good to about 10 vehicles; sensor 0 counts one lane of three, which the
    # assignment of whole links cannot tell apart, and the on-ramp's sensor 2 counts the routes
    # above from nodes 0 and 5, which the runs' trips never take (a trip's two nodes are drawn
    # together, node 0 with node 3 and node 5 with node 3; the on-ramp's traffic comes from node 7,
    # by the U-turn at node 6): both get no say. The prior (the estimate of the interval before) is
    # loose.
    (SAMPLE / "fmatrix.dat").write_bytes(crlf("1\n" + " ".join(["0.8"] * len(PAIRS)) + "\n"))
    sensors = [1e6 if i in (0, 2) else 100 for i in range(len(SENSORS))]
    (SAMPLE / "varcov.dat").write_bytes(crlf(" ".join("%g" % v for v in sensors) + "\n" +
                                             " ".join(["1e+05"] * len(PAIRS)) + "\n"))


# The run parameters at their defaults, but for the seed: with RandomSeed set, two runs of the
# sample give the same outputs (the default 0 seeds every run from the clock). The input folder is
# left out on purpose: it follows the folder of the network file, wherever the sample lies. The runs
# write into the folder "output" beside it (made by the first run): est_lg_flow.dat is both the
# lane-group observations a run reads and an estimation output, so input and output cannot share
# one folder.
DTA_PARAM = """[Files]
// InputDirectory: the folder of the network file. Outputs and temporary files: its folder "output"
OutputDirectory = "output"
TmpDirectory = "output"
InputFormat = ""
NetworkFile = "sample.dat"
HistODFile = "demand.dat"
SupplyParamFile = "supplyparam.dat"
HistTTFile = "linktime.dat"
SocioEcoFile = "socioeco.dat"
BehParamFile = "BehavioralParameters.dat"
SensorsFile = "flow.dat"
IncidentFile = "incident.dat"

MitsimSensorsFile = "flow.dat"

[Simulation]
StartSimulation = 07:00:00
StopSimulation = 09:00:00

OdInterval = 15\t\t\t// in minutes
HorizonLength = 30\t\t\t// in minutes
UpdateInterval = 20\t\t\t// in seconds
AdvanceInterval = 10\t\t\t// in seconds
SupplyEpsilon = 0.00\t\t\t// Convergece Criteria

[Default]
// These are used if supplyparam.dat does not exist
OutputCapacity = 0.55\t\t\t// Unit: veh/lane.sec

FreeFlowSpeed = 27.40\t\t\t// Unit: m/sec

JamDensity = 0.075\t\t\t// Unit: vehicles/lane.meter

SpeedDensityAlpha = 1.10
SpeedDensityBeta = 1.50
LoaderInputCapacity = 0.611\t\t\t// Unit: veh/sec
LoaderOutputCapacity = 0.611\t\t\t// Unit: veh/sec

DLimOfOD = 0.500
ULimOfOD = 2.500
DLimOfBeh = 0.500
ULimOfBeh = 1.500
DLimOfKV = 0.500
ULimOfKV = 1.500
DLimOfCap = 0.500
ULimOfCap = 1.500

MaxEstIter = 2
MaxPredIter = 2
MaxSPSAIter = 100
SPSACalibrationPurpose = 1
SPSAFuncScalar = 0.100000
PurposeOfRun = 0
UseAmsModel = 1
FrequencyOfInfoUpdate = 300
RandomSeed = 20240607\t\t\t// 0: seeded from the clock

[Controller]
LostTimePerPhase = 4.0
AllRedTime = 1.0
YellowChange = 4.0
RandDelayDiscount = 0.25
CapacityUpdate = 300
CriterionQueueRatio = 0.15

[PathTopology]
Beta1 = -0.0100
Beta2 = 0.5000
Beta3 = -5.0000
RandomIterNum = 2
RandomDisturbanceAmp = 3.0000
MaxLenScalarOfPath = 1.60
AllowEnrouteChoice = 0
"""

if __name__ == "__main__":
    main()
