// The SPSA calibration and the SPSA signal optimisation on the sample's DTA set, with the
// calibration vector they search over and its tmpCalibParams.dat.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ParallelBlocks.h"
#include "core/RunFeedback.h"
#include "netfiles/NetworkFileWriter.h"
#include "netfiles/SignalFile.h"
#include "network/LaneGroup.h"
#include "network/Segment.h"
#include "network/SignalController.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "platform/ThreadStart.h"
#include "session/SpsaReplicaSets.h"
#include "session/TaskRunner.h"
#include "tests/estimation/TextLayout.h"
#include "tests/netfiles/NetworkSave.h"
#include "tests/session/DocumentEdits.h"
#include "tests/session/SampleSet.h"
#include "tests/support/NoNewThreads.h"

using session_test::SampleSet;

namespace {

using Vec = std::vector<double>;

constexpr std::size_t kPairs = 6;      // OD pairs of the sample
constexpr std::size_t kIntervals = 4;  // the calibration period of the tests, 07:00 to 08:00
constexpr std::size_t kSensors = 5;

// ---- file layouts ----

using estimation_test::Fields;
using estimation_test::Format;
using estimation_test::Lines;

// Takes the next line, which must exist.
std::string Next(const std::vector<std::string>& lines, std::size_t& at) {
  if (at >= lines.size()) {
    ADD_FAILURE() << "the file ends early";
    return {};
  }
  return lines[at++];
}

// n lines of `columns` values each, then a rule of `width` characters c and `blanks` empty lines.
std::vector<Vec> Block(const std::vector<std::string>& lines, std::size_t& at, std::size_t n, std::size_t columns,
                       const char* format, char c, int width, int blanks) {
  std::vector<Vec> rows;
  for (std::size_t i = 0; i < n; ++i) {
    rows.push_back(Fields(Next(lines, at), format));
    EXPECT_EQ(rows.back().size(), columns);
  }
  EXPECT_EQ(Next(lines, at), std::string(static_cast<std::size_t>(width), c));
  for (int i = 0; i < blanks; ++i) EXPECT_EQ(Next(lines, at), "");
  return rows;
}

struct FuncEvalIteration {
  Vec values;  // y plus, y minus of each replication
  std::vector<Vec> deltas, gradients;
  Vec average;
};

// SPSA_funcEval.dat: per iteration its number, three replications (values, delta->g per element)
// and the average gradient.
std::vector<FuncEvalIteration> ReadFuncEval(const std::string& text, std::size_t n) {
  const std::vector<std::string> lines = Lines(text);
  std::vector<FuncEvalIteration> iterations;
  std::size_t at = 0;
  while (at < lines.size()) {
    FuncEvalIteration it;
    EXPECT_EQ(Next(lines, at), "Iteration: " + std::to_string(iterations.size() + 1));
    EXPECT_EQ(Next(lines, at), "");
    for (int r = 0; r < 3; ++r) {
      const std::string y = Next(lines, at);
      const std::size_t tab = y.find('\t');
      EXPECT_NE(tab, std::string::npos) << y;
      for (const std::string& v : {y.substr(0, tab), y.substr(tab + 1)}) {
        it.values.push_back(std::strtod(v.c_str(), nullptr));
        EXPECT_EQ(Format("%.2f", it.values.back()), v);
      }
      Vec d, g;
      const std::string pairs = Next(lines, at);
      std::size_t pos = 0;
      while (pos < pairs.size()) {
        const std::size_t arrow = pairs.find("->", pos);
        const std::size_t end = pairs.find('\t', pos);
        if (arrow == std::string::npos || end == std::string::npos || arrow > end) {
          ADD_FAILURE() << "not delta->g: " << pairs.substr(pos);
          break;
        }
        d.push_back(std::strtod(pairs.substr(pos, arrow - pos).c_str(), nullptr));
        g.push_back(std::strtod(pairs.substr(arrow + 2, end - arrow - 2).c_str(), nullptr));
        EXPECT_EQ(Format("%.3f", d.back()) + "->" + Format("%.3f", g.back()), pairs.substr(pos, end - pos));
        pos = end + 1;
      }
      EXPECT_EQ(d.size(), n);
      it.deltas.push_back(d);
      it.gradients.push_back(g);
      EXPECT_EQ(Next(lines, at), "");
    }
    EXPECT_EQ(Next(lines, at), "Average Gradients:");
    it.average = Fields(Next(lines, at), "%.3f");
    EXPECT_EQ(it.average.size(), n);
    EXPECT_EQ(Next(lines, at), std::string(59, '-'));
    EXPECT_EQ(Next(lines, at), "");
    EXPECT_EQ(Next(lines, at), "");
    iterations.push_back(it);
  }
  return iterations;
}

struct CalibLine {
  double value = 0.0;
  Vec theta;
};

// tmpCalibParams.dat: the value as a stream writes a double, then "%.4e" elements, each field
// followed by a tab.
std::vector<CalibLine> ReadCalibLines(const std::string& text) {
  std::vector<CalibLine> out;
  for (const std::string& line : Lines(text)) {
    const std::size_t tab = line.find('\t');
    CalibLine l;
    l.value = std::strtod(line.substr(0, tab).c_str(), nullptr);
    EXPECT_EQ(Format("%g", l.value), line.substr(0, tab));
    l.theta = Fields(line.substr(tab + 1), "%.4e");
    out.push_back(l);
  }
  return out;
}

// ---- the model ----

Vec Values(const CSpeedDensityParams& p) {
  return {p.freeFlowSpeed, p.minSpeed, p.alpha, p.beta, p.jamDensity, p.breakpointDensity, p.sirLength};
}

// The words `text` ends with after "; ", read by `pattern`: its own text, each "{}" standing for
// one word (the characters up to the pattern's next one); nothing when it does not end so.
std::optional<std::vector<std::string>> EndingWords(const std::string& text, const std::string& pattern) {
  const std::string whole = "; " + pattern;
  const std::string lead = whole.substr(0, whole.find("{}"));
  for (std::size_t from = text.find(lead); from != std::string::npos; from = text.find(lead, from + 1)) {
    std::vector<std::string> words;
    std::size_t at = from, p = 0;
    bool fits = true;
    while (fits && p < whole.size()) {
      if (whole.compare(p, 2, "{}") == 0) {
        p += 2;
        const std::size_t end = p < whole.size() ? text.find(whole[p], at) : text.size();
        fits = end != std::string::npos && end > at;
        if (fits) {
          words.push_back(text.substr(at, end - at));
          at = end;
        }
      } else {
        fits = at < text.size() && text[at] == whole[p];
        ++at;
        ++p;
      }
    }
    if (fits && at == text.size()) return words;
  }
  return std::nullopt;
}

Vec Coefficients(SampleSet& s) {
  Vec b(3);
  s.realTime().GetRouteChoiceCoefficients(b[0], b[1], b[2]);
  return b;
}

// (green, offset) of every phase of every plan, by controller, plan start and phase number.
using Timing = std::map<int, std::map<int, std::map<int, std::pair<int, int>>>>;

Timing TimingOf(const CTrafficNetwork& net) {
  Timing out;
  for (const CSignalController& c : net.SignalControllers()) {
    std::vector<int> starts;
    c.GetPlanStartTimes(starts);
    for (int start : starts) {
      CPhaseMap phases;
      c.GetPlan(start, phases);
      for (const auto& [number, phase] : phases) out[c.id][start][number] = {phase.greenTime, phase.offset};
    }
  }
  return out;
}

// The user's sound switch for a scope.
class SoundSwitch {
 public:
  explicit SoundSwitch(bool on) : saved_(Settings().TurnOnSound.value) { Settings().TurnOnSound.value = on ? 1 : 0; }
  ~SoundSwitch() { Settings().TurnOnSound.value = saved_; }
  SoundSwitch(const SoundSwitch&) = delete;
  SoundSwitch& operator=(const SoundSwitch&) = delete;

