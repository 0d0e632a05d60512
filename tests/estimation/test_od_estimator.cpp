// The OD estimator: its input files, the estimation pass, the prediction and the Matlab OD lines.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/RunFeedback.h"
#include "dtainput/SurveillanceData.h"
#include "estimation/AssignmentMatrixBuilder.h"
#include "estimation/OdEstimator.h"
#include "network/Segment.h"
#include "network/Link.h"
#include "network/Sensor.h"
#include "network/TrafficNetwork.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "supply/OdIntervalTable.h"
#include "tests/estimation/EstimationTestNetwork.h"
#include "tests/support/TempFiles.h"

using estimation_test::Corridors;
using estimation_test::Ladder;
using test_files::TempFolder;

namespace {

using Vec = std::vector<double>;

// W = [7:00, 7:15], and the intervals before and after it.
CTimeInterval W(int k = 0) { return Ladder::Window(900 * k, 900 * (k + 1)); }

template <class Net>
struct Rig {
  explicit Rig(const std::string& fmatrix = {}, const std::string& varcov = {}) {
    net.params.SetDirectories(folder.Path("network.dat"));
    net.demand.SetParams(&net.params);
    odTable.SetDemandStore(&net.demand);
    builder.SetInputs(&net.net, &net.paths, nullptr, nullptr, &odTable.GetUpdatedOdRecords(), &net.demand);
    estimator.SetInputs(&net.params, &odTable, &builder, &net.net, &surveillance);
    if (!fmatrix.empty()) folder.Write("fmatrix.dat", fmatrix);
    if (!varcov.empty()) folder.Write("varcov.dat", varcov);
    estimator.Setup();
  }
  void Counts(const CTimeInterval& w, Vec y) {
    surveillance.SensorFlows()[CTimeInterval(w.GetStartSeconds(), w.GetStartSeconds())] = std::move(y);
  }
  void Reference(const CTimeInterval& w, Vec values) { odTable.SetUpdatedOd(CIntervalRecord(2, w, std::move(values))); }
  void Estimate(const CTimeInterval& w) {
    double zero = 0.0;
    estimator.EstimateOd(w, zero, CTimeStampRecord());
  }
  Vec Table(const COdEstimator::Table& t, const CTimeInterval& w) const {
    const auto it = t.find(w);
    return it == t.end() ? Vec{} : it->second;
  }
  Vec EstimateOf(const CTimeInterval& w) const { return Table(estimator.GetEstimateTable(), w); }

  Net net;
  TempFolder folder;
  COdIntervalTable odTable;
  CSurveillanceData surveillance;
  CAssignmentMatrixBuilder builder;
  COdEstimator estimator;
};

// The share of a window's departures on a corridor that passes its sensor inside the same window:
// they reach it 4 s later (4.5 s, whole seconds), so 896 of 900 s.
constexpr double kA = 896.0 / 900.0;

// The pass of the corridors by hand: each pair alone, x = max(0, (wo p + wm a r) / (wo + wm a^2))
// with wo = 1 / sqrt(OD variance), wm = 1 / count variance (the squared weights) and r the count.
double ByHand(double prior, double count, double odVariance, double countVariance) {
  const double wo = 1.0 / std::sqrt(odVariance);
  const double wm = 1.0 / countVariance;
  return std::max(0.0, (wo * prior + wm * kA * count) / (wo + wm * kA * kA));
}

}  // namespace

// ---- input files ----------------------------------------------------------------------------

TEST(OdEstimatorFiles, TransitionMatrix) {
  const struct {
    const char* name;
    std::string text;  // empty: no file
    int rows;
    Vec lagZero;
    Vec rowOne;  // empty when there is no row 1
  } cases[] = {
      {"no file", "", 0, {1, 1}, {}},
      {"AR(2)", "2\n0.5 0.25\n0.1 0.2\n", 2, {0.5, 0.25}, {0.1, 0.2}},
      {"header 3, two rows", "3\n1 2\n3 4\n", 3, {1, 2}, {3, 4}},
      {"short line ends the reading", "2\n1 2\n3\n5 6\n", 2, {1, 2}, {0, 0}},
      {"lines beyond R", "1\n1 2\n3 4\n", 1, {1, 2}, {}},
      {"header 0 keeps the defaults", "0\n1 2\n", 0, {1, 1}, {}},
      {"a brace group is one token", "2\n{7} 8\n9 {x}\n", 2, {7, 8}, {9, 0}},
      {"CR LF lines", "2\r\n1 2\r\n3 4\r\n", 2, {1, 2}, {3, 4}},
      // A header no model can have: the file is refused, the defaults stay.
      {"damaged header", "99999999999\n1 2\n", 0, {1, 1}, {}},
  };
  for (const auto& c : cases) {
    Rig<Corridors> rig(c.text);
    const COdEstimator& e = rig.estimator;
    EXPECT_EQ(e.GetTransitionRows(), c.rows) << c.name;
    EXPECT_EQ(e.GetTransitionMatrix().GetRows(), c.rows) << c.name;
    EXPECT_EQ(e.GetLag(), 4);
    ASSERT_EQ(e.GetLagZeroCoefficients().GetDiagonalSize(), 2) << c.name;
    for (int j = 0; j < 2; ++j) EXPECT_EQ(e.GetLagZeroCoefficients().GetEntry(j, j), c.lagZero[j]) << c.name;
    for (std::size_t j = 0; j < c.rowOne.size(); ++j)
      EXPECT_EQ(e.GetTransitionMatrix().Get(1, static_cast<int>(j)), c.rowOne[j]) << c.name;
  }
  // An empty file has no first line: nothing changes.
  Rig<Corridors> empty;
  empty.folder.Write("fmatrix.dat", "");
  empty.estimator.ReadTransitionMatrix(empty.folder.Path("fmatrix.dat"));
  EXPECT_EQ(empty.estimator.GetLagZeroCoefficients().GetEntry(0, 0), 1.0);
}

