#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/SimTime.h"
#include "dtainput/DtaParamFile.h"
#include "dtainput/DtaParams.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "tests/dtainput/DtaParamWrite.h"
#include "tests/support/MemoryRefusal.h"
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
  EXPECT_EQ(FormatDtaParamFile(p), expected);

  // Written whole, it reads back without a message, to the defaults (SupplyEpsilon was written with
  // two decimals).
  ASSERT_TRUE(test_params::WriteWholeDtaParamFile(p));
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
  p.TmpDirectory = "D:\\路网 tmp";  // the file system's names, written in GBK
  p.NetworkFile = "n \"quoted\".dat";
  p.SensorsFile = "/home/路/flow.dat";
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
  ASSERT_TRUE(test_params::WriteWholeDtaParamFile(p));
  EXPECT_NE(FileText().find(platform::Utf8ToGbk("TmpDirectory = \"D:\\路网 tmp\"\r\n")), std::string::npos);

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
// moved or copied whole still finds its own outputs. A folder changed since is written as it is,
// and an edit of the file changes that folder alone.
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
    const std::string written = std::string(" = \"") + c.written + "\"\n";
    const std::string text = FormatDtaParamFile(p);
    EXPECT_NE(text.find("OutputDirectory" + written), std::string::npos) << text;
    // Read again, the same; changed, the field as it is.
    CDtaParams again;
    ReadText(again, Crlf(text));
    EXPECT_EQ(again.OutputDirectory, c.read);
    const CDtaParams read = again;
    again.OutputDirectory = "/elsewhere";
    const std::string changed = FormatDtaParamFile(again);
    EXPECT_NE(changed.find("OutputDirectory = \"/elsewhere\"\n"), std::string::npos) << changed;
    EXPECT_NE(changed.find("TmpDirectory" + written), std::string::npos) << changed;
    std::string edited;
    ASSERT_TRUE(EditDtaParamText(Crlf(text), again, ChangedDtaParamKeys(read, again), edited));
    EXPECT_EQ(edited, Crlf(changed));
  }
}

// The run parameters are the network's, beside its file, whatever input folder they name: the
// input folder may be another project's, with a dtaParam.dat of its own that is never this set's
// file (read again, or written by a save or the dialog).
TEST_F(DtaParamFile, StayBesideTheNetworkWhateverInputFolderTheyName) {
  const std::string period = "[Simulation]\nStartSimulation = 07:00:00\nStopSimulation = 09:00:00\n";
  dir_.Write("R/dtaParam.dat", "[Files]\nInputDirectory = \"../mine\"\nNetworkFile = \"r.dat\"\n" + period +
                                   "OdInterval = 10\n[Default]\n[Controller]\n");
  dir_.Write("mine/dtaParam.dat",
             "[Files]\nNetworkFile = \"mine.dat\"\n" + period + "OdInterval = 30\n[Default]\n[Controller]\n");
  CDtaParams p;
  p.SetDirectories(Folder() + "/R/r.dat");
  ASSERT_TRUE(p.HasParamFile());
  EXPECT_TRUE(p.Read().IsWhole());
  EXPECT_EQ(p.InputDirectory, Folder() + "/R/../mine");
  EXPECT_EQ(p.GetParamFolder(), Folder() + "/R");
  EXPECT_EQ(p.GetParamFilePath(), Folder() + "/R/dtaParam.dat");
  // Read again: the network's file still, not the input folder's.
  EXPECT_TRUE(p.Read().IsWhole());
  EXPECT_EQ(p.OdInterval, 10);
  EXPECT_EQ(p.NetworkFile, "r.dat");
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

// A missing file: reported once, as missing (not each section as missing from it), nothing
// changes, and the set counts as read.
TEST_F(DtaParamFile, MissingFile) {
  CDtaParams p;
  p.InputDirectory = Folder();
  p.OdInterval = 7;
  EXPECT_FALSE(p.HasParamFile());
  ::testing::internal::CaptureStderr();
  const CReadResult r = p.Read();
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(r.opened);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].message, "cannot open the file: No such file or directory");
  EXPECT_EQ(r.problems[0].file, Folder() + "/dtaParam.dat");
  EXPECT_TRUE(p.IsLoaded);
  EXPECT_EQ(p.OdInterval, 7);
}