 private:
  static UserDefinedSettings& Settings() { return SingletonPtr<UserDefinedSettings>::Instance(); }
  int saved_;
};

// The sample's DTA set with its SPSA files in a temporary folder of their own (apart from the
// output folder, where the document deletes the logs of earlier runs), a fixed perturbation seed
// and `iterations` SPSA iterations.
struct SpsaSet : SampleSet {
  explicit SpsaSet(int iterations) {
    std::filesystem::create_directories(folder.Root() / "tmp");
    params().TmpDirectory = folder.Path("tmp");
    params().MaxSPSAIter = iterations;
    estimation().GetOptimizer().SetSeed(20240611);
  }
  std::string Tmp(const std::string& name) const { return folder.Read("tmp/" + name); }
  std::time_t RunStart() const { return session_test::Today(Start()); }
  // The first hour of the sample's run keeps the runs short.
  std::time_t RunEnd() const { return session_test::Today(Start() + 3600); }
};

// ---- the calibration vector ----------------------------------------------------------------

// Layout and floors: the quarter hours' OD values of the demand (a 0 entering as 0.1), the sizes
// of the route-choice coefficients, the settings' speed-density values of the ten segment types
// and the lane groups' saturation flows, every model value at least 0.001.
TEST(CalibrationVector, LayoutAndFloors) {
  std::string demand = test_files::ReadBytes((session_test::SampleFolder() / "demand.dat").string());
  demand.replace(demand.find("{1 2 52}"), 8, "{1 2 0}");
  SampleSet s({{"demand.dat", demand}});
  s.realTime().SetRouteChoiceCoefficients(-0.01, 0.5, -0.0001);
  s.network.FindLaneGroup(3)->saturationFlow = 0.0;
  auto& records = SingletonPtr<UserDefinedSettings>::Instance().SegmentTypeRecords;
  const double vmin = records[2].minSpeed;
  records[2].minSpeed = 0.0;
  CMathVector theta;
  const std::time_t start = session_test::Today(s.Start());
  const std::size_t n = s.estimation().BuildCalibrationVector(theta, start, start + 3600);
  Vec speedDensity;
  s.estimation().GetSpeedDensityVector(speedDensity);
  records[2].minSpeed = vmin;
  const std::size_t groups = static_cast<std::size_t>(s.network.GetLaneGroupCount());
  ASSERT_EQ(n, kPairs * kIntervals + 73 + groups);
  ASSERT_EQ(theta.GetData().size(), n);
  EXPECT_EQ(s.estimation().GetOdValueCount(), kPairs * kIntervals);
  EXPECT_EQ(s.estimation().GetCoefficientCount(), 3u);
  EXPECT_EQ(s.estimation().GetSpeedDensityCount(), 70u);
  EXPECT_EQ(s.estimation().GetCapacityCount(), groups);
  const Vec& t = theta.GetData();
  EXPECT_EQ(Vec(t.begin(), t.begin() + 6), (Vec{273, 77, 107, 0.1, 83, 149}));
  EXPECT_EQ(Vec(t.begin() + 6, t.begin() + 12), (Vec{366, 92, 144, 61, 112, 200}));
  // Coefficients by size (their signs come back when they are applied), at least 0.001.
  const std::size_t b = kPairs * kIntervals;
  EXPECT_EQ(Vec(t.begin() + b, t.begin() + b + 3), (Vec{0.01, 0.5, 0.001}));
  ASSERT_EQ(speedDensity.size(), 70u);
  for (std::size_t i = 0; i < 70; ++i) EXPECT_EQ(t[b + 3 + i], std::max(speedDensity[i], 0.001)) << i;
  EXPECT_EQ(t[b + 3 + 7 + 1], 0.001);  // Vmin of type 1, 0 in the settings
  Vec flows;
  s.network.GetSaturationFlows(flows);
  for (std::size_t i = 0; i < groups; ++i) EXPECT_EQ(t[b + 73 + i], std::max(flows[i], 0.001)) << i;
  EXPECT_EQ(t[b + 73 + 3], 0.001);
}

// The speed-density values reach the segments of their type through the type defaults, while the
// user's own defaults read back unchanged; fewer than 70 values change nothing, a 71st is ignored.
TEST(CalibrationVector, SpeedDensityValuesReachTheSegmentsOfTheirType) {
  SampleSet s;
  CSegment* segment = s.network.FindSegment(0);
  segment->trafficAttr.type = 3;
  const auto settingsBefore = SingletonPtr<UserDefinedSettings>::Instance().SegmentTypeRecords;
  const CSegmentTrafficAttr before = segment->trafficAttr;

  Vec values(71);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = 1.0 + static_cast<double>(i);
  s.estimation().SetSpeedDensityVector(Vec(values.begin(), values.begin() + 69));
  EXPECT_EQ(segment->trafficAttr.freeFlowSpeed, before.freeFlowSpeed);
  EXPECT_EQ(segment->trafficAttr.sirLength, before.sirLength);

  s.estimation().SetSpeedDensityVector(values);
  EXPECT_EQ(Values(segment->trafficAttr.GetSpeedDensityParams()), (Vec{22, 23, 24, 25, 26, 27, 28}));
  EXPECT_EQ(segment->trafficAttr.designSpeed, before.designSpeed);
  EXPECT_EQ(segment->trafficAttr.speedLimit, before.speedLimit);
  const auto& settingsAfter = SingletonPtr<UserDefinedSettings>::Instance().SegmentTypeRecords;
  for (std::size_t r = 0; r < settingsAfter.size(); ++r)
    EXPECT_EQ(Values(settingsAfter[r].GetSpeedDensityParams()), Values(settingsBefore[r].GetSpeedDensityParams())) << r;
  // The simulation segment took the new free-flow speed (km/h to m/s).
  ASSERT_NE(s.simulator().FindSegment(0), nullptr);
  EXPECT_NEAR(s.simulator().FindSegment(0)->FreeSpeed, 22 / 3.6, 1e-9);
}

// Applying a vector: the groups the run calibrates, the coefficients with the signs they had, the
// speed-density values of each segment type and the saturation flows in lane-group order; a group
// left out keeps the model's own values (a segment its own, whatever its type's defaults are); a
// vector without the last layout changes nothing.
TEST(CalibrationVector, ApplyingAVector) {
  const struct {
    int purpose;
    bool coefficients, speedDensity, capacities;
  } cases[] = {{1234, true, true, true}, {1, false, false, false}, {24, true, false, true}, {3, false, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.purpose);
    SampleSet s;
    s.params().SPSACalibrationPurpose = c.purpose;
    s.realTime().SetRouteChoiceCoefficients(-0.01, 0.5, -5.0);
    CMathVector theta;
    const std::time_t start = session_test::Today(s.Start());
    s.estimation().BuildCalibrationVector(theta, start, start + 1800);
    Vec t = theta.GetData();
    ASSERT_EQ(t.size(), 2 * kPairs + 73 + static_cast<std::size_t>(s.network.GetLaneGroupCount()));
    t[12] = 0.02;
    t[14] = 4.0;
    const std::size_t type5 = 2 * kPairs + 3 + 5 * 7;  // Vf of segment type 5
    t[type5] = 77.0;
    t.back() = 0.25;
    Vec flows;
    s.network.GetSaturationFlows(flows);
    // Segment 0 is of type 5 with values of its own (Vf 50 where the type has 100).
    const CSegment& segment = *s.network.FindSegment(0);
    ASSERT_EQ(segment.trafficAttr.type, 5);
    const CSegmentTrafficAttr own = segment.trafficAttr;
    ASSERT_EQ(own.freeFlowSpeed, 50.0);

    s.estimation().ApplyCalibrationVector(CMathVector(Vec(t.begin(), t.end() - 1)));
    EXPECT_EQ(Coefficients(s), (Vec{-0.01, 0.5, -5.0}));
    Vec unchanged;
    s.network.GetSaturationFlows(unchanged);
    EXPECT_EQ(unchanged, flows);
    EXPECT_TRUE(segment.trafficAttr == own);

    s.estimation().ApplyCalibrationVector(CMathVector(t));
    EXPECT_EQ(Coefficients(s), c.coefficients ? (Vec{-0.02, 0.5, -4.0}) : (Vec{-0.01, 0.5, -5.0}));
    Vec applied;
    s.network.GetSaturationFlows(applied);
    if (c.capacities) flows.back() = 0.25;
    EXPECT_EQ(applied, flows);
    EXPECT_EQ(Values(segment.trafficAttr.GetSpeedDensityParams()),
              c.speedDensity ? Vec(t.begin() + static_cast<std::ptrdiff_t>(type5),
                                   t.begin() + static_cast<std::ptrdiff_t>(type5 + 7))
                             : Values(own.GetSpeedDensityParams()));
    // What the simulation runs with (km/h to m/s).
    ASSERT_NE(s.simulator().FindSegment(0), nullptr);
    EXPECT_NEAR(s.simulator().FindSegment(0)->FreeSpeed, (c.speedDensity ? 77.0 : 50.0) / 3.6, 1e-9);
  }
}

// ---- SPSA calibration on the sample ---------------------------------------------------------

// Two iterations over the run period with a fixed seed; an earlier run left logs of another
// vector length in the temporary folder, with better values.
class SpsaCalibrationOnSample : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    set_ = new SpsaSet(2);
    SpsaSet& s = *set_;
    for (const char* name : {"SPSA_funcEval.dat", "SPSA_funcVal.dat", "SPSA_od.dat", "SPSA_flow.dat", "SPSA_speed.dat"})
      s.folder.Write(std::string("tmp/") + name, "earlier run\r\n");
    s.folder.Write("tmp/tmpCalibParams.dat", "0.01\t1.0000e+00\t2.0000e+00\t\r\n");
    coefficients_ = Coefficients(s);
    s.network.GetSaturationFlows(flows_);