TEST(OdEstimatorFiles, Variances) {
  const struct {
    const char* name;
    std::string text;
    Vec counts;      // per sensor
    Vec deviations;  // per OD pair: roots of the variances
  } cases[] = {
      {"no file", "", {1, 1}, {1, 1}},
      {"sensors then pairs, any lines", "4 9\n16\n25", {4, 9}, {4, 5}},
      {"numbers past S + P ignored", "4 9 16 25 1 2 3 4 5", {4, 9}, {4, 5}},
      {"short: the rest 0", "4", {4, 0}, {0, 0}},
  };
  for (const auto& c : cases) {
    Rig<Corridors> rig({}, c.text);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(rig.estimator.GetMeasurementVariances().GetEntry(i, i), c.counts[i]) << c.name;
      EXPECT_EQ(rig.estimator.GetOdDeviations().GetEntry(i, i), c.deviations[i]) << c.name;
    }
  }
}

// varcov.dat pairs its sensor variances with the sensors by the positions of their ids, as many as
// the network file it belongs with numbered (here 2): the corridors' sensor 0 or 1 deleted without
// a save, or one added, read as the same edits saved first would leave the file, the variances in
// the order of the network's list and the OD pairs' after them.
TEST(OdEstimatorFiles, SensorVariancesPairByTheirIds) {
  const struct {
    const char* name;
    std::vector<int> deleted;
    int added;  // sensors added after the deletions
    std::string text;
    Vec counts;  // by the network's list
    Vec deviations;
  } cases[] = {
      {"as read", {}, 0, "4 9 16 25", {4, 9}, {4, 5}},
      {"sensor 0 deleted", {0}, 0, "4 9 16 25", {9}, {4, 5}},
      {"sensor 1 deleted", {1}, 0, "4 9 16 25", {4}, {4, 5}},
      {"a sensor added: 1, as a save writes for it", {}, 1, "4 9 16 25", {4, 9, 1}, {4, 5}},
      {"a sensor added to a short file: none", {}, 1, "4", {4, 0, 0}, {0, 0}},
      {"sensor 1 deleted, one added", {1}, 1, "4 9 16 25", {4, 1}, {4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig<Corridors> rig({}, c.text);
    CTrafficNetwork& net = rig.net.net;
    for (int id : c.deleted) net.DeleteSensor(net.FindSensor(id));
    for (int k = 0; k < c.added; ++k) {
      CSensor sensor;
      sensor.id = net.FirstFreeSensorId();
      net.MarkSensorId(sensor.id);
      sensor.segment = net.Segments().front().link->segments.front();
      sensor.position = 0.2;
      net.AddSensor(sensor);
    }
    rig.estimator.SetFiledSensorCount(2);
    ::testing::internal::CaptureStderr();
    rig.estimator.Setup();
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(rig.estimator.GetSensorCount(), static_cast<int>(c.counts.size()));
    for (std::size_t i = 0; i < c.counts.size(); ++i)
      EXPECT_EQ(rig.estimator.GetMeasurementVariances().GetEntry(static_cast<int>(i), static_cast<int>(i)), c.counts[i])
          << i;
    for (int j = 0; j < 2; ++j) EXPECT_EQ(rig.estimator.GetOdDeviations().GetEntry(j, j), c.deviations[j]) << j;
  }
}

// What the model files cannot give is told with its line: values that are not finite numbers (or
// not variances, or beyond any prediction) are refused where they stand, and a file short of its
// values (or long) says how many it has, at the line where they stop (or where the first one too
// many stands). The user is told the file, the line and why in a sentence of their own; stderr
// hears the reader's message. The elements left without weight are named.
TEST(OdEstimatorFiles, DamagedFilesAreTold) {
  const struct {
    const char* name;
    std::string fmatrix;
    std::string varcov;
    int line;
    const char* problem;  // a part of the one problem's message (stderr)
    const char* told;     // a part of what the user is told (GBK)
  } cases[] = {
      // 第一行应给出模型的行数
      {"fmatrix: header no number", "x\n1 2\n", "", 1, "the first line must give the number of rows of the model",
       "\xB5\xDA\xD2\xBB\xD0\xD0\xD3\xA6\xB8\xF8\xB3\xF6\xC4\xA3\xD0\xCD\xB5\xC4\xD0\xD0\xCA\xFD"},
      // 第一行给出2行系数(每行2个), 只读到1行: 其余系数为0
      {"fmatrix: rows missing", "2\n1 2\n", "", 1, "promises 2 rows of 2 coefficients, 1 were read: the others are 0",
       "\xB5\xDA\xD2\xBB\xD0\xD0\xB8\xF8\xB3\xF6" "2\xD0\xD0\xCF\xB5\xCA\xFD(\xC3\xBF\xD0\xD0" "2\xB8\xF6), "
       "\xD6\xBB\xB6\xC1\xB5\xBD" "1\xD0\xD0: \xC6\xE4\xD3\xE0\xCF\xB5\xCA\xFD\xCE\xAA" "0"},
      // 有3个数, 而OD对有2个: 从此行起不再读取
      {"fmatrix: a line too long", "1\n1 2 3\n", "", 2, "3 numbers for 2 OD pairs: the rows from here on are not read",
       "\xD3\xD0" "3\xB8\xF6\xCA\xFD, \xB6\xF8OD\xB6\xD4\xD3\xD0" "2\xB8\xF6: \xB4\xD3\xB4\xCB\xD0\xD0\xC6\xF0\xB2\xBB"
       "\xD4\xD9\xB6\xC1\xC8\xA1"},
      // 数值“nan”不是有限数, 已忽略
      {"fmatrix: nan", "1\n1 nan\n", "", 2, "\"nan\" is not a finite number: refused",
       "\xCA\xFD\xD6\xB5\xA1\xB0nan\xA1\xB1\xB2\xBB\xCA\xC7\xD3\xD0\xCF\xDE\xCA\xFD, \xD2\xD1\xBA\xF6\xC2\xD4"},
      // 系数“-2000”超出预测可用的范围
      {"fmatrix: beyond any prediction", "1\n1 -2000\n", "", 2, "\"-2000\" is beyond the coefficients",
       "\xCF\xB5\xCA\xFD\xA1\xB0-2000\xA1\xB1\xB3\xAC\xB3\xF6\xD4\xA4\xB2\xE2\xBF\xC9\xD3\xC3\xB5\xC4\xB7\xB6\xCE\xA7"},
      // 共3个数值, 而检测器有2个、OD对有2个(应为4个): 缺少数值的元素方差为0
      {"varcov: short", "", "4 9 16", 1, "3 values for 2 sensors and 2 OD pairs (4 expected): the elements without one",
       "\xB9\xB2" "3\xB8\xF6\xCA\xFD\xD6\xB5, \xB6\xF8\xBC\xEC\xB2\xE2\xC6\xF7\xD3\xD0" "2\xB8\xF6\xA1\xA2OD\xB6\xD4"
       "\xD3\xD0" "2\xB8\xF6(\xD3\xA6\xCE\xAA" "4\xB8\xF6): \xC8\xB1\xC9\xD9\xCA\xFD\xD6\xB5\xB5\xC4\xD4\xAA\xCB\xD8"
       "\xB7\xBD\xB2\xEE\xCE\xAA" "0"},
      // 共5个数值, 而检测器有2个、OD对有2个(应为4个): 多余的数值被忽略
      {"varcov: long", "", "4 9\n16 25 1", 2, "5 values for 2 sensors and 2 OD pairs (4 expected): the last ones are ignored",
       "\xB9\xB2" "5\xB8\xF6\xCA\xFD\xD6\xB5, \xB6\xF8\xBC\xEC\xB2\xE2\xC6\xF7\xD3\xD0" "2\xB8\xF6\xA1\xA2OD\xB6\xD4"
       "\xD3\xD0" "2\xB8\xF6(\xD3\xA6\xCE\xAA" "4\xB8\xF6): \xB6\xE0\xD3\xE0\xB5\xC4\xCA\xFD\xD6\xB5\xB1\xBB\xBA\xF6"
       "\xC2\xD4"},
      // 方差“-25”为负, 已忽略
      {"varcov: negative", "", "4 9\n16 -25", 2, "\"-25\" is a negative variance: refused",
       "\xB7\xBD\xB2\xEE\xA1\xB0-25\xA1\xB1\xCE\xAA\xB8\xBA, \xD2\xD1\xBA\xF6\xC2\xD4"},
      // 数值“9x”不是有限数, 已忽略
      {"varcov: no number", "", "4 9x 16 25", 1, "\"9x\" is not a finite number: refused",
       "\xCA\xFD\xD6\xB5\xA1\xB0" "9x\xA1\xB1\xB2\xBB\xCA\xC7\xD3\xD0\xCF\xDE\xCA\xFD, \xD2\xD1\xBA\xF6\xC2\xD4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig<Corridors> rig(c.fmatrix, c.varcov);
    CRunFeedback feedback;
    rig.estimator.SetRunFeedback(&feedback);
    ::testing::internal::CaptureStderr();
    const CReadResult r = rig.estimator.Setup();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, ReadStatus::Recovered);
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0].line, c.line);
    EXPECT_NE(r.problems[0].message.find(c.problem), std::string::npos) << r.problems[0].message;
    const std::vector<CRunFeedback::Message> told = feedback.TakeMessages();
    ASSERT_FALSE(told.empty());
    // "<file> 第 <line> 行: <why>"
    const std::string at = r.problems[0].file + " \xB5\xDA " + std::to_string(c.line) + " \xD0\xD0: ";
    EXPECT_EQ(told[0].text.rfind(at + c.told, 0), 0u) << told[0].text;
  }
  // The refused nan leaves its coefficient 0, the rest of its row read.
  Rig<Corridors> nan("1\n1 nan\n");
  EXPECT_EQ(nan.estimator.GetLagZeroCoefficients().GetEntry(0, 0), 1.0);
  EXPECT_EQ(nan.estimator.GetLagZeroCoefficients().GetEntry(1, 1), 0.0);

  // Sensor 1 and OD pair 0 without a variance: the estimation names them.
  Rig<Corridors> short_({}, "4 0 0");
  CRunFeedback feedback;
  short_.estimator.SetRunFeedback(&feedback);
  ::testing::internal::CaptureStderr();
  short_.estimator.Setup();
  ::testing::internal::GetCapturedStderr();
  const std::vector<CRunFeedback::Message> told = feedback.TakeMessages();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1].severity, CRunFeedback::Severity::kInfo);
  // varcov.dat中的方差为0、缺失或被忽略: OD估计不使用1个检测器(共2个: 1)的计数和2个OD对(共2个: ...
  EXPECT_EQ(told[1].text.rfind("varcov.dat\xD6\xD0\xB5\xC4\xB7\xBD\xB2\xEE\xCE\xAA" "0\xA1\xA2\xC8\xB1\xCA\xA7\xBB\xF2"
                               "\xB1\xBB\xBA\xF6\xC2\xD4: OD\xB9\xC0\xBC\xC6\xB2\xBB\xCA\xB9\xD3\xC3" "1\xB8\xF6\xBC\xEC"
                               "\xB2\xE2\xC6\xF7(\xB9\xB2" "2\xB8\xF6: 1)\xB5\xC4\xBC\xC6\xCA\xFD\xBA\xCD" "2\xB8\xF6OD\xB6\xD4"
                               "(\xB9\xB2" "2\xB8\xF6: ",
                               0),
            0u)
      << told[1].text;
}

