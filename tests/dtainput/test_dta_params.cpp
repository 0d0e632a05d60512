#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/SimTime.h"
#include "dtainput/DtaParams.h"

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