    CMathVector theta;
    s.estimation().BuildCalibrationVector(theta, s.RunStart(), s.RunEnd());
    theta0_ = theta.GetData();

    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    SoundSwitch sound(true);
    s.set.DeleteRunOutputFiles();
    s.estimation().RunSpsaCalibration(s.RunStart(), s.RunEnd());
    s.odTable().WriteEstimatedDemand(true);
    sounds_ = dialogs.Log();
  }
  static void TearDownTestSuite() {
    delete set_;
    set_ = nullptr;
  }
  static std::size_t N() { return theta0_.size(); }

  static SpsaSet* set_;
  static Vec theta0_;
  static Vec coefficients_;
  static Vec flows_;
  static std::vector<platform::ScriptedUserDialogs::Entry> sounds_;
};

SpsaSet* SpsaCalibrationOnSample::set_ = nullptr;
Vec SpsaCalibrationOnSample::theta0_;
Vec SpsaCalibrationOnSample::coefficients_;
Vec SpsaCalibrationOnSample::flows_;
std::vector<platform::ScriptedUserDialogs::Entry> SpsaCalibrationOnSample::sounds_;

TEST_F(SpsaCalibrationOnSample, EveryLogInItsLayout) {
  SpsaSet& s = *set_;
  const std::vector<FuncEvalIteration> evals = ReadFuncEval(s.Tmp("SPSA_funcEval.dat"), N());
  ASSERT_EQ(evals.size(), 2u);
  const std::vector<std::string> funcVal = Lines(s.Tmp("SPSA_funcVal.dat"));
  ASSERT_EQ(funcVal.size(), 2u);
  const std::vector<CalibLine> calib = ReadCalibLines(s.Tmp("tmpCalibParams.dat"));
  ASSERT_EQ(calib.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    // The mean of the iteration's six objective values, logged with the updated theta.
    double mean = 0;
    for (double v : evals[k].values) mean += v / 6;
    EXPECT_NEAR(std::strtod(funcVal[k].c_str(), nullptr), mean, 0.01);
    EXPECT_EQ(Format("%.2f", calib[k].value), funcVal[k]);
    EXPECT_EQ(calib[k].theta.size(), N());
    // delta is +-0.15 of the theta the iteration starts from; the average is the replications' mean.
    const Vec& from = k == 0 ? theta0_ : calib[0].theta;
    for (const Vec& d : evals[k].deltas)
      for (std::size_t i = 0; i < N(); ++i) EXPECT_NEAR(std::fabs(d[i]), 0.15 * from[i], 5e-4 + 1e-4 * from[i]) << i;
    for (std::size_t i = 0; i < N(); ++i) {
      const double mean = (evals[k].gradients[0][i] + evals[k].gradients[1][i] + evals[k].gradients[2][i]) / 3;
      EXPECT_NEAR(evals[k].average[i], mean, 1e-3 + 1e-9 * std::fabs(mean)) << i;
    }
  }

  // Six evaluations per iteration, each a line per quarter hour and its rule.
  const std::vector<std::string> flows = Lines(s.Tmp("SPSA_flow.dat"));
  const std::vector<std::string> speeds = Lines(s.Tmp("SPSA_speed.dat"));
  std::size_t atFlow = 0, atSpeed = 0;
  for (int e = 0; e < 12; ++e) {
    Block(flows, atFlow, kIntervals, kSensors, "%g", '-', 69, 1);
    Block(speeds, atSpeed, kIntervals, kSensors, "%.2f", '-', 68, 1);
  }
  EXPECT_EQ(atFlow, flows.size());
  EXPECT_EQ(atSpeed, speeds.size());

  // The OD values of each iteration, then of the best logged theta.
  const std::vector<std::string> od = Lines(s.Tmp("SPSA_od.dat"));
  std::size_t at = 0;
  std::vector<std::vector<Vec>> blocks;
  for (int b = 0; b < 2; ++b) blocks.push_back(Block(od, at, kIntervals, kPairs, "%.0f", '-', 51, 2));
  const std::vector<Vec> best = Block(od, at, kIntervals, kPairs, "%.0f", '*', 51, 2);
  EXPECT_EQ(at, od.size());
  const std::size_t bestIteration = calib[1].value < calib[0].value ? 1 : 0;
  EXPECT_EQ(best, blocks[bestIteration]);
  for (std::size_t k = 0; k < 2; ++k)
    for (std::size_t j = 0; j < kIntervals; ++j)
      for (std::size_t p = 0; p < kPairs; ++p)
        EXPECT_EQ(blocks[k][j][p], std::trunc(calib[k].theta[j * kPairs + p])) << k << " " << j << " " << p;
}

// Purpose 1: the OD values move within 0.5 and 2.5 times their start, every other value stays
// within a millionth of its start (the coefficients with their signs).
TEST_F(SpsaCalibrationOnSample, ParametersWithinTheirBounds) {
  SpsaSet& s = *set_;
  const std::vector<CalibLine> calib = ReadCalibLines(s.Tmp("tmpCalibParams.dat"));
  ASSERT_EQ(calib.size(), 2u);
  const CSpsaOptimizer& optimizer = s.estimation().GetOptimizer();
  ASSERT_EQ(optimizer.GetTheta().GetData().size(), N());
  bool odMoved = false;
  for (std::size_t i = 0; i < N(); ++i) {
    const bool od = i < kPairs * kIntervals;
    const double lower = theta0_[i] * (od ? 0.5 : 1 - 1e-6);
    const double upper = theta0_[i] * (od ? 2.5 : 1 + 1e-6);
    EXPECT_DOUBLE_EQ(optimizer.GetLowerBounds().GetData()[i], lower) << i;
    EXPECT_DOUBLE_EQ(optimizer.GetUpperBounds().GetData()[i], upper) << i;
    const double theta = optimizer.GetTheta().GetData()[i];
    EXPECT_GE(theta, lower) << i;
    EXPECT_LE(theta, upper) << i;
    for (const CalibLine& line : calib) {
      EXPECT_GE(line.theta[i], lower * (1 - 1e-4)) << i;  // "%.4e" keeps five digits
      EXPECT_LE(line.theta[i], upper * (1 + 1e-4)) << i;
      if (od && std::fabs(line.theta[i] - theta0_[i]) > 1e-3 * theta0_[i]) odMoved = true;
    }
  }
  EXPECT_TRUE(odMoved);
  // The model keeps what the last evaluation applied: the coefficients keep their signs.
  const Vec b = Coefficients(s);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(b[i], coefficients_[i], 1.000001e-6 * std::fabs(coefficients_[i])) << i;
  EXPECT_LT(b[0], 0.0);
  Vec flows;
  s.network.GetSaturationFlows(flows);
  for (std::size_t i = 0; i < flows.size(); ++i) EXPECT_NEAR(flows[i], flows_[i], 1e-6 * flows_[i] + 1e-9) << i;
}