TEST(OdEstimatorFiles, AFolderEndingInASeparatorGetsNoSecond) {
  Rig<Corridors> rig;
  rig.folder.Write("varcov.dat", "4 9 16 25");
  rig.net.params.InputDirectory = rig.folder.Folder() + "\\";
  rig.estimator.Setup();
  EXPECT_EQ(rig.estimator.GetMeasurementVariances().GetEntry(1, 1), 9.0);
  EXPECT_EQ(rig.estimator.GetSensorCount(), 2);
  EXPECT_EQ(rig.estimator.GetPairCount(), 2);
}

// ---- estimation pass ------------------------------------------------------------------------

TEST(OdEstimation, TwoPairsAndTwoSensorsByHand) {
  {
    // The corridors' matrix is diagonal with the hand value.
    Rig<Corridors> rig;
    CIterableSparseMatrix a;
    rig.builder.BuildAssignmentMatrix(W(), W(), 2, 2, a);
    EXPECT_DOUBLE_EQ(a.GetEntry(0, 0), kA);
    EXPECT_DOUBLE_EQ(a.GetEntry(1, 1), kA);
    EXPECT_EQ(a.GetStoredEntryCount(), 2u);
  }
  const struct {
    const char* name;
    std::string varcov;
    Vec prior;  // estimate of the window before (empty: none, so 0)
    Vec counts;
    Vec variances;  // count variance 0, 1; OD variance 0, 1
  } cases[] = {
      {"first window: counts alone, pulled towards 0", "", {}, {100, 50}, {1, 1, 1, 1}},
      {"prior of the window before", "", {80, 40}, {100, 50}, {1, 1, 1, 1}},
      {"variances weigh counts and prior", "4 0.25 9 16", {80, 40}, {100, 50}, {4, 0.25, 9, 16}},
      {"a count pulling below 0 stops at 0", "1e-6 1e-6 1e8 1e8", {900, 10}, {1, 50}, {1e-6, 1e-6, 1e8, 1e8}},
  };
  for (const auto& c : cases) {
    Rig<Corridors> rig({}, c.varcov);
    if (!c.prior.empty()) rig.estimator.SetEstimate(W(-1), c.prior);
    rig.Counts(W(), c.counts);
    rig.Estimate(W());
    const Vec x = rig.EstimateOf(W());
    ASSERT_EQ(x.size(), 2u) << c.name;
    for (int j = 0; j < 2; ++j) {
      const double prior = c.prior.empty() ? 0.0 : c.prior[j];
      // The departures of the window before reach the sensor in its first 4 s.
      const double count = c.counts[j] - 4.0 / 900.0 * prior;
      EXPECT_NEAR(x[j], ByHand(prior, count, c.variances[2 + j], c.variances[j]), 1e-8 * std::max(1.0, x[j]))
          << c.name << " pair " << j;
      EXPECT_GE(x[j], 0.0);
    }
  }
}

