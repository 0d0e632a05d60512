#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "core/SimTime.h"
#include "dtainput/DtaParamFile.h"
#include "dtainput/DtaParams.h"
#include "platform/TextCodec.h"
#include "tests/support/TempFiles.h"

namespace {

TEST(DtaParams, Defaults) {
  const CDtaParams p;
  EXPECT_EQ(p.InputDirectory, "");
  EXPECT_EQ(p.OutputDirectory, "");
  EXPECT_EQ(p.TmpDirectory, "");
  EXPECT_EQ(p.InputFormat, "");
  EXPECT_EQ(p.NetworkFile, "network.dat");
  EXPECT_EQ(p.HistODFile, "demand.dat");
  EXPECT_EQ(p.HistTTFile, "linktime.dat");
  EXPECT_EQ(p.IncidentFile, "incident.dat");
  EXPECT_EQ(p.BehParamFile, "BehavioralParameters.dat");
  EXPECT_EQ(p.SocioEcoFile, "socioEco.dat");
  EXPECT_EQ(p.SensorsFile, "flow.dat");
  EXPECT_EQ(p.SupplyParamFile, "supplyparam.dat");

  EXPECT_DOUBLE_EQ(p.OutputCapacity, 0.55);
  EXPECT_DOUBLE_EQ(p.FreeFlowSpeed, 27.4);
  EXPECT_DOUBLE_EQ(p.JamDensity, 0.075);
  EXPECT_DOUBLE_EQ(p.SpeedDensityAlpha, 1.1);
  EXPECT_DOUBLE_EQ(p.SpeedDensityBeta, 1.5);
  EXPECT_DOUBLE_EQ(p.LoaderInputCapacity, 0.611);
  EXPECT_DOUBLE_EQ(p.LoaderOutputCapacity, 0.611);

  EXPECT_EQ(p.RunLength, 7200);
  EXPECT_EQ(p.OdInterval, 15);
  EXPECT_EQ(p.HorizonLength, 30);
  EXPECT_EQ(p.UpdateInterval, 20);
  EXPECT_EQ(p.AdvanceInterval, 10);
  EXPECT_DOUBLE_EQ(p.SupplyEpsilon, 0.000001);

  EXPECT_EQ(p.MaxEstIter, 2);
  EXPECT_EQ(p.MaxPredIter, 2);
  EXPECT_TRUE(p.UseAmsModel);
  EXPECT_EQ(p.MaxSPSAIter, 100);
  EXPECT_EQ(p.SPSACalibrationPurpose, 1);
  EXPECT_DOUBLE_EQ(p.SPSAFuncScalar, 0.1);
  EXPECT_EQ(p.PurposeOfRun, 0);
  EXPECT_EQ(p.FrequencyOfInfoUpdate, 300);
  EXPECT_EQ(p.RandomSeed, 0);  // the clock

  EXPECT_DOUBLE_EQ(p.LostTimePerPhase, 4.0);
  EXPECT_DOUBLE_EQ(p.AllRedTime, 1.0);
  EXPECT_DOUBLE_EQ(p.YellowChange, 4.0);
  EXPECT_DOUBLE_EQ(p.RandDelayDiscount, 0.25);
  EXPECT_DOUBLE_EQ(p.CapacityUpdate, 300.0);
  EXPECT_DOUBLE_EQ(p.CriterionQueueRatio, 0.15);

  EXPECT_DOUBLE_EQ(p.Beta1, -0.01);
  EXPECT_DOUBLE_EQ(p.Beta2, 0.5);
  EXPECT_DOUBLE_EQ(p.Beta3, -5.0);
  EXPECT_DOUBLE_EQ(p.DLimOfOD, 0.5);
  EXPECT_DOUBLE_EQ(p.ULimOfOD, 2.5);
  EXPECT_DOUBLE_EQ(p.DLimOfBeh, 0.5);
  EXPECT_DOUBLE_EQ(p.ULimOfBeh, 1.5);
  EXPECT_DOUBLE_EQ(p.DLimOfKV, 0.5);
  EXPECT_DOUBLE_EQ(p.ULimOfKV, 1.5);
  EXPECT_DOUBLE_EQ(p.DLimOfCap, 0.5);
  EXPECT_DOUBLE_EQ(p.ULimOfCap, 1.5);
  EXPECT_EQ(p.RandomIterNum, 2);
  EXPECT_DOUBLE_EQ(p.RandomDisturbanceAmp, 3.0);
  EXPECT_DOUBLE_EQ(p.MaxLenScalarOfPath, 1.6);
  EXPECT_FALSE(p.AllowEnrouteChoice);
  EXPECT_FALSE(p.EliminateLinks);
  EXPECT_FALSE(p.IsLoaded);
}

// The run period lies on the day the set is built: 07:00:00 to 09:00:00.
TEST(DtaParams, RunPeriodIsTodayMorning) {
  const CSimTime today;  // today 00:00:00
  const CDtaParams p;
  EXPECT_EQ(p.StartSimulation.GetSecondsOfDay(), 7 * 3600);
  EXPECT_EQ(p.StopSimulation.GetSecondsOfDay(), 9 * 3600);
  EXPECT_EQ(p.StartSimulation.Format(1), "07:00:00");
  EXPECT_EQ(p.StopSimulation.Format(1), "09:00:00");
  EXPECT_EQ(p.StartSimulation.value - today.value, 7 * 3600);
  EXPECT_EQ(p.StopSimulation.value - p.StartSimulation.value, p.RunLength);
}

TEST(DtaParams, SetDirectoriesTakesTheFolderOfAFilePath) {
  struct Case {
    const char* path;
    const char* folder;
  };
  const Case cases[] = {
      {"C:\\data\\net\\network.dat", "C:\\data\\net"},
      {"/home/u/net/network.dat", "/home/u/net"},
      {"D:\\net\\sub/mixed.dat", "D:\\net\\sub"},
      {"\\n.dat", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CDtaParams p;
    p.SetDirectories(c.path);
    EXPECT_EQ(p.InputDirectory, c.folder);
    EXPECT_EQ(p.OutputDirectory, c.folder);
    EXPECT_EQ(p.TmpDirectory, c.folder);
  }

  CDtaParams p;
  p.InputDirectory = "in";
  p.OutputDirectory = "out";
  p.TmpDirectory = "tmp";
  p.SetDirectories("");
  EXPECT_EQ(p.InputDirectory, "in");
  EXPECT_EQ(p.OutputDirectory, "out");
  EXPECT_EQ(p.TmpDirectory, "tmp");
}

TEST(DtaParams, ParamFilePath) {
  CDtaParams p;
  p.InputDirectory = "C:\\run\\in";
  EXPECT_EQ(p.GetParamFilePath(), "C:\\run\\in\\dtaParam.dat");

  // Without an input folder: the data folder beside the running program.
  p.InputDirectory.clear();
  char exe[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  std::string folder(exe);
  folder.erase(folder.rfind('/'));
  EXPECT_EQ(p.GetParamFilePath(), folder + "/data/dtaParam.dat");
}

TEST(DtaParams, CalibrationPurposeDigits) {
  EXPECT_TRUE(CalibratesGroup(1, 1));
  EXPECT_FALSE(CalibratesGroup(1, 2));
  // 24: route-choice coefficients and capacities.
  EXPECT_FALSE(CalibratesGroup(24, 1));
  EXPECT_TRUE(CalibratesGroup(24, 2));
  EXPECT_FALSE(CalibratesGroup(24, 3));
  EXPECT_TRUE(CalibratesGroup(24, 4));
  EXPECT_TRUE(CalibratesGroup(134, 3));
  EXPECT_FALSE(CalibratesGroup(134, 2));
  EXPECT_FALSE(CalibratesGroup(0, 1));
}

}  // namespace

// ---- dtaParam.dat --------------------------------------------------------------------------

namespace {

using test_files::Crlf;

class DtaParamFile : public ::testing::Test {
 protected:
  std::string Folder() const { return dir_.Folder(); }
  std::string FileText(const std::string& name = "dtaParam.dat") const { return dir_.Read(name); }
  void WriteText(const std::string& text, const std::string& name = "dtaParam.dat") const { dir_.Write(name, text); }
  // Reads `text` as dtaParam.dat into `p`; stderr goes to err_.
  CReadResult ReadText(CDtaParams& p, const std::string& text) {
    WriteText(text);
    p.InputDirectory = Folder();
    ::testing::internal::CaptureStderr();
    CReadResult r = p.Read();
    err_ = ::testing::internal::GetCapturedStderr();
    return r;
  }

  test_files::TempFolder dir_;
  std::string err_;
};

TEST_F(DtaParamFile, DefaultFileIsByteExact) {
  CDtaParams p;
  p.SetDirectories(Folder() + "/network.dat");
  p.IsLoaded = true;
  ASSERT_TRUE(p.Write().ok);
  EXPECT_FALSE(p.IsLoaded);
  const std::string q = "\"" + Folder() + "\"";
  const std::string expected =
      "[Files]\n"
      // The network file's folder is not named: a copy of the folder reads its own inputs.
      "// InputDirectory: the folder of the network file\n"
      "OutputDirectory = " + q + "\n"
      "TmpDirectory = " + q + "\n"
      "InputFormat = \"\"\n"
      "NetworkFile = \"network.dat\"\n"
      "HistODFile = \"demand.dat\"\n"
      "SupplyParamFile = \"supplyparam.dat\"\n"
      "HistTTFile = \"linktime.dat\"\n"
      "SocioEcoFile = \"socioEco.dat\"\n"
      "BehParamFile = \"BehavioralParameters.dat\"\n"
      "SensorsFile = \"flow.dat\"\n"
      "IncidentFile = \"incident.dat\"\n\n"
      "MitsimSensorsFile = \"flow.dat\"\n\n"
      "[Simulation]\n"
      "StartSimulation = 07:00:00\n"
      "StopSimulation = 09:00:00\n\n"
      "OdInterval = 15\t\t\t// in minutes\n"
      "HorizonLength = 30\t\t\t// in minutes\n"
      "UpdateInterval = 20\t\t\t// in seconds\n"
      "AdvanceInterval = 10\t\t\t// in seconds\n"
      "SupplyEpsilon = 0.00\t\t\t// Convergece Criteria\n\n"
      "[Default]\n"
      "// These are used if supplyparam.dat does not exist\n"
      "OutputCapacity = 0.55\t\t\t// Unit: veh/lane.sec\n\n"
      "FreeFlowSpeed = 27.40\t\t\t// Unit: m/sec\n\n"
      "JamDensity = 0.075\t\t\t// Unit: vehicles/lane.meter\n\n"
      "SpeedDensityAlpha = 1.10\n"
      "SpeedDensityBeta = 1.50\n"
      "LoaderInputCapacity = 0.611\t\t\t// Unit: veh/sec\n"
      "LoaderOutputCapacity = 0.611\t\t\t// Unit: veh/sec\n\n"
      "DLimOfOD = 0.500\n"
      "ULimOfOD = 2.500\n"
      "DLimOfBeh = 0.500\n"
      "ULimOfBeh = 1.500\n"
      "DLimOfKV = 0.500\n"
      "ULimOfKV = 1.500\n"
      "DLimOfCap = 0.500\n"
      "ULimOfCap = 1.500\n\n"
      "MaxEstIter = 2\n"
      "MaxPredIter = 2\n"
      "MaxSPSAIter = 100\n"
      "SPSACalibrationPurpose = 1\n"
      "SPSAFuncScalar = 0.100000\n"
      "PurposeOfRun = 0\n"
      "UseAmsModel = 1\n"
      "FrequencyOfInfoUpdate = 300\n"
      "RandomSeed = 0\t\t\t// 0: seeded from the clock\n\n"
      "[Controller]\n"
      "LostTimePerPhase = 4.0\n"
      "AllRedTime = 1.0\n"
      "YellowChange = 4.0\n"
      "RandDelayDiscount = 0.25\n"
      "CapacityUpdate = 300\n"
      "CriterionQueueRatio = 0.15\n\n"
      "[PathTopology]\n"
      "Beta1 = -0.0100\n"
      "Beta2 = 0.5000\n"
      "Beta3 = -5.0000\n"
      "RandomIterNum = 2\n"
      "RandomDisturbanceAmp = 3.0000\n"
      "MaxLenScalarOfPath = 1.60\n"
      "AllowEnrouteChoice = 0";
  EXPECT_EQ(FileText(), Crlf(expected));

  // It reads back without a message, to the defaults (SupplyEpsilon was written with two decimals).
  CDtaParams back;
  back.SetDirectories(Folder() + "/network.dat");
  ::testing::internal::CaptureStderr();
  const CReadResult r = back.Read();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(r.IsWhole());
  EXPECT_TRUE(back.IsLoaded);
  EXPECT_EQ(FormatDtaParamFile(back), FormatDtaParamFile(p));
  EXPECT_EQ(back.SupplyEpsilon, 0.0);
}

// Every field the reader reads comes back to the precision of its written format.
TEST_F(DtaParamFile, RoundTrip) {
  CDtaParams p;
  p.InputDirectory = Folder();
  p.OutputDirectory = "C:\\run\\out";
  p.TmpDirectory = "D:\\\xC2\xB7\xCD\xF8 tmp";  // GBK folder names are written as they are
  p.NetworkFile = "n \"quoted\".dat";
  p.SensorsFile = "/home/\xE8\xB7\xAF/flow.dat";
  p.StartSimulation.SetTimeOfDay(6, 30, 5);
  p.StopSimulation.SetTimeOfDay(23, 59, 59);
  p.OdInterval = 5;
  p.HorizonLength = 60;
  p.UpdateInterval = 30;
  p.AdvanceInterval = 5;
  p.SupplyEpsilon = 0.25;
  p.OutputCapacity = 0.6;
  p.FreeFlowSpeed = 33.3;
  p.JamDensity = 0.125;
  p.MaxEstIter = 12;
  p.MaxSPSAIter = 10000;  // five digits: a number, not a time
  p.FrequencyOfInfoUpdate = 36000;
  p.RandomSeed = 2147483646;  // the largest seed a stream takes
  p.SPSACalibrationPurpose = 134;
  p.SPSAFuncScalar = 0.125;
  p.UseAmsModel = false;
  p.LostTimePerPhase = 3.0;
  p.CapacityUpdate = 600.0;
  p.RandDelayDiscount = 0.5;
  p.Beta1 = -0.02;
  p.Beta3 = -4.5;
  p.RandomIterNum = 5;
  p.MaxLenScalarOfPath = 1.25;
  p.AllowEnrouteChoice = true;
  ASSERT_TRUE(p.Write().ok);

  CDtaParams back;
  back.InputDirectory = Folder();
  const CReadResult r = back.Read();
  EXPECT_TRUE(r.IsWhole());
  EXPECT_EQ(FormatDtaParamFile(back), FormatDtaParamFile(p));
  EXPECT_EQ(back.TmpDirectory, p.TmpDirectory);
  EXPECT_EQ(back.NetworkFile, p.NetworkFile);
  EXPECT_EQ(back.SensorsFile, p.SensorsFile);
  EXPECT_EQ(back.StartSimulation.Format(1), "06:30:05");
  EXPECT_EQ(back.StopSimulation.GetSecondsOfDay(), 86399);
  EXPECT_EQ(back.MaxSPSAIter, 10000);
  EXPECT_EQ(back.FrequencyOfInfoUpdate, 36000);
  EXPECT_EQ(back.RandomSeed, 2147483646);
  EXPECT_FALSE(back.UseAmsModel);
  EXPECT_TRUE(back.AllowEnrouteChoice);
  EXPECT_EQ(back.SupplyEpsilon, 0.25);
}

// A folder the file gives relative lies in the folder the file was read from, whatever folder the
// program runs in; written back unchanged it keeps the text the file gave, so that a folder of runs
// moved or copied whole still finds its own outputs. A folder changed since is written as it is.
TEST_F(DtaParamFile, RelativeFoldersLieInTheFilesFolder) {
  const struct {
    const char* name;
    const char* written;  // OutputDirectory as the file gives it
    std::string read;     // the field after reading
  } cases[] = {
      {"a folder beside the file", "output", Folder() + "/output"},
      {"a folder above it", "..\\runs", Folder() + "/..\\runs"},
      {"an absolute folder", "/data/runs", "/data/runs"},
      {"a drive", "C:\\runs", "C:\\runs"},
      {"none", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDtaParams p;
    ReadText(p, std::string("[Files]\nOutputDirectory = \"") + c.written + "\"\nTmpDirectory = \"" + c.written + "\"\n");
    EXPECT_EQ(p.OutputDirectory, c.read);
    EXPECT_EQ(p.TmpDirectory, c.read);
    EXPECT_EQ(p.InputDirectory, Folder());
    ASSERT_TRUE(p.Write().ok);
    const std::string text = FileText();
    EXPECT_NE(text.find(std::string("OutputDirectory = \"") + c.written + "\"\r\n"), std::string::npos) << text;
    // Read again, the same; changed, the field as it is.
    CDtaParams again;
    ReadText(again, text);
    EXPECT_EQ(again.OutputDirectory, c.read);
    again.OutputDirectory = "/elsewhere";
    ASSERT_TRUE(again.Write().ok);
    EXPECT_NE(FileText().find("OutputDirectory = \"/elsewhere\"\r\n"), std::string::npos);
    EXPECT_NE(FileText().find(std::string("TmpDirectory = \"") + c.written + "\"\r\n"), std::string::npos);
  }
}

// Files written by hand: each row a file and what it leaves in the fields.
TEST_F(DtaParamFile, ReadsWhatTheSectionsHold) {
  const std::string files = "[Files]\nInputDirectory = \"in\"\n";
  const std::string simulation = "[Simulation]\nStartSimulation = 7:05:00\nStopSimulation = 08:00:00\n";
  const std::string tail = "[Default]\n[Controller]\n";
  struct Case {
    const char* name;
    std::string text;
    ReadStatus status;
    std::function<void(const CDtaParams&)> check;
  };
  const Case cases[] = {
      {"keys in any order, repeated, unknown or of another section", files + simulation +
           "OdInterval = 5 SupplyEpsilon = 1.0e-6 OdInterval = 10.9 Beta1 = 7 Whatever = 3\n" + tail +
           "// a comment\n[PathTopology]\nRandomIterNum = 4\n",
       ReadStatus::Whole,
       [](const CDtaParams& p) {
         EXPECT_EQ(p.StartSimulation.GetSecondsOfDay(), 7 * 3600 + 300);
         EXPECT_EQ(p.StopSimulation.GetSecondsOfDay(), 8 * 3600);
         EXPECT_EQ(p.OdInterval, 10);
         EXPECT_DOUBLE_EQ(p.SupplyEpsilon, 0.000001);
         EXPECT_DOUBLE_EQ(p.Beta1, -0.01);
         EXPECT_EQ(p.RandomIterNum, 4);
       }},
      {"flags and whole seconds", files + simulation + "[Default]\nUseAmsModel = 2\n[Controller]\n"
           "LostTimePerPhase = 3.5\nCapacityUpdate = 120.9\n[PathTopology]\nAllowEnrouteChoice = 2\n",
       ReadStatus::Whole,
       [](const CDtaParams& p) {
         EXPECT_FALSE(p.UseAmsModel);
         EXPECT_TRUE(p.AllowEnrouteChoice);
         EXPECT_EQ(p.LostTimePerPhase, 3.0);
         EXPECT_EQ(p.CapacityUpdate, 120.0);
       }},
      {"without [PathTopology]", files + simulation + "[Default]\nMaxEstIter = 9999\n[Controller]\n",
       ReadStatus::Whole,
       [](const CDtaParams& p) {
         EXPECT_EQ(p.MaxEstIter, 9999);
         EXPECT_EQ(p.RandomIterNum, 2);
         // A file of the days before the seed had a key: seeded from the clock.
         EXPECT_EQ(p.RandomSeed, 0);
       }},
      {"a seed", files + simulation + "[Default]\nRandomSeed = 20240607\t\t\t// 0: seeded from the clock\n" +
           "[Controller]\n",
       ReadStatus::Whole, [](const CDtaParams& p) { EXPECT_EQ(p.RandomSeed, 20240607); }},
      // An exponent without a point does not read as one number (1, e, -6): nothing of it is
      // stored, and the section goes on after it.
      {"1e-6", files + simulation + "SupplyEpsilon = 1e-6\nOdInterval = 5\n" + tail + "[PathTopology]\nBeta2 = 1.5\n",
       ReadStatus::Recovered,
       [](const CDtaParams& p) {
         EXPECT_DOUBLE_EQ(p.SupplyEpsilon, 0.000001);
         EXPECT_EQ(p.OdInterval, 5);
         EXPECT_EQ(p.Beta2, 1.5);
       }},
      {"run period not first", files + "[Simulation]\nOdInterval = 5\nStartSimulation = 06:00:00\n"
           "StopSimulation = 08:00:00\n" + tail,
       ReadStatus::Recovered,
       [](const CDtaParams& p) {
         EXPECT_EQ(p.OdInterval, 15);
         EXPECT_EQ(p.StartSimulation.GetSecondsOfDay(), 7 * 3600);
         EXPECT_TRUE(p.InputDirectory.ends_with("/in")) << p.InputDirectory;
       }},
      {"a number where a string stands", "[Files]\nInputDirectory = \"in\"\nNetworkFile = 5\nHistTTFile = \"x\"\n" +
           simulation + "OdInterval = 5\n" + tail,
       ReadStatus::Recovered,
       [](const CDtaParams& p) {
         EXPECT_TRUE(p.InputDirectory.ends_with("/in")) << p.InputDirectory;
         EXPECT_EQ(p.NetworkFile, "network.dat");
         EXPECT_EQ(p.HistTTFile, "linktime.dat");
         EXPECT_EQ(p.OdInterval, 5);
       }},
      {"[END] before the last section", files + simulation + "[END]\n" + tail, ReadStatus::Recovered,
       [](const CDtaParams& p) { EXPECT_EQ(p.StartSimulation.GetSecondsOfDay(), 7 * 3600 + 300); }},
      // Lexical errors stop the read: what came before stays, the rest keeps its old values.
      {"unquoted path", files + "[Simulation]\nStartSimulation = 06:00:00\nStopSimulation = 08:00:00\n"
           "OdInterval = 5\nHistTTFile = C:\\x\nAdvanceInterval = 7\n" + tail,
       ReadStatus::Stopped,
       [](const CDtaParams& p) {
         EXPECT_EQ(p.OdInterval, 5);
         EXPECT_EQ(p.AdvanceInterval, 10);
       }},
      {"an hour past 23", files + "[Simulation]\nStartSimulation = 24:00:00\n" + tail, ReadStatus::Stopped,
       [](const CDtaParams& p) { EXPECT_TRUE(p.InputDirectory.ends_with("/in")) << p.InputDirectory; }},
      {"8-bit byte outside a string", files + "[Simulation]\nStartSimulation = 07:00:00 \xC2\n" + tail,
       ReadStatus::Stopped,
       [](const CDtaParams& p) { EXPECT_EQ(p.StartSimulation.GetSecondsOfDay(), 7 * 3600); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDtaParams p;
    const CReadResult r = ReadText(p, c.text);
    EXPECT_EQ(r.status, c.status) << err_;
    EXPECT_EQ(p.IsLoaded, c.status != ReadStatus::Stopped);
    if (c.status == ReadStatus::Stopped) {
      EXPECT_NE(err_.find("Parse exception: "), std::string::npos) << err_;
    }
    if (c.status == ReadStatus::Recovered) {
      EXPECT_EQ(r.problems.size(), 1u) << err_;
    }
    c.check(p);
  }
}

// Every key has a range of values a run can use. A value outside it, or one that does not read
// whole, is reported at its line and leaves the key as it was; keys that cannot go together leave
// both. Each row is one line of an otherwise well-formed file.
TEST_F(DtaParamFile, ValuesNoRunCanUseKeepTheirKeys) {
  struct Case {
    const char* section;
    const char* line;
    const char* message;  // a part of the report
    const char* reason = "";  // a part of what the user is told (UTF-8)
  };
  const Case cases[] = {
      {"[Simulation]", "OdInterval = 2147483647", "OdInterval = 2147483647 is outside the values a run can use (1 to 1440): OdInterval keeps 15",
       "OdInterval = 2147483647 超出运行可用的范围(1至1440), OdInterval保持原值 15"},
      {"[Simulation]", "OdInterval = -15", "(1 to 1440)"},
      {"[Simulation]", "OdInterval = 99999999999999999999", "(1 to 1440)"},
      {"[Simulation]", "HorizonLength = -30", "HorizonLength keeps 30"},
      {"[Simulation]", "UpdateInterval = 0", "UpdateInterval keeps 20"},
      {"[Simulation]", "AdvanceInterval = -10", "AdvanceInterval keeps 10"},
      {"[Simulation]", "AdvanceInterval = 30", "AdvanceInterval = 30 is longer than UpdateInterval = 20",
       "推进间隔 AdvanceInterval = 30 长于更新间隔 UpdateInterval = 20, 一次更新容不下一步推进; 两者保持原值(10和20)"},
      {"[Simulation]", "StopSimulation = 06:00:00", "StopSimulation 06:00:00 is not after StartSimulation 07:00:00",
       "仿真结束时间 StopSimulation 06:00:00 不晚于开始时间 StartSimulation 07:00:00, 两者保持原值(07:00:00至09:00:00)"},
      {"[Simulation]", "SupplyEpsilon = 1.0e999", "SupplyEpsilon = 1.0e999 is outside"},
      {"[Default]", "FreeFlowSpeed = 0.0", "FreeFlowSpeed keeps 27.4", "FreeFlowSpeed保持原值 27.4"},
      {"[Default]", "JamDensity = -0.075", "JamDensity keeps 0.075"},
      {"[Default]", "MaxEstIter = 0", "MaxEstIter keeps 2"},
      {"[Default]", "DLimOfOD = 3.0", "DLimOfOD keeps 0.5"},
      {"[Default]", "RandomSeed = -1", "RandomSeed = -1 is outside the values a run can use (0 to 2147483646): RandomSeed keeps 0"},
      {"[Default]", "RandomSeed = 2147483647", "RandomSeed keeps 0"},
      {"[Controller]", "RandDelayDiscount = 1.5", "RandDelayDiscount keeps 0.25"},
      {"[PathTopology]", "RandomIterNum = 2000000000", "RandomIterNum keeps 2"},
      {"[PathTopology]", "MaxLenScalarOfPath = 0", "MaxLenScalarOfPath keeps 1.6"},
      {"[PathTopology]", "Beta1 = -1e-2", "Beta1 = -1e-2 does not read as one number: Beta1 keeps its value",
       "Beta1 = “-1e-2”不是一个数, Beta1保持原值"},
      {"[PathTopology]", "Beta3 = -5.0.5", "Beta3 = -5.0.5 does not read as one number"},
  };
  const CDtaParams defaults;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The row's line stands first in its section, and a good key after it is still read.
    std::string text = "[Files]\n[Simulation]\nStartSimulation = 07:00:00\n";
    int line = 0;
    const auto section = [&](const char* name, const char* before, const char* after) {
      text += before;
      if (std::string(name) == c.section) {
        line = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
        text += std::string(c.line) + "\n";
      }
      text += after;
    };
    const bool stop = std::string(c.line).rfind("StopSimulation", 0) == 0;
    section("[Simulation]", stop ? "" : "StopSimulation = 09:00:00\n", "");
    section("[Default]", "[Default]\n", "PurposeOfRun = 7\n");
    section("[Controller]", "[Controller]\n", "");
    section("[PathTopology]", "[PathTopology]\n", "AllowEnrouteChoice = 1\n");
    CDtaParams p;
    const CReadResult r = ReadText(p, text);
    ASSERT_EQ(r.problems.size(), 1u) << err_;
    EXPECT_EQ(r.problems[0].line, line);
    EXPECT_NE(r.problems[0].message.find(c.message), std::string::npos) << r.problems[0].message;
    // Told in Chinese, the text above after it.
    const std::string told = platform::GbkToUtf8(r.problems[0].reason);
    EXPECT_NE(told.find("保持原值"), std::string::npos) << told;
    EXPECT_NE(told.find(c.reason), std::string::npos) << told;
    EXPECT_EQ(r.status, ReadStatus::Recovered);
    // Nothing else changed; the lines after the refused one were read.
    EXPECT_EQ(p.PurposeOfRun, 7);
    EXPECT_TRUE(p.AllowEnrouteChoice);
    p.PurposeOfRun = defaults.PurposeOfRun;
    p.AllowEnrouteChoice = defaults.AllowEnrouteChoice;
    p.InputDirectory = defaults.InputDirectory;
    EXPECT_EQ(FormatDtaParamFile(p), FormatDtaParamFile(defaults)) << text;
  }
}

// A missing file: every section is reported missing, nothing changes, and the set counts as read.
TEST_F(DtaParamFile, MissingFile) {
  CDtaParams p;
  p.InputDirectory = Folder();
  p.OdInterval = 7;
  EXPECT_FALSE(p.HasParamFile());
  ::testing::internal::CaptureStderr();
  const CReadResult r = p.Read();
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(r.opened);
  ASSERT_EQ(r.problems.size(), 5u);
  EXPECT_EQ(r.problems[0].message, "cannot open the file: No such file or directory");
  EXPECT_EQ(r.problems[0].file, Folder() + "/dtaParam.dat");
  EXPECT_TRUE(p.IsLoaded);
  EXPECT_EQ(p.OdInterval, 7);
}

// The file is found whatever the letter case of its name, and written over in place.
TEST_F(DtaParamFile, NameIgnoresLetterCase) {
  CDtaParams p;
  p.InputDirectory = Folder();
  WriteText("[Files]\n[Simulation]\nStartSimulation = 06:00:00\nStopSimulation = 08:00:00\n[Default]\n"
            "[Controller]\n",
            "DTAPARAM.DAT");
  EXPECT_TRUE(p.HasParamFile());
  EXPECT_EQ(p.GetParamFilePath(), Folder() + "/DTAPARAM.DAT");
  EXPECT_TRUE(p.Read().IsWhole());
  EXPECT_EQ(p.StartSimulation.GetSecondsOfDay(), 6 * 3600);
  ASSERT_TRUE(p.Write().ok);
  EXPECT_EQ(FileText("DTAPARAM.DAT").rfind("[Files]\r\nInputDirectory", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("dtaParam.dat")));
}

// ---- editing the file where it stands ------------------------------------------------------

// A file as a user keeps it: comments of every kind, odd spacing, a key the program does not
// know, a key twice (the reader takes the last), a number glued to a word, LF line ends, and no
// line end after the last line.
const std::string kKeptFile =
    "// the ring road's run parameters\n"
    "[Files]\n"
    "NetworkFile   =   \"ring.dat\"    # the network\n"
    "MyOwnKey = \"kept\"\n"
    "OutputDirectory=\"output\"\n"
    "[Simulation]   ! period\n"
    "StartSimulation = 07:00:00\n"
    "StopSimulation=09:00:00\n"
    "OdInterval = 15 // minutes\n"
    "SupplyEpsilon = 1x\n"
    "OdInterval = 10\n"
    "\n"
    "[Default]\n"
    "MaxSPSAIter\t=\t100.0\n"
    "RandomSeed = 42 % fixed\n"
    "UnknownThing = 3.14159\n"
    "[Controller]\n"
    "/* nothing here\n   yet */\n"
    "[PathTopology]\n"
    "Beta1 = -0.0100";

// Each change alone rewrites the text of its value where the reader takes it, or adds its key
// after the last key line of its section; nothing else moves. What is written reads back as the
// value set.
TEST_F(DtaParamFile, EditsOnlyTheValuesThatChanged) {
  const struct {
    const char* name;
    void (*change)(CDtaParams&);
    std::string from;  // the text of kKeptFile that changes; empty: appended
    std::string to;
  } cases[] = {
      {"a file name", [](CDtaParams& p) { p.NetworkFile = "net.dat"; }, "\"ring.dat\"", "\"net.dat\""},
      {"a key twice: the last", [](CDtaParams& p) { p.OdInterval = 30; }, "OdInterval = 10", "OdInterval = 30"},
      {"tabs and digits around", [](CDtaParams& p) { p.MaxSPSAIter = 5; }, "\t100.0\n", "\t5\n"},
      {"a comment after", [](CDtaParams& p) { p.RandomSeed = 7; }, "42 % fixed", "7 % fixed"},
      {"the last line", [](CDtaParams& p) { p.Beta1 = -0.02; }, "-0.0100", "-0.0200"},
      {"the run period", [](CDtaParams& p) { p.StopSimulation.SetTimeOfDay(10, 0, 0); }, "=09:00:00", "=10:00:00"},
      {"a glued value", [](CDtaParams& p) { p.SupplyEpsilon = 0.25; }, "= 1x\n", "= 0.25\n"},
      {"a relative folder", [](CDtaParams& p) { p.OutputDirectory = "/runs"; }, "\"output\"", "\"/runs\""},
      {"a key the section lacks", [](CDtaParams& p) { p.HorizonLength = 45; }, "OdInterval = 10\n",
       "OdInterval = 10\nHorizonLength = 45\n"},
      {"in a section without keys", [](CDtaParams& p) { p.LostTimePerPhase = 3; }, "[Controller]\n",
       "[Controller]\nLostTimePerPhase = 3.0\n"},
      {"after the last line", [](CDtaParams& p) { p.AllowEnrouteChoice = true; }, "", "\nAllowEnrouteChoice = 1"},
      {"a value its usual form would round", [](CDtaParams& p) { p.LoaderInputCapacity = 0.6115; },
       "UnknownThing = 3.14159\n", "UnknownThing = 3.14159\nLoaderInputCapacity = 0.6115\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDtaParams before;
    ReadText(before, kKeptFile);
    CDtaParams after = before;
    c.change(after);
    ASSERT_TRUE(WriteDtaParamChanges(dir_.Path("dtaParam.dat"), before, after).ok);
    std::string expected = kKeptFile;
    if (c.from.empty()) {
      expected += c.to;
    } else {
      ASSERT_NE(expected.find(c.from), std::string::npos);
      expected.replace(expected.find(c.from), c.from.size(), c.to);
    }
    EXPECT_EQ(FileText(), expected);
    CDtaParams back;
    ReadText(back, FileText());
    EXPECT_EQ(FormatDtaParamFile(back), FormatDtaParamFile(after)) << err_;
  }
}

// Keys the file lacks go where the reader reads them: a missing section in its place among the
// others (a [Simulation] section with the run period the reader requires first), new lines with
// the file's line ends; several changes at once each where it belongs.
TEST_F(DtaParamFile, KeysAndSectionsTheFileLacks) {
  const std::string files = "[Files]\r\nNetworkFile = \"a.dat\"\r\n";
  const std::string simulation = "[Simulation]\r\nStartSimulation = 07:00:00\r\nStopSimulation = 09:00:00\r\n";
  const std::string rest = "[Default]\r\n[Controller]\r\n";
  const struct {
    const char* name;
    std::string text;
    void (*change)(CDtaParams&);
    std::string expected;
  } cases[] = {
      {"no [Simulation]", files + rest, [](CDtaParams& p) { p.OdInterval = 5; },
       files + "[Simulation]\r\nStartSimulation = 07:00:00\r\nStopSimulation = 09:00:00\r\nOdInterval = 5\r\n" + rest},
      {"no [PathTopology]", files + simulation + rest, [](CDtaParams& p) { p.Beta2 = 0.75; },
       files + simulation + rest + "[PathTopology]\r\nBeta2 = 0.7500\r\n"},
      {"two sections and a file key", files + simulation + "[Controller]\r\n",
       [](CDtaParams& p) {
         p.MaxEstIter = 3;
         p.RandDelayDiscount = 0.5;
         p.IncidentFile = "x \"y\".dat";
       },
       "[Files]\r\nNetworkFile = \"a.dat\"\r\nIncidentFile = \"x \"\"y\"\".dat\"\r\n" + simulation +
           "[Default]\r\nMaxEstIter = 3\r\n[Controller]\r\nRandDelayDiscount = 0.50\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDtaParams before;
    ReadText(before, c.text);
    CDtaParams after = before;
    c.change(after);
    ASSERT_TRUE(WriteDtaParamChanges(dir_.Path("dtaParam.dat"), before, after).ok);
    EXPECT_EQ(FileText(), c.expected);
    CDtaParams back;
    EXPECT_TRUE(ReadText(back, FileText()).IsWhole()) << err_;
    EXPECT_EQ(FormatDtaParamFile(back), FormatDtaParamFile(after));
  }
}

// Nothing changed: the file is not written at all. A missing file is written whole. A file with
// a character the reader stops at is left as it is and named with its line.
TEST_F(DtaParamFile, WrittenOnlyForAChange) {
  WriteText(kKeptFile);
  CDtaParams before;
  ReadText(before, kKeptFile);
  struct stat was {};
  ASSERT_EQ(::stat(dir_.Path("dtaParam.dat").c_str(), &was), 0);
  EXPECT_TRUE(WriteDtaParamChanges(dir_.Path("dtaParam.dat"), before, before).ok);
  struct stat now {};
  ASSERT_EQ(::stat(dir_.Path("dtaParam.dat").c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, was.st_ino);
  EXPECT_EQ(FileText(), kKeptFile);

  CDtaParams fresh;
  fresh.SetDirectories(Folder() + "/new/network.dat");
  std::filesystem::create_directories(dir_.Path("new"));
  ASSERT_TRUE(WriteDtaParamChanges(dir_.Path("new/dtaParam.dat"), fresh, fresh).ok);
  EXPECT_EQ(FileText("new/dtaParam.dat"), Crlf(FormatDtaParamFile(fresh)));

  const std::string stopped = "[Files]\n[Simulation]\nStartSimulation = 07:00:00\nStopSimulation = 09:00:00\n"
                              "[Default]\nRandomSeed = 4 @\n[Controller]\n";
  WriteText(stopped);
  CDtaParams after = before;
  after.RandomSeed = 5;
  const CWriteResult refused = WriteDtaParamChanges(dir_.Path("dtaParam.dat"), before, after);
  EXPECT_FALSE(refused.ok);
  ASSERT_EQ(refused.problems.size(), 1u);
  EXPECT_EQ(refused.problems[0].file, dir_.Path("dtaParam.dat"));
  EXPECT_NE(platform::GbkToUtf8(refused.problems[0].message).find("第 6 行"), std::string::npos)
      << platform::GbkToUtf8(refused.problems[0].message);
  EXPECT_EQ(FileText(), stopped);
}

// The run parameters of a network's folder name the network file a save gives another name: only
// that value changes; a folder without the file gets none.
TEST_F(DtaParamFile, TheNetworkFilesNameFollowsASaveUnderAnotherName) {
  WriteText(kKeptFile);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(NameNetworkInDtaParamFile(Folder() + "/variant.dat").ok);
  ASSERT_TRUE(NameNetworkInDtaParamFile(Folder() + "/variant.dat").ok);  // named already
  ::testing::internal::GetCapturedStderr();
  std::string expected = kKeptFile;
  expected.replace(expected.find("\"ring.dat\""), 10, "\"variant.dat\"");
  EXPECT_EQ(FileText(), expected);

  std::filesystem::create_directories(dir_.Path("empty"));
  ASSERT_TRUE(NameNetworkInDtaParamFile(Folder() + "/empty/net.dat").ok);
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("empty/dtaParam.dat")));
}

TEST_F(DtaParamFile, UnwritableFolder) {
  CDtaParams p;
  p.InputDirectory = Folder() + "/absent";
  p.IsLoaded = true;
  const CWriteResult w = p.Write();
  EXPECT_FALSE(w.ok);
  EXPECT_FALSE(p.IsLoaded);
}

}  // namespace