// The best logged OD values are the estimated OD of the period, written as Est_demand_SPSA.dat
// (after them the demand store's other quarter hours of the run, which it read as the estimated
// demand when the calibration vector was built).
TEST_F(SpsaCalibrationOnSample, BestOdIntoTheTableAndTheSpsaDemandFile) {
  SpsaSet& s = *set_;
  const std::vector<CalibLine> calib = ReadCalibLines(s.Tmp("tmpCalibParams.dat"));
  ASSERT_EQ(calib.size(), 2u);
  const Vec& best = calib[1].value < calib[0].value ? calib[1].theta : calib[0].theta;
  std::string expected =
      "# time(seconds since midnight) vehicle_type_code scaling_factor\r\n# {\r\n"
      "# \torigin_node destination_node current_interval_demand\r\n# }\r\n";
  for (std::size_t j = 0; j < kIntervals; ++j) {
    const std::time_t from = s.RunStart() + static_cast<std::time_t>(900 * j);
    const CIntervalRecord* record = s.odTable().GetEstimatedOd(CTimeInterval(from, from + 900), 0);
    ASSERT_NE(record, nullptr) << j;
    ASSERT_EQ(record->Values.size(), kPairs);
    expected += std::to_string(s.Start() + 900 * static_cast<int>(j)) + " 3 1.0\r\n{\r\n";
    std::size_t p = 0;
    for (const auto& [index, pair] : s.demand().GetIndexToPair()) {
      EXPECT_NEAR(record->Values[p], best[j * kPairs + p], 5e-5 * best[j * kPairs + p]);
      expected += "\t{" + std::to_string(pair.first) + " " + std::to_string(pair.second) + " " +
                  std::to_string(static_cast<int>(best[j * kPairs + p])) + "}\r\n";
      ++p;
    }
    expected += "}\r\n";
  }
  const std::string written = s.ReadOutput("Est_demand_SPSA.dat");
  EXPECT_EQ(written.substr(0, expected.size()), expected);
  const std::string historical = std::to_string(s.Start() + 3600) + " 3 1.0\r\n{\r\n\t{0 1 444}\r\n";
  EXPECT_EQ(written.substr(expected.size(), historical.size()), historical);
  EXPECT_FALSE(platform::FileExists(s.OutputPath("Est_demand.dat")));
}

TEST_F(SpsaCalibrationOnSample, CountersAndSounds) {
  EXPECT_EQ(set_->estimation().GetSpsaIterationTotal(), 2);
  EXPECT_EQ(set_->estimation().GetSpsaIterationCount(), 3);
  ASSERT_EQ(sounds_.size(), 2u);
  EXPECT_EQ(std::make_pair(sounds_[0].frequencyHz, sounds_[0].durationMs), std::make_pair(1000, 60));
  EXPECT_EQ(std::make_pair(sounds_[1].frequencyHz, sounds_[1].durationMs), std::make_pair(1500, 100));
  // The evaluations left no packet of the period in the store and the traffic as it was.
  EXPECT_EQ(set_->store().SelectPacketsInWindow(
                CPacketWindow{static_cast<unsigned>(set_->Start()), static_cast<unsigned>(set_->Start() + 3600)}),
            nullptr);
}

// The digits of SPSACalibrationPurpose pick the groups that move; the others are held within a
// millionth of their start.
TEST(SpsaCalibration, PurposeDigitsChooseTheBounds) {
  SpsaSet s(0);
  SoundSwitch sound(true);
  s.params().DLimOfOD = 0.5;
  s.params().ULimOfOD = 2.5;
  s.params().DLimOfBeh = 0.6;
  s.params().ULimOfBeh = 1.6;
  s.params().DLimOfKV = 0.7;
  s.params().ULimOfKV = 1.7;
  s.params().DLimOfCap = 0.8;
  s.params().ULimOfCap = 1.8;
  const double held[2] = {1 - 1e-6, 1 + 1e-6};
  const struct {
    int purpose;
    bool od, coefficients, speedDensity, capacities;
  } cases[] = {{1, true, false, false, false}, {13, true, false, true, false}, {0, false, false, false, false},
               {42, false, true, false, true}, {1234, true, true, true, true}, {5, false, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.purpose);
    s.params().SPSACalibrationPurpose = c.purpose;
    s.estimation().RunSpsaCalibration(s.RunStart(), s.RunEnd());
    const CSpsaOptimizer& optimizer = s.estimation().GetOptimizer();
    const Vec& theta = optimizer.GetTheta().GetData();
    const std::size_t od = kPairs * kIntervals;
    ASSERT_EQ(theta.size(), od + 73 + static_cast<std::size_t>(s.network.GetLaneGroupCount()));
    for (std::size_t i = 0; i < theta.size(); ++i) {
      const bool free = i < od ? c.od : i < od + 3 ? c.coefficients : i < od + 73 ? c.speedDensity : c.capacities;
      const double lower = i < od ? 0.5 : i < od + 3 ? 0.6 : i < od + 73 ? 0.7 : 0.8;
      const double upper = i < od ? 2.5 : lower + 1;
      EXPECT_DOUBLE_EQ(optimizer.GetLowerBounds().GetData()[i], theta[i] * (free ? lower : held[0])) << i;
      EXPECT_DOUBLE_EQ(optimizer.GetUpperBounds().GetData()[i], theta[i] * (free ? upper : held[1])) << i;
    }
  }
}

// No finished iteration leaves nothing to read back: the OD table and the model stay as they are,
// and the final OD log is left out.
TEST(SpsaCalibration, NoIterationKeepsTheModel) {
  SpsaSet s(0);
  s.folder.Write("tmp/tmpCalibParams.dat", "0.01\t1.0000e+00\t2.0000e+00\t\r\n");
  const Vec coefficients = Coefficients(s);
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);
  SoundSwitch sound(false);
  s.estimation().RunSpsaCalibration(s.RunStart(), s.RunEnd());
  EXPECT_TRUE(dialogs.Log().empty());
  EXPECT_EQ(s.Tmp("SPSA_od.dat"), "");
  EXPECT_EQ(s.Tmp("SPSA_funcEval.dat"), "");
  EXPECT_FALSE(platform::FileExists(s.folder.Path("tmp/tmpCalibParams.dat")));
  EXPECT_EQ(Coefficients(s), coefficients);
  EXPECT_EQ(s.estimation().GetSpsaIterationCount(), 1);
  // Whatever the vector building loaded stays the estimated OD: the demand of the quarter hour.
  const CIntervalRecord* record = s.odTable().GetEstimatedOd(CTimeInterval(s.RunStart(), s.RunStart() + 900), 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Values, (Vec{273, 77, 107, 52, 83, 149}));
}

// ---- evaluations side by side ----------------------------------------------------------------

// What a run leaves behind: every file of its folder, the messages, the outcome, the counts and
// the model (signal plans, route-choice coefficients, saturation flows, the segments' values).
struct RunTrace {
  std::map<std::string, std::string> files;
  std::vector<std::pair<int, std::string>> messages;
  int outcome = -1;
  std::string details;  // GBK, the line's
  int spsaCount = 0;
  Timing timing;
  Vec coefficients;
  Vec flows;
  std::vector<CSegmentTrafficAttr> segments;
};