// Sensor 0 (on the first corridor) deleted without a save: sensor 1 is the first of the network's
// list, its matrix row and its count (at the position of its id) are the first, and the second
// pair is estimated from it as before; the first pair, watched by no sensor now, keeps its prior.
TEST(OdEstimation, ASensorsRowAndCountFollowItsPlaceInTheList) {
  Rig<Corridors> rig;
  rig.surveillance.SetNetwork(&rig.net.net);
  rig.net.net.DeleteSensor(rig.net.net.FindSensor(0));
  rig.estimator.Setup();
  ASSERT_EQ(rig.estimator.GetSensorCount(), 1);
  CIterableSparseMatrix a;
  rig.builder.BuildAssignmentMatrix(W(), W(), 2, 1, a);
  EXPECT_DOUBLE_EQ(a.GetEntry(0, 1), kA);
  EXPECT_EQ(a.GetStoredEntryCount(), 1u);
  rig.estimator.SetEstimate(W(-1), {80, 40});
  rig.Counts(W(), {100, 50});
  rig.Estimate(W());
  EXPECT_EQ(rig.estimator.GetMeasuredFlows(), (Vec{50}));
  const Vec x = rig.EstimateOf(W());
  ASSERT_EQ(x.size(), 2u);
  EXPECT_NEAR(x[0], 80.0, 1e-8 * 80.0);
  EXPECT_NEAR(x[1], ByHand(40, 50 - 4.0 / 900.0 * 40, 1, 1), 1e-8 * x[1]);
}