// The file is found whatever the letter case of its name: the path the set gives its writers is
// that file's.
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
  ASSERT_TRUE(test_params::WriteWholeDtaParamFile(p));
  EXPECT_EQ(FileText("DTAPARAM.DAT").rfind("[Files]\r\nInputDirectory", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("dtaParam.dat")));
}

// Memory refused anywhere while the file is looked for among the folder's names is an exception
// its caller can catch (every run's start looks for it), never the end of the program.
TEST_F(DtaParamFile, LookingForItRefusedMemoryAnywhereThrowsOrFindsIt) {
  CDtaParams p;
  p.InputDirectory = Folder();
  for (int i = 0; i < 20; ++i) WriteText("x\n", "other" + std::to_string(i) + ".dat");
  WriteText("[Files]\n", "DtaParam.dat");
  bool found = false;
  long long given = 0;
  for (; !found && given < 10000; ++given) {
    SCOPED_TRACE(given);
    std::string path;
    found = test_memory::RefusedWhile(given, [&] { path = p.GetParamFilePath(); }) == 0;
    if (found) {
      EXPECT_EQ(path, Folder() + "/DtaParam.dat");
    }
  }
  EXPECT_TRUE(found);
  EXPECT_GT(given, 2) << "no allocation was refused";
}

// The run parameters of a network where the system refuses memory anywhere in their read: the
// whole file's, or an exception; never part of them (the folders of the [Files] section missing,
// a save or a run would go by the defaults).
TEST_F(DtaParamFile, RunParamsRefusedMemoryAnywhereAreWholeOrThrow) {
  WriteText("[Files]\nOutputDirectory = \"out\"\nTmpDirectory = \"tmp\"\nHistODFile = \"od.dat\"\n"
            "[Simulation]\nStartSimulation = 06:00:00\nStopSimulation = 08:00:00\nOdInterval = 10\n"
            "[Default]\nMaxSPSAIter = 3\n[Controller]\n");
  const std::string network = Folder() + "/net.dat";
  const std::string whole = FormatDtaParamFile(RunParamsOf(network));
  ASSERT_NE(whole, FormatDtaParamFile(CDtaParams()));
  bool read = false;
  long long given = 0;
  for (; !read && given < 100000; ++given) {
    SCOPED_TRACE(given);
    std::string got;
    ::testing::internal::CaptureStderr();
    read = test_memory::RefusedWhile(given, [&] { got = FormatDtaParamFile(RunParamsOf(network)); }) == 0;
    ::testing::internal::GetCapturedStderr();
    if (!got.empty()) {
      EXPECT_EQ(got, whole);
    }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_TRUE(read);
  EXPECT_GT(given, 2) << "no allocation was refused";
}

// The folders and files dtaParam.dat names are GBK, as the file is; on the disk they are the file
// system's names (UTF-8). Read, each is the file system's name, converted before any separator is
// looked for ("淺" ends in the byte of '\\'): the input folder 淺水 and its 表.dat are found.
TEST_F(DtaParamFile, NamesInGbkAreTheFileSystemsNames) {
  const std::string folder = Folder() + "/淺水";
  std::filesystem::create_directories(folder + "/检测");
  test_files::WriteBytes(folder + "/检测/表.dat", "25200 {0 1 5}");
  const std::string gbk = platform::Utf8ToGbk("[Files]\r\nInputDirectory = \"淺水\"\r\nSensorsFile = \"检测\\表.dat\"\r\n"
                                              "IncidentFile = \"事件.dat\"\r\n");
  CDtaParams p;
  ReadText(p, gbk);
  EXPECT_EQ(p.InputDirectory, folder);
  EXPECT_EQ(p.SensorsFile, "检测\\表.dat");
  EXPECT_EQ(p.IncidentFile, "事件.dat");
  EXPECT_TRUE(std::filesystem::is_regular_file(platform::ToLocalPath(p.InputPath(p.SensorsFile))));
  // Written whole, they are GBK again, the folder as the file gave it.
  const std::string whole = FormatDtaParamFile(p);
  for (const char* line : {"InputDirectory = \"淺水\"\n", "SensorsFile = \"检测\\表.dat\"\n", "IncidentFile = \"事件.dat\"\n"})
    EXPECT_NE(whole.find(platform::Utf8ToGbk(line)), std::string::npos) << line;
}

// A name an earlier version wrote into dtaParam.dat in UTF-8 ("输入", whose bytes read as GBK are
// "杈撳叆"), or an editor saved so, and a name whose folder has its GBK bytes as its name on the disk
// (as unzip leaves a Windows archive's), name the folder that exists under one of their readings,
// the GBK one first; where none exists the GBK one, and a message names the other reading too. A
// name found in UTF-8 goes back into the file in GBK with the next edit, whatever keys it changes;
// one found by its GBK bytes is written back as it was. Read again, each names the same folder.
TEST_F(DtaParamFile, ANameNamesTheFolderThatExistsUnderOneOfItsReadings) {
  const std::string utf8 = "输入";
  const std::string gbk = platform::Utf8ToGbk(utf8);
  const std::string misread = "杈撳叆";  // the UTF-8 bytes as GBK
  const struct {
    const char* name;
    std::string written;               // InputDirectory's bytes in the file
    std::vector<std::string> folders;  // made beside the file, by their bytes
    std::string found;                 // the folder read
    bool twoReadings;
    bool recoded;       // written back in GBK
    const char* other;  // UTF-8: what a message adds to the folder read; empty: nothing
  } rows[] = {
      {"UTF-8, as an earlier version wrote it", utf8, {utf8}, utf8, true, true, ""},
      {"GBK, the folder's name its GBK bytes", gbk, {gbk}, gbk, true, false, ""},
      {"GBK, the folder's name UTF-8", gbk, {utf8, gbk}, utf8, true, false, ""},
      {"UTF-8 where both readings name a folder", utf8, {utf8, misread}, misread, true, false, ""},
      {"UTF-8 where neither does", utf8, {}, misread, true, false, " (dtaParam.dat 中的这个名字按 UTF-8 读是 $/输入, 也不存在)"},
      {"GBK where neither does", gbk, {}, utf8, true, false, " (以这个名字的 GBK 编码字节为名的文件夹也不存在)"},
      {"an odd number of characters in UTF-8 has one reading", "张三的数据", {"张三的数据"}, "张三的数据", false, false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    test_files::TempFolder dir("readings");
    const std::string folder = dir.Folder();
    for (const std::string& name : row.folders) std::filesystem::create_directories(folder + "/" + name);
    const std::string text = "[Files]\r\nInputDirectory = \"" + row.written + "\"\r\nNetworkFile = \"net.dat\"\r\n";
    dir.Write("dtaParam.dat", text);
    CDtaParams p;
    p.SetDirectories(folder + "/net.dat");
    p.Read();
    EXPECT_EQ(p.InputDirectory, folder + "/" + row.found);
    EXPECT_EQ(p.GetFileKeyText(&CDtaParams::InputDirectory), row.found);
    const CDtaParams::NameReadings* readings = p.GetNameReadings(&CDtaParams::InputDirectory);
    ASSERT_EQ(readings != nullptr, row.twoReadings);
    EXPECT_EQ(p.IsNameRecoded(&CDtaParams::InputDirectory), row.recoded);
    std::string other = row.other;
    if (const std::size_t at = other.find('$'); at != std::string::npos) other.replace(at, 1, folder);
    EXPECT_EQ(platform::GbkToUtf8(OtherReadingText(p, &CDtaParams::InputDirectory)), other);

    // An edit of another key takes the name along in GBK where the file held it in UTF-8.
    CDtaParams after = p;
    after.NetworkFile = "other.dat";
    const std::vector<std::string_view> keys = ChangedDtaParamKeys(p, after);
    EXPECT_EQ(keys.front() == "InputDirectory", row.recoded);
    EXPECT_EQ(RecodedDtaParamKeys(after), row.recoded ? std::vector<std::string_view>{"InputDirectory"} : std::vector<std::string_view>{});
    std::string edited;
    ASSERT_TRUE(EditDtaParamText(text, after, keys, edited));
    EXPECT_EQ(edited, "[Files]\r\nInputDirectory = \"" + (row.recoded ? gbk : row.written) + "\"\r\nNetworkFile = \"other.dat\"\r\n");
    if (row.recoded) {
      EXPECT_NE(platform::GbkToUtf8(RecodedDtaParamText(after, keys)).find("输入目录 (InputDirectory) “输入”"), std::string::npos);
    }
    dir.Write("dtaParam.dat", edited);
    CDtaParams again;
    again.SetDirectories(folder + "/net.dat");
    again.Read();
    EXPECT_EQ(again.InputDirectory, p.InputDirectory);
    EXPECT_FALSE(again.IsNameRecoded(&CDtaParams::InputDirectory));
  }
}

// The file names of [Files] read the same way, in the input folder: an observation file named in
// UTF-8 by an editor is found.
TEST_F(DtaParamFile, AFileNameNamesTheFileThatExistsUnderOneOfItsReadings) {
  const std::string name = "流量.dat";
  std::string asGbk;
  ASSERT_TRUE(platform::NameFromGbk(name, asGbk));  // its UTF-8 bytes are GBK text as well
  ASSERT_NE(asGbk, name);
  dir_.Write(name, "25200 {0 1 5}");
  CDtaParams p;
  ReadText(p, "[Files]\r\nSensorsFile = \"" + name + "\"\r\nIncidentFile = \"" + name + "x\"\r\n");
  EXPECT_EQ(p.SensorsFile, name);
  EXPECT_TRUE(p.IsNameRecoded(&CDtaParams::SensorsFile));
  // A file under neither reading keeps the GBK one.
  std::string missing;
  platform::NameFromGbk(name + "x", missing);
  EXPECT_EQ(p.IncidentFile, missing);
}

// A name changed is written into the file in GBK; one that GBK cannot hold is not written at all
// (never as '?', which would name another file): the edit and the writer of a whole file refuse
// it, naming the key and the name as the user sees it.
TEST_F(DtaParamFile, NamesAreWrittenInGbkOrNotAtAll) {
  const std::string text = "[Files]\r\nNetworkFile = \"net.dat\"\r\nOutputDirectory = \"output\"\r\n";
  CDtaParams read;
  ReadText(read, text);
  CDtaParams after = read;
  after.OutputDirectory = "结果";
  after.NetworkFile = "路网.dat";
  std::string edited;
  ASSERT_TRUE(EditDtaParamText(text, after, ChangedDtaParamKeys(read, after), edited));
  EXPECT_EQ(edited, platform::Utf8ToGbk("[Files]\r\nNetworkFile = \"路网.dat\"\r\nOutputDirectory = \"结果\"\r\n"));
  EXPECT_TRUE(DtaParamNamesFitGbk(after));

  for (const char* name : {"결과", "😀"}) {
    CDtaParams refused = read;
    refused.OutputDirectory = name;
    std::string problem;
    edited = "unchanged";
    EXPECT_FALSE(EditDtaParamText(text, refused, ChangedDtaParamKeys(read, refused), edited, &problem)) << name;
    const std::string said = platform::GbkToUtf8(problem);
    EXPECT_NE(said.find(std::string("OutputDirectory = “") + name + "”"), std::string::npos) << said;
    EXPECT_NE(said.find("GBK"), std::string::npos) << said;
    EXPECT_FALSE(DtaParamNamesFitGbk(refused, &problem)) << name;
    EXPECT_EQ(platform::GbkToUtf8(problem), said);
  }
}

}  // namespace