// Task 4 or 9 on the sample through the session, MaxSPSAIter 2 over [07:00, stop), with at most
// `threads` sets evaluating side by side (1: one after another); `purpose` (0: the sample's) as
// SPSACalibrationPurpose, and `before` what the document did before the run.
RunTrace RunSpsaTask(int task, int threads, const char* stop, const session::CAreaSignalSettings& signal,
                     int purpose = 0, const std::function<void(SampleSet&)>& before = {}) {
  std::string params = test_files::ReadBytes(session_test::SampleFolder() / "dtaParam.dat");
  params.replace(params.find("MaxSPSAIter = 100"), 17, "MaxSPSAIter = 2");
  params.replace(params.find("StopSimulation = 09:00:00"), 25, std::string("StopSimulation = ") + stop);
  if (purpose > 0)
    params.replace(params.find("SPSACalibrationPurpose = 1"), 26,
                   "SPSACalibrationPurpose = " + std::to_string(purpose));
  SampleSet s({{"dtaParam.dat", params}}, false);
  if (before) before(s);
  SoundSwitch sound(false);
  s.set.SpsaThreads = threads;
  CRunFeedback feedback;
  const session::CTaskResult result = session::RunTask(task, s.set, feedback, signal);
  RunTrace trace;
  for (const auto& e : std::filesystem::recursive_directory_iterator(s.folder.Root()))
    if (e.is_regular_file())
      trace.files[std::filesystem::relative(e.path(), s.folder.Root()).string()] = test_files::ReadBytes(e.path());
  // The messages name files of the run's own folder.
  const std::string root = s.folder.Root().string();
  for (CRunFeedback::Message& m : feedback.TakeMessages()) {
    for (std::size_t at = m.text.find(root); at != std::string::npos; at = m.text.find(root)) m.text.replace(at, root.size(), "<folder>");
    trace.messages.emplace_back(static_cast<int>(m.severity), m.text);
  }
  trace.outcome = static_cast<int>(result.outcome);
  trace.details = result.details;
  trace.spsaCount = feedback.GetSpsaCount();
  trace.timing = TimingOf(s.network);
  if (s.set.DtaPrepared) trace.coefficients = Coefficients(s);
  s.network.GetSaturationFlows(trace.flows);
  for (const CSegment& segment : s.network.Segments()) trace.segments.push_back(segment.trafficAttr);
  return trace;
}