TEST(OdEstimation, TablesOfTheFirstAndTheSecondPass) {
  Rig<Corridors> rig({}, "1 1 4 4");  // OD deviations 2: weights 1 / sqrt 2
  rig.estimator.SetEstimate(W(-1), {10, 20});
  rig.Counts(W(), {100, 50});
  rig.Reference(W(), {60, 30});
  rig.Estimate(W());
  const Vec first = rig.EstimateOf(W());
  // First pass: the previous value is the prior the window's packets were generated from, and the
  // change the estimate less it (the weighted prior, 1 / sqrt 2 of it, used to stand there and make
  // the packets add up to more than the estimate).
  EXPECT_EQ(rig.Table(rig.estimator.GetPreviousTable(), W()), (Vec{10, 20}));
  EXPECT_EQ(rig.Table(rig.estimator.GetChangeTable(), W()), (Vec{first[0] - 10, first[1] - 20}));
  EXPECT_EQ(rig.Table(rig.estimator.GetDeviationTable(), W()), (Vec{first[0] - 60, first[1] - 30}));
  EXPECT_EQ(rig.estimator.GetLastEstimatedWindow(), W());
  EXPECT_EQ(rig.estimator.GetMeasuredFlows(), (Vec{100, 50}));
  const CIntervalRecord* record = rig.odTable.GetEstimatedOd(W(), 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Values, first);
  EXPECT_EQ(record->Kind, 3);
  // Second pass with other counts: previous = the first estimate, change = the difference.
  rig.Counts(W(), {150, 20});
  rig.Estimate(W());
  const Vec second = rig.EstimateOf(W());
  EXPECT_EQ(rig.Table(rig.estimator.GetPreviousTable(), W()), first);
  EXPECT_EQ(rig.estimator.GetOdChange(W()), (Vec{second[0] - first[0], second[1] - first[1]}));
  EXPECT_EQ(rig.estimator.GetOdEstimate(W()), rig.estimator.GetOdChange(W()));
  EXPECT_EQ(rig.odTable.GetEstimatedOd(W(), 0)->Values, second);

  // Removing the window's entries (any interval with its end) empties all four tables there.
  const CTimeInterval sameEnd(W().GetStartSeconds() + 60, W().GetEndSeconds());
  rig.estimator.RemoveEstimateEntries(sameEnd);
  rig.estimator.RemoveDeviationEntries(sameEnd);
  for (const COdEstimator::Table* t : {&rig.estimator.GetEstimateTable(), &rig.estimator.GetPreviousTable(),
                                       &rig.estimator.GetDeviationTable(), &rig.estimator.GetChangeTable()})
    EXPECT_EQ(t->count(W()), 0u);
  EXPECT_EQ(rig.estimator.GetOdChange(W()), Vec{});
}

TEST(OdEstimation, AWindowWithoutCountsChangesNothing) {
  Rig<Corridors> rig;
  rig.Counts(W(-1), {10, 10});
  rig.Estimate(W(-1));
  const auto before = rig.estimator.GetEstimateTable();
  rig.Estimate(W());  // no counts for W
  EXPECT_EQ(rig.estimator.GetEstimateTable(), before);
  EXPECT_TRUE(rig.estimator.GetMeasuredFlows().empty());
  EXPECT_EQ(rig.estimator.GetLastEstimatedWindow(), W(-1));
  EXPECT_EQ(rig.odTable.GetEstimatedOd(W(), 0), nullptr);
}

// A count no cell could carry: the estimate is held at the ceiling of an OD cell, and the run's log
// is told so in Chinese, once for the window.
TEST(OdEstimation, AnEstimatePastTheCeilingIsHeldAndTold) {
  Rig<Corridors> rig;
  CRunFeedback feedback;
  rig.estimator.SetRunFeedback(&feedback);
  rig.Counts(W(), {1e7, 10});
  rig.Estimate(W());
  const Vec x = rig.EstimateOf(W());
  ASSERT_EQ(x.size(), 2u);
  EXPECT_EQ(x[0], 100000.0);
  EXPECT_LT(x[1], 100.0);
  const std::vector<CRunFeedback::Message> told = feedback.TakeMessages();
  ASSERT_EQ(told.size(), 1u);
  const std::string text = platform::GbkToUtf8(told[0].text);
  EXPECT_EQ(text.rfind("07:00:00 的OD估计值中有 1 个超出每个OD单元每时段 100000 辆的上限, 已按上限计 (第一个: OD对 ", 0), 0u)
      << text;
  EXPECT_NE(text.find(" 辆)"), std::string::npos) << text;
}

// A count variance below 1e-8 used to switch off its sensor and every sensor after it.
TEST(OdEstimation, AZeroVarianceSwitchesOffItsOwnSensorOnly) {
  Rig<Corridors> rig({}, "0 1 1 1");
  rig.estimator.SetEstimate(W(-1), {80, 40});
  rig.Counts(W(), {100, 50});
  rig.Estimate(W());
  const Vec x = rig.EstimateOf(W());
  // Pair 0 keeps its prior (less nothing: its sensor has no say); pair 1 still fits its count.
  EXPECT_NEAR(x[0], 80.0, 1e-8);
  EXPECT_NEAR(x[1], ByHand(40, 50 - 4.0 / 900 * 40, 1, 1), 1e-8);
  // The same for a negative or unreadable variance.
  Rig<Corridors> negative({}, "1 -4 1 1");
  negative.estimator.SetEstimate(W(-1), {80, 40});
  negative.Counts(W(), {100, 50});
  negative.Estimate(W());
  EXPECT_NEAR(negative.EstimateOf(W())[1], 40.0, 1e-8);
  EXPECT_NEAR(negative.EstimateOf(W())[0], ByHand(80, 100 - 4.0 / 900 * 80, 1, 1), 1e-8);
}

// The count vector is expected to hold one count per sensor: a short one leaves the sensors without
// a count unweighted, a long one has its surplus ignored.
TEST(OdEstimation, CountsOfAnotherLength) {
  Rig<Corridors> shortCounts;
  shortCounts.estimator.SetEstimate(W(-1), {80, 40});
  shortCounts.Counts(W(), {100});
  shortCounts.Estimate(W());
  EXPECT_NEAR(shortCounts.EstimateOf(W())[1], 40.0, 1e-8);
  Rig<Corridors> longCounts;
  longCounts.Counts(W(), {100, 50, 7, 7, 7});
  longCounts.Estimate(W());
  EXPECT_NEAR(longCounts.EstimateOf(W())[1], ByHand(0, 50, 1, 1), 1e-8);
}