// The six evaluations of an iteration on copies of the set, side by side, give the logs, the best
// values, the demand file, signal.txt, the messages and the model of the run one after another,
// byte for byte, however the evaluations fall on the sets (six sets, or fewer taking several each).
TEST(SpsaSideBySide, SameFilesMessagesAndModelAsOneAfterAnother) {
  session::CAreaSignalSettings queue;
  queue.PiChoice = CEstimationController::kPiQueueLength;
  session::CAreaSignalSettings commonCycle;
  commonCycle.PiChoice = CEstimationController::kPiDelay;
  commonCycle.CycleLowerBound = 60;
  commonCycle.CycleUpperBound = 120;
  const struct {
    const char* name;
    int task;
    const char* stop;
    session::CAreaSignalSettings signal;
    int threads;
  } cases[] = {
      {"calibration on six sets", session::kTaskSpsaCalibration, "07:30:00", {}, 6},
      {"calibration on four sets", session::kTaskSpsaCalibration, "07:30:00", {}, 4},
      {"signal timing on six sets", session::kTaskAreaSignalOptimisation, "07:30:00", queue, 6},
      {"common cycles on three sets", session::kTaskAreaSignalOptimisation, "07:30:00", commonCycle, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunTrace one = RunSpsaTask(c.task, 1, c.stop, c.signal);
    const RunTrace side = RunSpsaTask(c.task, c.threads, c.stop, c.signal);
    ASSERT_EQ(one.outcome, static_cast<int>(session::TaskOutcome::kCompleted));
    EXPECT_EQ(one.spsaCount, 3);
    const std::vector<std::string> logs =
        c.task == session::kTaskSpsaCalibration
            ? std::vector<std::string>{"output/SPSA_funcEval.dat", "output/SPSA_funcVal.dat", "output/SPSA_od.dat",
                                       "output/SPSA_flow.dat",     "output/SPSA_speed.dat",   "output/tmpCalibParams.dat",
                                       "output/Est_demand_SPSA.dat"}
            : std::vector<std::string>{"output/SPSA_funcEval.dat", "output/SPSA_funcVal.dat", "output/tmpCalibParams.dat",
                                       "output/signal.txt"};
    for (const std::string& name : logs) {
      ASSERT_EQ(one.files.count(name), 1u) << name;
      EXPECT_FALSE(one.files.at(name).empty()) << name;
    }
    EXPECT_EQ(side.files.size(), one.files.size());
    for (const auto& [name, bytes] : one.files) {
      ASSERT_EQ(side.files.count(name), 1u) << name;
      EXPECT_TRUE(side.files.at(name) == bytes) << name << " differs";
    }
    EXPECT_EQ(side.messages, one.messages);
    EXPECT_EQ(side.outcome, one.outcome);
    EXPECT_EQ(side.spsaCount, one.spsaCount);
    EXPECT_EQ(side.timing, one.timing);
    EXPECT_EQ(side.coefficients, one.coefficients);
    EXPECT_EQ(side.flows, one.flows);
  }
}

// The copies are the task's set over copies of its network as it is in memory: they serve with
// edits not saved too (what they simulate is the next test's). Where the system gives no thread,
// or refuses the loaders after the first, the copies no thread took are made on the calling
// thread, one after another, and serve all the same.
TEST(SpsaSideBySide, CopiesAreTheNetworkInMemoryWithOrWithoutThreads) {
  enum class Threads { kGiven, kFirstLoaderOnly, kNone };
  for (const Threads threads : {Threads::kGiven, Threads::kFirstLoaderOnly, Threads::kNone}) {
    SCOPED_TRACE(threads == Threads::kGiven             ? "loaded side by side"
                 : threads == Threads::kFirstLoaderOnly ? "the loaders after the first refused"
                                                        : "no thread to be had");
    SampleSet s;
    s.network.FindLaneGroup(3)->saturationFlow += 1.0;
    s.network.DeleteSensor(s.network.FindSensor(1));
    CSpsaReplicaSets workers(s.set, nullptr, 4);
    {
      std::optional<test_threads::NoNewThreads> none;
      std::optional<platform::ThreadStartLimit> firstOnly;
      if (threads == Threads::kNone) {
        none.emplace();
        ASSERT_TRUE(test_threads::NoNewThreads::Refused());
      }
      if (threads == Threads::kFirstLoaderOnly) firstOnly.emplace(1);
      // Every copy is made (its load's parallel loops go on with the threads there are: under
      // ThreadSanitizer those start threads of their own, refused as well).
      ASSERT_EQ(workers.Prepare(6), 4);
      if (firstOnly) {
        EXPECT_GE(firstOnly->Refused(), 1);  // the second (no third is asked for after a refusal)
      }
    }
    EXPECT_EQ(workers.Prepare(2), 2);
    EXPECT_EQ(&workers.Controller(0), &s.estimation());
    for (int w = 1; w < 4; ++w) EXPECT_NE(&workers.Controller(w), &s.estimation()) << w;
  }
}

// Where the system refuses some of the copies' loaders (the first one or two of the three start,
// the evaluations' threads are refused after them), the copies no thread took are made on the
// calling thread, one after another, and the run gives the files, messages and model of the run
// with every thread.
TEST(SpsaSideBySide, SameRunWhenSomeCopiesLoadersAreRefused) {
  const RunTrace all = RunSpsaTask(session::kTaskSpsaCalibration, 4, "07:30:00", {});
  ASSERT_EQ(all.outcome, static_cast<int>(session::TaskOutcome::kCompleted));
  // The loops' threads started before: the limit meets the loaders first (under ThreadSanitizer
  // the loops start threads of their own, which it meets as well).
  parallel_blocks::ForEachRange(2, 1, [](std::size_t, std::size_t) {});
  for (const int given : {1, 2}) {
    SCOPED_TRACE(std::to_string(given) + " of the three loaders given a thread");
    platform::ThreadStartLimit limit(given);
    const RunTrace refused = RunSpsaTask(session::kTaskSpsaCalibration, 4, "07:30:00", {});
    EXPECT_GE(limit.Refused(), 3 - given);
    EXPECT_EQ(refused.outcome, all.outcome);
    EXPECT_TRUE(refused.files == all.files);
    EXPECT_EQ(refused.messages, all.messages);
    EXPECT_EQ(refused.spsaCount, all.spsaCount);
    EXPECT_EQ(refused.timing, all.timing);
    EXPECT_EQ(refused.coefficients, all.coefficients);
    EXPECT_EQ(refused.flows, all.flows);
  }
}

// The document's edits not saved go into every evaluation, the copies' included: a calibration of
// every group gives the logs, the objective and the model that the same edits saved first give,
// and every line of SPSA_flow.dat has the document's sensors, in the order of its list (which a
// save numbers 0, 1, 2 ...), whatever ids a deletion left missing.
TEST(SpsaSideBySide, EditsNotSavedAreSimulatedAsTheSameEditsSaved) {
  const struct {
    const char* name;
    void (*edit)(SampleSet&);
    std::size_t sensors;
  } cases[] = {
      {"a sensor added and one moved, a grade, a lane connection, a node", session_test::EditTheSample, kSensors + 1},
      {"sensor 1 deleted", session_test::DeleteSensorOne, kSensors - 1},
      {"a lane group and a lane deleted", session_test::DropALaneGroupAndALane, kSensors},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunTrace unsaved = RunSpsaTask(session::kTaskSpsaCalibration, 6, "07:30:00", {}, 1234, c.edit);
    const RunTrace saved = RunSpsaTask(session::kTaskSpsaCalibration, 6, "07:30:00", {}, 1234, [&c](SampleSet& s) {
      c.edit(s);
      session_test::SaveDocument(s);
    });
    ASSERT_EQ(unsaved.outcome, static_cast<int>(session::TaskOutcome::kCompleted));
    ASSERT_EQ(saved.outcome, unsaved.outcome);
    for (const char* name : {"output/SPSA_funcEval.dat", "output/SPSA_funcVal.dat", "output/SPSA_od.dat",
                             "output/SPSA_flow.dat", "output/SPSA_speed.dat", "output/tmpCalibParams.dat",
                             "output/Est_demand_SPSA.dat"}) {
      ASSERT_EQ(unsaved.files.count(name), 1u) << name;
      ASSERT_EQ(saved.files.count(name), 1u) << name;
      EXPECT_TRUE(unsaved.files.at(name) == saved.files.at(name)) << name << " differs";
    }
    const std::vector<std::string> lines = Lines(unsaved.files.at("output/SPSA_flow.dat"));
    int evaluations = 0;
    for (const std::string& line : lines) {
      if (line.empty() || line.find('-') != std::string::npos) continue;
      ++evaluations;
      EXPECT_EQ(Fields(line, "%g").size(), c.sensors) << line;
    }
    EXPECT_EQ(evaluations, 2 * 6 * 2);  // two iterations of six evaluations, two intervals each
    EXPECT_EQ(unsaved.coefficients, saved.coefficients);
    EXPECT_EQ(unsaved.flows, saved.flows);
    EXPECT_EQ(unsaved.segments, saved.segments);
  }
}

// Values typed in 检测数据录入 and not saved are the runs' observations, as edits of the network
// not saved are: a calibration, its copies' evaluations included, gives what the same values
// saved into flow.dat and speed.dat give, and writes none of them into a file. It says so, in its
// log and its line: the objective it gives is not the one of the files as they are.
TEST(SpsaSideBySide, TypedObservationsAreTheRunsAsTheSameValuesSaved) {
  const auto type = [](SampleSet& s) {
    s.set.Files.NoteRead(s.networkPath, s.network);
    const std::time_t start = session_test::Today(7 * 3600);
    s.set.Observations.EnteredSensorFlows[CTimeInterval(start, start + 900)][0] = 999;
    s.set.Observations.EnteredSpeeds[CTimeInterval(start + 900, start + 1800)][2] = 12.5;
  };
  const RunTrace typed = RunSpsaTask(session::kTaskSpsaCalibration, 3, "07:30:00", {}, 0, type);
  const RunTrace saved = RunSpsaTask(session::kTaskSpsaCalibration, 3, "07:30:00", {}, 0, [&type](SampleSet& s) {
    type(s);
    session_test::SaveDocument(s);
  });
  ASSERT_EQ(typed.outcome, static_cast<int>(session::TaskOutcome::kCompleted));
  ASSERT_EQ(saved.outcome, typed.outcome);
  for (const char* name : {"flow.dat", "speed.dat"}) {
    const std::string shipped = test_files::ReadBytes(session_test::SampleFolder() / name);
    EXPECT_TRUE(typed.files.at(name) == shipped) << name;
    EXPECT_FALSE(saved.files.at(name) == shipped) << name;
  }
  for (const char* name : {"output/SPSA_funcEval.dat", "output/SPSA_funcVal.dat", "output/SPSA_flow.dat",
                           "output/SPSA_speed.dat", "output/tmpCalibParams.dat"}) {
    ASSERT_EQ(typed.files.count(name), 1u) << name;
    EXPECT_TRUE(typed.files.at(name) == saved.files.at(name)) << name << " differs";
  }
  const std::string note = platform::Utf8ToGbk(
      "使用了“检测数据录入”中输入、尚未保存的 1 个流量和 1 个速度 (检测器 0, 2), 代替 flow.dat 和 speed.dat 中的数值 "
      "(文件没有改变, 保存后才写入)");
  std::vector<std::pair<int, std::string>> told = typed.messages;
  const auto first = std::find(told.begin(), told.end(), std::make_pair(0, platform::Utf8ToGbk("本次运行") + note));
  ASSERT_NE(first, told.end());
  told.erase(first);
  EXPECT_EQ(told, saved.messages);
  // The note ends the line.
  EXPECT_EQ(typed.details, saved.details + "; " + note) << platform::GbkToUtf8(typed.details);
}

// ---- SPSA signal optimisation on the sample -------------------------------------------------

// The quarter hour from 07:00: one interval per evaluation keeps the runs short.
class SignalOptimisation : public ::testing::Test {
 protected:
  static std::time_t End(const SpsaSet& s) { return s.RunStart() + 900; }
};

// Two iterations: the first logs its timing and writes signal.txt into the temporary folder; at
// the end the best (the only) logged timing is in the plans and in signal.txt. The device
// controller on a segment that no node controller's approach holds keeps its plan, and the
// signal.txt beside the network stays as it was.
TEST_F(SignalOptimisation, TwoIterationsWriteSignalFileAndKeepOtherPlans) {
  SpsaSet s(2);
  const std::string inputSignals = s.folder.Read("signal.txt");
  const Timing before = TimingOf(s.network);
  ASSERT_EQ(before.count(80000), 1u);
  std::vector<CSignalController*> devices;
  for (int node : {1, 2}) {
    s.network.GetDeviceSignalControllers(s.network.FindNode(node), devices);
    EXPECT_TRUE(devices.empty()) << node;
  }
  std::vector<double> theta0, upper, lower;
  s.network.CollectSignalTimingVector(theta0, upper, lower);
  ASSERT_EQ(theta0.size(), 16u);  // two controllers, two plans of two phases: greens, then offsets

  SoundSwitch sound(true);
  s.estimation().RunSpsaSignalOptimisation(s.RunStart(), End(s), CEstimationController::kPiQueueLength, 1.0, 0, 0);

  const std::vector<CalibLine> calib = ReadCalibLines(s.Tmp("tmpCalibParams.dat"));
  ASSERT_EQ(calib.size(), 1u);
  EXPECT_EQ(ReadFuncEval(s.Tmp("SPSA_funcEval.dat"), theta0.size()).size(), 2u);
  EXPECT_EQ(Lines(s.Tmp("SPSA_funcVal.dat")).size(), 2u);
  EXPECT_EQ(Format("%.2f", calib[0].value), Lines(s.Tmp("SPSA_funcVal.dat"))[0]);

  const Timing after = TimingOf(s.network);
  EXPECT_EQ(after.at(80000), before.at(80000));
  // The plans hold the logged timing (truncated), within the phases' green bounds.
  std::vector<double> now, nowUpper, nowLower;
  s.network.CollectSignalTimingVector(now, nowUpper, nowLower);
  ASSERT_EQ(now.size(), theta0.size());
  for (std::size_t i = 0; i < now.size(); ++i) {
    const bool offset = i % 8 >= 4;
    // A first phase's offset reads back at least 5; the other offsets stay 0.
    const double logged = std::trunc(calib[0].theta[i]);
    EXPECT_EQ(now[i], offset && i % 2 == 0 ? std::max(logged, 5.0) : logged) << i;
    EXPECT_GE(calib[0].theta[i], lower[i] * (1 - 1e-4)) << i;
    EXPECT_LE(calib[0].theta[i], upper[i] * (1 + 1e-4)) << i;
    if (offset && i % 2 == 1) {
      EXPECT_EQ(now[i], 0.0) << i;
    }
  }
  EXPECT_NE(after, before);
  // signal.txt of the temporary folder is the network's timing; the input's is untouched.
  WriteSignalFile(s.network, s.folder.Path("expected.txt"));
  EXPECT_EQ(s.Tmp("signal.txt"), s.folder.Read("expected.txt"));
  EXPECT_EQ(s.folder.Read("signal.txt"), inputSignals);
  EXPECT_EQ(s.estimation().GetSpsaIterationCount(), 3);
}

// One iteration logs no timing: the plans keep that iteration's update, and signal.txt shows them.
// A better timing an earlier run logged in the temporary folder is not taken up.
TEST_F(SignalOptimisation, OneIterationKeepsItsUpdate) {
  SpsaSet s(1);
  std::string earlier = "0.01\t";
  for (int i = 0; i < 16; ++i) earlier += "5.9000e+01\t";
  s.folder.Write("tmp/tmpCalibParams.dat", earlier + "\r\n");
  SoundSwitch sound(true);
  s.estimation().RunSpsaSignalOptimisation(s.RunStart(), End(s), CEstimationController::kPiDensity, 1.0, 0, 0);
  EXPECT_FALSE(platform::FileExists(s.folder.Path("tmp/tmpCalibParams.dat")));
  std::vector<double> now, upper, lower;
  s.network.CollectSignalTimingVector(now, upper, lower);
  const std::vector<double>& theta = s.estimation().GetOptimizer().GetTheta().GetData();
  ASSERT_EQ(theta.size(), now.size());
  for (std::size_t i = 0; i < now.size(); ++i)
    if (i % 8 < 4) {
      EXPECT_EQ(now[i], std::trunc(theta[i])) << i;  // the greens
    }
  WriteSignalFile(s.network, s.folder.Path("expected.txt"));
  EXPECT_EQ(s.Tmp("signal.txt"), s.folder.Read("expected.txt"));
}

// Cycle bounds ask for one cycle per plan start: the vector starts with the two plan starts'
// cycles (in units of 300 s, from the middle of the bounds) and goes on with green ratios and
// offsets; a lower bound alone already asks for it.
TEST_F(SignalOptimisation, CommonCycleMode) {
  const struct {
    int lower, upper;
    std::size_t length;
  } modes[] = {{0, 0, 16}, {60, 0, 18}, {0, 90, 18}};
  for (const auto& m : modes) {
    SCOPED_TRACE(std::to_string(m.lower) + " " + std::to_string(m.upper));
    SpsaSet s(0);
    SoundSwitch sound(true);
    s.estimation().RunSpsaSignalOptimisation(s.RunStart(), End(s), CEstimationController::kPiLaneGroupFlow, 1.0,
                                           m.lower, m.upper);
    const Vec& theta = s.estimation().GetOptimizer().GetTheta().GetData();
    ASSERT_EQ(theta.size(), m.length);
    if (m.length == 18) {
      EXPECT_EQ(Vec(theta.begin(), theta.begin() + 2), Vec(2, (m.lower + m.upper) * 0.5 / 300));
    }
  }

  SpsaSet s(2);
  SoundSwitch sound(true);
  s.estimation().RunSpsaSignalOptimisation(s.RunStart(), End(s), CEstimationController::kPiLaneGroupFlow, 1.0, 60, 120);
  const std::vector<CalibLine> calib = ReadCalibLines(s.Tmp("tmpCalibParams.dat"));
  ASSERT_EQ(calib.size(), 1u);
  ASSERT_EQ(calib[0].theta.size(), 18u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_GE(calib[0].theta[i], 0.2 * (1 - 1e-4));
    EXPECT_LE(calib[0].theta[i], 0.4 * (1 + 1e-4));
  }
  EXPECT_LE(calib[0].value, 0.0);  // more lane-group flow counts lower
}

// Each performance index over one evaluation: lane-group flow counts negative, the others
// positive, a choice outside 0..3 nothing; every evaluation leaves no packet of the period behind
// and numbers its packets from the same id.
TEST_F(SignalOptimisation, PerformanceIndexes) {
  SpsaSet s(1);
  std::vector<double> theta, upper, lower;
  s.network.CollectSignalTimingVector(theta, upper, lower);
  s.simulator().SaveTrafficState();
  const int firstId = s.generator().GetNextPacketId();
  const struct {
    int choice;
    double factor;
    int sign;
  } cases[] = {{0, 1.0, -1}, {1, 1.0, 1}, {2, 1.0, 1}, {3, 1.0, 1}, {3, 2.0, 1}, {7, 1.0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    const double pi = s.estimation().EvaluateSignalObjective(CMathVector(theta), s.RunStart(), End(s), c.choice, c.factor, false);
    if (c.sign == 0) {
      EXPECT_EQ(pi, 0.0);
    } else {
      EXPECT_GT(pi * c.sign, 0.0);
    }
    EXPECT_EQ(s.generator().GetNextPacketId(), firstId);
    EXPECT_EQ(s.store().SelectPacketsInWindow(CPacketWindow{static_cast<unsigned>(s.Start()), static_cast<unsigned>(s.Start() + 900)}),
              nullptr);
  }
}

// ---- what the SPSA tasks leave of the network ----------------------------------------------------

// The network as a save writes it (the network file, then signal.txt), into a folder of its own.
std::string SavedNetwork(SampleSet& s, const std::string& folder) {
  std::filesystem::create_directories(s.folder.Root() / folder);
  const std::string path = s.folder.Path(folder + "/sample.dat");
  EXPECT_TRUE(test_net::SaveNetwork(s.network, path, "sample.dat").ok);
  return s.folder.Read(folder + "/sample.dat") + s.folder.Read(folder + "/signal.txt");
}

// The calibration and the area optimisation as the document runs them (MaxSPSAIter 2 over 07:00 to
// 07:30), finished, cancelled as their second iteration begins (the first has moved the model), or
// failed at their last write (Est_demand_SPSA.dat, signal.txt of the temporary folder: a folder
// holds the name). Only a finished run changes the network, and its result line says what it
// changed: nothing when the calibrated groups are not the network's (the sample's purpose 1), the
// segments and lane groups when they are (then with the best values logged), the plans of the
// optimisation; networkChanged says whether anything did. Cancelled or failed, what a save writes
// is what it wrote before the run.
TEST(SpsaTaskNetwork, OnlyAFinishedRunChangesTheNetworkAndSaysWhat) {
  enum class End { kFinished, kCancelled, kFailed };
  const std::string calibrated = "路网中 {} 个节段的速度-密度参数、{} 个车道组的饱和流率已改为标定结果";
  const std::string retimed = "路网中 {} 个信号控制器的 {} 个配时方案已改为优化结果";
  // The coefficients go into the set for the run only: the line gives them and says so.
  const std::string coefficients =
      "路网未改变; 路径选择参数的标定结果 Beta1 = {}, Beta2 = {}, Beta3 = {} 只用于本次运行, 没有保存: "
      "dtaParam.dat 中的 Beta1-Beta3 未改变, 以后的运行仍用它们";
  const struct {
    const char* name;
    int task;
    int purpose;
    End end;
    std::string words;  // the end of the result's details (EndingWords), or "" when cut short
  } cases[] = {
      {"OD values, finished", session::kTaskSpsaCalibration, 1, End::kFinished, "路网未改变"},
      {"route-choice coefficients alone, finished", session::kTaskSpsaCalibration, 2, End::kFinished, coefficients},
      {"OD values, cancelled", session::kTaskSpsaCalibration, 1, End::kCancelled, ""},
      {"speed-density values and capacities, finished", session::kTaskSpsaCalibration, 34, End::kFinished, calibrated},
      {"every group, cancelled", session::kTaskSpsaCalibration, 1234, End::kCancelled, ""},
      {"every group, failed", session::kTaskSpsaCalibration, 1234, End::kFailed, ""},
      {"signal timing, finished", session::kTaskAreaSignalOptimisation, 1, End::kFinished, retimed},
      {"signal timing, cancelled", session::kTaskAreaSignalOptimisation, 1, End::kCancelled, ""},
      {"signal timing, failed", session::kTaskAreaSignalOptimisation, 1, End::kFailed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string params = test_files::ReadBytes(session_test::SampleFolder() / "dtaParam.dat");
    params.replace(params.find("MaxSPSAIter = 100"), 17, "MaxSPSAIter = 2");
    params.replace(params.find("StopSimulation = 09:00:00"), 25, "StopSimulation = 07:30:00");
    params.replace(params.find("SPSACalibrationPurpose = 1"), 26, "SPSACalibrationPurpose = " + std::to_string(c.purpose));
    SampleSet s({{"dtaParam.dat", params}}, false);
    const std::string before = SavedNetwork(s, "before");
    std::map<int, CSegmentTrafficAttr> segments;
    for (const CSegment& segment : s.network.Segments()) segments[segment.id] = segment.trafficAttr;
    Vec flows;
    s.network.GetSaturationFlows(flows);
    const Timing timing = TimingOf(s.network);

    platform::ScriptedUserDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    SoundSwitch sound(true);
    CRunFeedback feedback;
    // Failed at its last write: a folder takes the name of an output while the run works (one
    // there before it refuses the run at its start).
    const std::filesystem::path taken =
        s.folder.Root() / "output" / (c.task == session::kTaskSpsaCalibration ? "Est_demand_SPSA.dat" : "signal.txt");
    feedback.SetStageHook([&feedback, &c, &taken](const std::string& stage) {
      if (stage != platform::Utf8ToGbk("SPSA迭代 第 2 次")) return;
      if (c.end == End::kCancelled) feedback.RequestCancel();
      if (c.end == End::kFailed) std::filesystem::create_directories(taken);
    });
    session::CAreaSignalSettings area;
    area.PiChoice = CEstimationController::kPiQueueLength;
    const session::CTaskResult result = session::RunTask(c.task, s.set, feedback, area);

    const session::TaskOutcome outcome = c.end == End::kFinished    ? session::TaskOutcome::kCompleted
                                         : c.end == End::kCancelled ? session::TaskOutcome::kCancelled
                                                                    : session::TaskOutcome::kFailed;
    ASSERT_EQ(static_cast<int>(result.outcome), static_cast<int>(outcome)) << result.message;
    if (c.end != End::kFinished) {
      EXPECT_FALSE(result.networkChanged);
      EXPECT_EQ(SavedNetwork(s, "after"), before);
      continue;
    }
    const std::string details = platform::GbkToUtf8(result.details);
    EXPECT_EQ(details.find("没有车道连接"), std::string::npos) << details;
    const std::optional<std::vector<std::string>> ending = EndingWords(details, c.words);
    ASSERT_TRUE(ending.has_value()) << details;
    const std::vector<std::string>& said = *ending;
    int changedSegments = 0, changedGroups = 0, changedControllers = 0, changedPlans = 0;
    for (const CSegment& segment : s.network.Segments()) changedSegments += !(segment.trafficAttr == segments.at(segment.id));
    Vec now;
    s.network.GetSaturationFlows(now);
    for (std::size_t i = 0; i < now.size(); ++i) changedGroups += now[i] != flows[i];
    const Timing after = TimingOf(s.network);
    for (const auto& [id, plans] : after) {
      int changed = 0;
      for (const auto& [start, phases] : plans) changed += phases != timing.at(id).at(start);
      changedControllers += changed > 0;
      changedPlans += changed;
    }
    EXPECT_EQ(result.networkChanged, changedSegments + changedGroups + changedPlans > 0);
    if (c.words == calibrated) {
      EXPECT_EQ(std::stoi(said.at(0)), changedSegments);
      EXPECT_EQ(std::stoi(said.at(1)), changedGroups);
      EXPECT_GT(changedSegments, 0);
      EXPECT_GT(changedGroups, 0);
      // The best logged values, not the last perturbation simulated: each segment has its type's.
      CMathVector best;
      double value = 0.0;
      CEstimationController::ReadCalibParams(s.OutputPath("tmpCalibParams.dat"), value, best);
      const Vec& b = best.GetData();
      const std::size_t od = 2 * kPairs, sd = od + 3, capacities = sd + 70;
      ASSERT_EQ(b.size(), capacities + now.size());
      for (const CSegment& segment : s.network.Segments()) {
        const std::size_t at = sd + 7 * static_cast<std::size_t>(segment.trafficAttr.type);
        EXPECT_EQ(Values(segment.trafficAttr.GetSpeedDensityParams()),
                  Vec(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 7)))
            << segment.id;
      }
      EXPECT_EQ(now, Vec(b.begin() + static_cast<std::ptrdiff_t>(capacities), b.end()));
    } else if (c.words == retimed) {
      EXPECT_EQ(std::stoi(said.at(0)), changedControllers);
      EXPECT_EQ(std::stoi(said.at(1)), changedPlans);
      EXPECT_GT(changedPlans, 0);
    } else {
      EXPECT_EQ(SavedNetwork(s, "after"), before);
      if (c.words == coefficients) {
        const Vec applied = Coefficients(s);
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(said.at(k), Format("%.5g", applied[k])) << k;
        EXPECT_EQ(s.folder.Read("dtaParam.dat"), params);
      }
    }
  }
}

// ---- a cancel in the SPSA loops ------------------------------------------------------------------

// A cancel that cuts an evaluation short drops its iteration: no log line of it, theta and the
// plans as before it; a cancel between iterations ends the loop with the iterations done.
TEST(SpsaCancel, AnIterationCutShortLeavesNoTrace) {
  {
    SpsaSet s(3);
    SoundSwitch sound(false);
    const Timing before = TimingOf(s.network);
    CRunFeedback feedback;
    s.set.SetRunFeedback(&feedback);
    feedback.RequestCancel();
    s.estimation().RunSpsaSignalOptimisation(s.RunStart(), s.RunStart() + 900, CEstimationController::kPiQueueLength,
                                             1.0, 0, 0);
    EXPECT_EQ(s.Tmp("SPSA_funcEval.dat"), "");
    EXPECT_EQ(s.Tmp("SPSA_funcVal.dat"), "");
    EXPECT_FALSE(platform::FileExists(s.folder.Path("tmp/tmpCalibParams.dat")));
    EXPECT_EQ(TimingOf(s.network), before);
    EXPECT_EQ(feedback.GetSpsaCount(), 1);
    EXPECT_EQ(feedback.GetSpsaTotal(), 3);
  }
  {
    SpsaSet s(3);
    SoundSwitch sound(false);
    CRunFeedback feedback;
    s.set.SetRunFeedback(&feedback);
    feedback.RequestCancel();
    s.estimation().RunSpsaCalibration(s.RunStart(), s.RunEnd());
    for (const char* name : {"SPSA_funcEval.dat", "SPSA_funcVal.dat", "SPSA_flow.dat", "SPSA_speed.dat"})
      EXPECT_EQ(s.Tmp(name), "") << name;
  }
  {
    // The sound after each iteration but the last is where a cancel between iterations lands.
    SpsaSet s(3);
    SoundSwitch sound(true);
    CRunFeedback feedback;
    s.set.SetRunFeedback(&feedback);
    struct CancellingDialogs : platform::ScriptedUserDialogs {
      CRunFeedback* feedback = nullptr;
      void Beep(int frequencyHz, int durationMs) override {
        platform::ScriptedUserDialogs::Beep(frequencyHz, durationMs);
        feedback->RequestCancel();
      }
    } dialogs;
    dialogs.feedback = &feedback;
    platform::ScopedUserDialogs installed(dialogs);
    s.estimation().RunSpsaCalibration(s.RunStart(), s.RunEnd());
    // The first iteration is whole; the second stops at its first evaluation and leaves nothing.
    EXPECT_EQ(ReadFuncEval(s.Tmp("SPSA_funcEval.dat"), s.estimation().GetOptimizer().GetTheta().GetData().size()).size(), 1u);
    EXPECT_EQ(Lines(s.Tmp("SPSA_funcVal.dat")).size(), 1u);
    EXPECT_EQ(ReadCalibLines(s.Tmp("tmpCalibParams.dat")).size(), 1u);
    EXPECT_EQ(feedback.GetSpsaCount(), 2);
  }
}

}  // namespace