TEST(OdEstimation, TheBoundedMethodReachesTheLawsonHansonOptimum) {
  // On the ladder the pairs share sensors; counts and priors that push some pairs to 0.
  const struct {
    Vec prior;
    Vec counts;
    const char* varcov;
  } cases[] = {
      {{}, {120, 40, 70, 30}, ""},
      {{50, 20, 30}, {10, 90, 5, 60}, ""},
      {{500, 0, 10}, {0, 0, 1, 0}, "0.5 2 1 0.1 1e4 1 100"},
      {{5, 5, 5}, {300, 10, 250, 280}, "1e-4 1 1 1e-4 1 1 1"},
  };
  for (const auto& c : cases) {
    Rig<Ladder> bounded({}, c.varcov);
    Rig<Ladder> activeSet({}, c.varcov);
    activeSet.estimator.SetSolver(COdEstimator::Solver::kActiveSet);
    for (auto* rig : {&bounded, &activeSet}) {
      if (!c.prior.empty()) rig->estimator.SetEstimate(W(-1), c.prior);
      rig->Counts(W(), c.counts);
      rig->Estimate(W());
      rig->Counts(W(), c.counts);
      rig->Estimate(W());  // a second pass starts from the first
    }
    const Vec a = bounded.EstimateOf(W());
    const Vec b = activeSet.EstimateOf(W());
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    double scale = 1.0;
    for (double v : b) scale = std::max(scale, std::fabs(v));
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(a[j], b[j], 1e-7 * scale) << c.counts[0] << " pair " << j;
      EXPECT_GE(a[j], 0.0);
    }
  }
}

TEST(OdEstimation, SoundWhenTheUserWantsIt) {
  Rig<Corridors> rig;
  platform::ScriptedUserDialogs dialogs;
  platform::ScopedUserDialogs installed(dialogs);
  rig.Counts(W(), {10, 10});
  SingletonPtr<UserDefinedSettings>::Instance().TurnOnSound.value = 0;
  rig.Estimate(W());
  EXPECT_TRUE(dialogs.Log().empty());
  SingletonPtr<UserDefinedSettings>::Instance().TurnOnSound.value = 1;
  rig.Estimate(W());
  SingletonPtr<UserDefinedSettings>::Instance().TurnOnSound.value = 0;
  ASSERT_EQ(dialogs.Log().size(), 1u);
  EXPECT_EQ(dialogs.Log()[0].frequencyHz, 1000);
  EXPECT_EQ(dialogs.Log()[0].durationMs, 60);
}

// ---- prediction -----------------------------------------------------------------------------

TEST(OdPrediction, AutoregressiveDeviations) {
  const struct {
    const char* name;
    std::string fmatrix;
    int horizon;  // in intervals
    std::vector<Vec> deviations;  // expected predicted deviations, interval by interval
  } cases[] = {
      // Without fmatrix.dat the latest deviation repeats.
      {"no file", "", 2, {{4, -2}, {4, -2}}},
      {"identity F", "1\n1 1\n", 2, {{4, -2}, {4, -2}}},
      // dev(I + 1) = 0.5 dev(I) + 0.25 dev(I - 1); dev(W - 1) = (8, 0).
      {"AR(2)", "2\n0.5 0.5\n0.25 0.25\n", 2, {{4, -1}, {0.5 * 4 + 0.25 * 4, 0.5 * -1 + 0.25 * -2}}},
      {"shorter than one interval", "", 0, {}},
  };
  for (const auto& c : cases) {
    Rig<Corridors> rig(c.fmatrix);
    rig.estimator.SetDeviation(W(-1), {8, 0});
    // An estimation pass of W fixes the last estimated window; its deviation is then set by hand.
    rig.Counts(W(), {10, 10});
    rig.Estimate(W());
    rig.estimator.SetDeviation(W(), {4, -2});
    rig.Reference(W(), {100, 50});
    rig.Reference(W(2), {200, 70});
    const CTimeInterval horizon = c.horizon > 0 ? Ladder::Window(900, 900 * (1 + c.horizon)) : Ladder::Window(900, 1700);
    rig.estimator.PredictOd(horizon, CTimeStampRecord());
    EXPECT_EQ(rig.estimator.GetEstimateTable().count(W(1)), c.horizon > 0 ? 1u : 0u) << c.name;
    for (int k = 0; k < c.horizon; ++k) {
      const Vec& d = c.deviations[static_cast<std::size_t>(k)];
      EXPECT_EQ(rig.Table(rig.estimator.GetDeviationTable(), W(k + 1)), d) << c.name << " " << k;
      // The reference: the interval's own loaded OD, else the one before (W(1) takes W's).
      const Vec reference = k == 0 ? Vec{100, 50} : Vec{200, 70};
      EXPECT_EQ(rig.EstimateOf(W(k + 1)), (Vec{reference[0] + d[0], reference[1] + d[1]})) << c.name << " " << k;
      // No earlier estimate: the change is the deviation.
      EXPECT_EQ(rig.estimator.GetOdChange(W(k + 1)), d) << c.name << " " << k;
    }
    // The last estimated window stays.
    EXPECT_EQ(rig.estimator.GetLastEstimatedWindow(), W()) << c.name;
  }
}

// A model that lets deviations grow is held at the ceiling of a cell, and the next interval steps
// from the held deviation: the prediction stays finite however long the horizon.
TEST(OdPrediction, AGrowingModelIsHeldAtTheCeiling) {
  Rig<Corridors> rig("1\n900 900\n");
  CRunFeedback feedback;
  rig.estimator.SetRunFeedback(&feedback);
  rig.Counts(W(), {10, 10});
  rig.Estimate(W());
  rig.estimator.SetDeviation(W(), {200, -200});
  rig.Reference(W(), {100, 50});
  rig.estimator.PredictOd(Ladder::Window(900, 900 * 9), CTimeStampRecord());
  for (int k = 1; k <= 8; ++k) {
    EXPECT_EQ(rig.EstimateOf(W(k)), (Vec{100000, -100000})) << k;
    // W(1) takes W's reference OD; the later intervals have none.
    const Vec deviation = k == 1 ? Vec{100000 - 100, -100000 - 50} : Vec{100000, -100000};
    EXPECT_EQ(rig.Table(rig.estimator.GetDeviationTable(), W(k)), deviation) << k;
  }
  const std::vector<CRunFeedback::Message> told = feedback.TakeMessages();
  ASSERT_EQ(told.size(), 8u);
  const std::string text = platform::GbkToUtf8(told[0].text);
  EXPECT_EQ(text.rfind("07:15:00 的OD预测值中有 2 个超出每个OD单元每时段 100000 辆的上限, 已按上限计 (第一个: OD对 ", 0), 0u)
      << text;
  EXPECT_NE(text.find(", 180100 辆)"), std::string::npos) << text;
}

TEST(OdPrediction, APredictionAgainMovesFromTheEarlierOne) {
  Rig<Corridors> rig;
  rig.Counts(W(), {10, 10});
  rig.Estimate(W());
  rig.estimator.SetDeviation(W(), {4, -2});
  rig.estimator.PredictOd(W(1), CTimeStampRecord());
  const Vec first = rig.EstimateOf(W(1));
  rig.Reference(W(1), {10, 10});
  rig.estimator.PredictOd(W(1), CTimeStampRecord());
  EXPECT_EQ(rig.Table(rig.estimator.GetPreviousTable(), W(1)), first);
  EXPECT_EQ(rig.estimator.GetOdChange(W(1)), (Vec{14 - first[0], 8 - first[1]}));
}

// Before any estimation pass the last estimated window is [0, 0]: its length used to divide the
// horizon.
TEST(OdPrediction, NothingBeforeTheFirstEstimation) {
  Rig<Corridors> rig;
  rig.estimator.PredictOd(W(1), CTimeStampRecord());
  EXPECT_TRUE(rig.estimator.GetEstimateTable().empty());
  EXPECT_TRUE(rig.estimator.GetChangeTable().empty());
}

TEST(OdOutputs, MatlabLines) {
  Rig<Corridors> rig;
  rig.estimator.SetEstimate(W(), {12.9, -0.7});
  rig.estimator.WriteMatlabOd(W(), false);
  rig.estimator.WriteMatlabOd(W(), false);
  rig.estimator.WriteMatlabOd(W(1), false);  // no estimate: nothing
  EXPECT_EQ(rig.folder.Read("Matlab_est_od.dat"), "12\t0\t\r\n12\t0\t\r\n");
  rig.estimator.SetEstimate(W(1), {3.0, 1e6});
  rig.estimator.WriteMatlabOd(W(1), true);
  EXPECT_EQ(rig.folder.Read("Matlab_pre_od.dat"), "3\t1000000\t\r\n");
  // A folder that cannot be written loses the line and says so; an output folder that is not set
  // writes nowhere.
  rig.net.params.OutputDirectory = rig.folder.Path("missing");
  const CWriteResult lost = rig.estimator.WriteMatlabOd(W(), false);
  EXPECT_FALSE(lost.ok);
  EXPECT_NE(lost.ErrorText().find("No such file or directory"), std::string::npos) << lost.ErrorText();
  rig.net.params.OutputDirectory.clear();
  EXPECT_EQ(rig.estimator.WriteMatlabOd(W(), false).problems.at(0).message,
            "the output folder (OutputDirectory) is not set: Matlab_est_od.dat is not written");
  EXPECT_EQ(rig.folder.Read("Matlab_est_od.dat"), "12\t0\t\r\n12\t0\t\r\n");
}
