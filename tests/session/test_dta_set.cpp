// The DTA set: loading from the run folder and release, the path sets a run needs (and toll mode's,
// which never take paths.dat's place), one seed for every stream, and the observations entered on
// the document.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/RunFeedback.h"
#include "dtainput/DtaParams.h"
#include "dtainput/SurveillanceData.h"
#include "dtainput/OdDemand.h"
#include "network/Loader.h"
#include "network/Sensor.h"
#include "paths/DestinationPaths.h"
#include "paths/PathTable.h"
#include "platform/AtomicSave.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "session/FiledPositions.h"
#include "session/ObservationTables.h"
#include "session/SensorInputFiles.h"
#include "session/TaskRunner.h"
#include "supply/PacketStore.h"
#include "supply/SupplySimulator.h"
#include "network/Lane.h"
#include "network/Segment.h"
#include "network/TurnProhibitors.h"
#include "tests/session/PositionalCommit.h"
#include "tests/session/SampleSet.h"
#include "tests/support/NetworkBuilding.h"

namespace {

using session_test::SampleSet;
namespace fs = std::filesystem;

std::vector<int> LoaderNodes(const CTrafficNetwork& network) {
  std::vector<int> nodes;
  for (const CLoader& loader : network.Loaders()) nodes.push_back(loader.node->id);
  return nodes;
}

TEST(DtaSet, PreparedFromItsFolderAndReleased) {
  SampleSet s;
  EXPECT_TRUE(s.set.DtaPrepared);
  ASSERT_NE(s.set.GetParams(), nullptr);
  EXPECT_GT(s.demand().GetOdPairCount(), 0u);
  EXPECT_EQ(s.set.EstimationInterval, 15);
  EXPECT_EQ(s.set.RunLength, 7200u);
  EXPECT_EQ(s.set.UpdateInterval, 20);
  EXPECT_EQ(s.set.AdvancesPerUpdate, 2);
  EXPECT_EQ(s.set.UpdateCount, 360);
  EXPECT_EQ(s.set.RunStart.GetSecondsOfDay(), 7 * 3600);
  EXPECT_EQ(s.simulator().Duration, 7200);
  EXPECT_EQ(s.set.GetLastSeed(), session_test::kSampleSeed);
  // The network knows the run's demand store while the set lives, and forgets it with the set.
  EXPECT_NE(s.network.GetOdDemand(), nullptr);
  s.set.ReleaseDtaObjects();
  EXPECT_FALSE(s.set.DtaPrepared);
  EXPECT_EQ(s.set.GetParams(), nullptr);
  EXPECT_EQ(s.set.GetSupplySimulator(), nullptr);
  EXPECT_EQ(s.network.GetOdDemand(), nullptr);
  s.set.ReleaseDtaObjects();  // harmless without a set
}

// The sample has no paths.dat: the full load generates every loader's sets and writes the file;
// a file that lacks a loader's destination (written for other destinations) gets it added.
TEST(DtaSet, PathFilesServeEveryLoader) {
  SampleSet s;
  ASSERT_TRUE(platform::FileExists(s.folder.Path("paths.dat")));
  for (int d : LoaderNodes(s.network)) EXPECT_TRUE(s.paths().HasDestination(d)) << d;

  const std::string whole = s.folder.Read("paths.dat");
  const int dropped = LoaderNodes(s.network).back();
  s.paths().RemoveDestination(dropped);
  {
    platform::AtomicSave save;
    s.paths().WritePathText(save.Open(s.folder.Path("paths.dat")));
    ASSERT_TRUE(save.Commit());
  }
  ASSERT_NE(s.folder.Read("paths.dat"), whole);
  ASSERT_TRUE(s.set.PrepareDtaSystem(false).ok);
  for (int d : LoaderNodes(s.network)) EXPECT_TRUE(s.paths().HasDestination(d)) << d;
  // Generation gives a network the same sets every time: the file is whole again.
  EXPECT_EQ(s.folder.Read("paths.dat"), whole);
}

// Toll mode generates the stations' sets in memory: paths.dat, the runs' file, is neither written
// nor replaced, and the next full run still finds every loader's sets.
TEST(DtaSet, TollModeLeavesThePathFileAlone) {
  SampleSet s({}, false);
  ASSERT_FALSE(platform::FileExists(s.folder.Path("paths.dat")));
  s.set.StationNames = {s.network.FindNode(0)->name, s.network.FindNode(3)->name};
  ASSERT_TRUE(s.set.PrepareDtaSystem(true).ok);
  EXPECT_TRUE(s.set.DtaPrepared);
  EXPECT_TRUE(s.paths().HasDestination(0));
  EXPECT_TRUE(s.paths().HasDestination(3));
  EXPECT_FALSE(s.paths().HasDestination(5));
  EXPECT_FALSE(platform::FileExists(s.folder.Path("paths.dat")));

  ASSERT_TRUE(s.set.PrepareDtaSystem(false).ok);
  const std::string written = s.folder.Read("paths.dat");
  ASSERT_TRUE(s.set.PrepareDtaSystem(true).ok);
  EXPECT_EQ(s.folder.Read("paths.dat"), written);
  for (int d : LoaderNodes(s.network)) EXPECT_TRUE(s.paths().HasDestination(d)) << d;
}

// A cancel while the path sets are generated, or while paths.dat is read, stops the load: no set
// is left, and no paths.dat is written or changed.
TEST(DtaSet, ACancelDuringThePathSetsStopsTheLoad) {
  SampleSet s({}, false);
  CRunFeedback feedback;
  feedback.RequestCancel();
  const session::CRunCheck check = s.set.PrepareDtaSystem(false, &feedback);
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.message, session::kCancelledText);
  EXPECT_FALSE(s.set.DtaPrepared);
  EXPECT_FALSE(s.set.HasDtaObjects());
  EXPECT_FALSE(platform::FileExists(s.folder.Path("paths.dat")));

  ASSERT_TRUE(s.set.PrepareDtaSystem(false).ok);
  const std::string written = s.folder.Read("paths.dat");
  CPathTable table;
  table.SetRunFeedback(&feedback);
  table.ReadPathFile(s.folder.Path("paths.dat"));
  EXPECT_EQ(table.GetDestinations().size(), 1u);  // the read stops after the destination under way
  EXPECT_FALSE(s.set.PrepareDtaSystem(false, &feedback).ok);
  EXPECT_FALSE(s.set.HasDtaObjects());
  EXPECT_EQ(s.folder.Read("paths.dat"), written);
}

// A cancel that comes while one input is read stops the load before the next one: here the
// incident file's report raises it, and the link travel times (which write linktime.dat when it
// is missing) are never read.
TEST(DtaSet, ACancelBetweenTheReadsStopsBeforeTheNext) {
  SampleSet s({{"incident.dat", "{\n\t999\t27600\t29100\t0.50\n}\n"}}, false);
  std::filesystem::remove(s.folder.Path("linktime.dat"));
  CRunFeedback feedback;
  feedback.SetMessageSink([&feedback](const CRunFeedback::Message&) { feedback.RequestCancel(); });
  const session::CRunCheck check = s.set.PrepareDtaSystem(false, &feedback);
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.message, session::kCancelledText);
  EXPECT_FALSE(s.set.HasDtaObjects());
  EXPECT_TRUE(platform::FileExists(s.folder.Path("paths.dat")));  // read before the incidents
  EXPECT_FALSE(platform::FileExists(s.folder.Path("linktime.dat")));
  // Without the cancel the same folder loads whole.
  ASSERT_TRUE(s.set.PrepareDtaSystem(false).ok);
  EXPECT_TRUE(platform::FileExists(s.folder.Path("linktime.dat")));
}

// linktime.dat, the runs' history by default, is written by a load only where there is none, and as
// every file beside the network is written: whole through one commit, so that a write cut short
// leaves no file that a later run would take for the user's history. One there stays as it is.
TEST(DtaSet, TheDefaultLinkTimesAreWrittenWholeOrNotAtAll) {
  const struct {
    const char* name;
    const char* there;  // the file before the load; null: none
    bool failing;       // the write of its temporary fails
  } cases[] = {
      {"none there", nullptr, false},
      {"the user's history there", "# mine\r\n25200 1 60\r\n{\r\n\t0 1 100.00 99.00\r\n}\r\n", false},
      {"the write cut short", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleSet s({}, false);
    const std::string path = s.folder.Path("linktime.dat");
    std::filesystem::remove(path);
    if (c.there != nullptr) s.folder.Write("linktime.dat", c.there);
    // The fault comes at the temporary of linktime.dat, whichever commit of the load writes it.
    const std::string temporary = "." + std::string("linktime.dat") + ".tmp-";
    platform::SetSaveFaultHookForTesting([&](platform::SaveStep step, std::size_t) {
      if (!c.failing || step != platform::SaveStep::TemporaryWritten) return true;
      for (const auto& e : fs::directory_iterator(s.folder.Root()))
        if (e.path().filename().string().rfind(temporary, 0) == 0) return false;
      return true;
    });
    const bool prepared = s.set.PrepareDtaSystem(false).ok;
    platform::SetSaveFaultHookForTesting({});
    ASSERT_TRUE(prepared);
    if (c.there != nullptr) {
      EXPECT_EQ(s.folder.Read("linktime.dat"), c.there);
    } else if (c.failing) {
      EXPECT_FALSE(platform::FileExists(path));
    } else {
      EXPECT_EQ(s.folder.Read("linktime.dat").rfind("# Default link travel times\r\n", 0), 0u);
    }
    for (const auto& e : fs::directory_iterator(s.folder.Root()))
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
}

// One seed repeats a run byte for byte; another seed draws other departures.
// A save keeps paths.dat while its path sets serve the network saved: made for the same links, link
// ends, closed turns (prohibited, or served by no lane) and free-flow times, under the ids the save
// gives (the file names links and destinations by id). Otherwise it goes with the save, which says
// so, naming it and why: the next run generates the sets anew, which takes minutes on a city's
// network. A lane connection matters only where it opens or closes a turn.
TEST(DtaSet, ASaveKeepsThePathSetsWhileTheyServeTheNetworkSaved) {
  struct Case {
    const char* name;
    bool reopened;  // the document opened with the file there, no run since
    std::function<void(SampleSet&)> edit;
    const char* why;  // UTF-8, in what the save says; null: the file stays, nothing said
  };
  const auto deleteSensor = [](SampleSet& s) { s.network.DeleteSensor(s.network.FindSensor(1)); };
  // A turn open to the paths: served by a lane (links 0 -> 3, straight on at node 1).
  const auto prohibitTurn = [](SampleSet& s) {
    CTurnProhibitors turn;
    turn.fromLink = s.network.FindLink(0);
    turn.toLink = s.network.FindLink(3);
    ASSERT_TRUE(turn.fromLink->HasLaneInto(3));
    s.network.AddTurnProhibitor(turn);
  };
  // Links 0 -> 3 lose their lanes: the turn closes. Lane 0 into link 3 alone leaves it open.
  const auto turnWithoutLanes = [](SampleSet& s) { test_net::RemoveTurnLanes(s.network, s.network.FindLink(0), s.network.FindLink(3)); };
  const auto oneLaneLess = [](SampleSet& s) {
    CLane* lane = s.network.FindLink(0)->GetLastSegment()->lanes[0].Get();
    for (const CLaneRef& next : lane->downstreamLanes)
      if (next->GetLink().Get() == s.network.FindLink(3)) {
        s.network.RemoveLaneConnection(lane, next.Get());
        break;
      }
    ASSERT_TRUE(s.network.FindLink(0)->HasLaneInto(3));
  };
  const auto faster = [](SampleSet& s) {
    CSegment* segment = s.network.FindSegment(0);
    segment->trafficAttr.freeFlowSpeed *= 1.5;
    s.network.ElementEdited(ENetworkElementKind::kSegment, *segment);
  };
  const auto rewritten = [](SampleSet& s) {
    test_files::WriteBytes(s.folder.Path("paths.dat"), s.folder.Read("paths.dat") + "# another program's\r\n");
  };
  const Case cases[] = {
      {"nothing changed since the run that wrote it", false, nullptr, nullptr},
      {"nothing changed since the open", true, nullptr, nullptr},
      {"a sensor deleted (the sensors renumbered)", true, deleteSensor, nullptr},
      {"a turn prohibited", true, prohibitTurn, "按原来的节点连接、节点编号和不通行的转向"},
      {"a turn's lanes removed", true, turnWithoutLanes, "按原来的节点连接、节点编号和不通行的转向"},
      {"a lane connection removed, the turn still served", true, oneLaneLess, nullptr},
      {"a segment faster", false, faster, "自由流行驶时间"},
      {"written by another program since", false, rewritten, "不知道其中的路径集是为哪个路网生成的"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In a folder named in Chinese: what the save says names it as the user sees it.
    SampleSet s({}, false, "session-样例");
    const std::string paths = s.folder.Path("paths.dat");
    // A run of an earlier session wrote the file, or one of this session after the open does.
    if (c.reopened) {
      ASSERT_TRUE(s.set.PrepareDtaSystem(false).ok);
    }
    s.set.Files.NoteRead(s.networkPath, s.network, session::CProjectFiles::StampFilesBeside(s.networkPath));
    if (!c.reopened) {
      ASSERT_TRUE(s.set.PrepareDtaSystem(false).ok);
    }
    ASSERT_TRUE(platform::FileExists(paths));
    if (c.edit) c.edit(s);
    const std::string before = s.folder.Read("paths.dat");
    session::CNetworkSaveRequest request;
    request.path = request.documentPath = request.networkPath = s.networkPath;
    request.title = "sample.dat";
    request.beginChange = [] { return true; };
    const session::CNetworkSaveOutcome outcome = s.set.Files.SaveNetwork(request, s.network, s.set.Observations);
    ASSERT_TRUE(outcome.saved) << platform::GbkToUtf8(outcome.message);
    const std::string told = platform::GbkToUtf8(outcome.message);
    if (c.why == nullptr) {
      EXPECT_EQ(s.folder.Read("paths.dat"), before);
      EXPECT_EQ(told.find("paths.dat"), std::string::npos) << told;
      // Kept as the network saved has it: the next run takes it as it is, and a second save too.
      s.set.ReleaseDtaObjects();
      ASSERT_TRUE(s.set.PrepareDtaSystem(false).ok);
      EXPECT_TRUE(s.set.GetFilesWrittenByLoad().empty());
      EXPECT_TRUE(s.set.Files.SaveNetwork(request, s.network, s.set.Observations).saved);
      EXPECT_EQ(s.folder.Read("paths.dat"), before);
    } else {
      EXPECT_FALSE(platform::FileExists(paths));
      EXPECT_TRUE(outcome.information) << told;
      EXPECT_NE(told.find(paths + ": 已删除"), std::string::npos) << told;
      EXPECT_NE(told.find(c.why), std::string::npos) << told;
    }
  }
}

// A run after edits not saved that open or close turns (lane connections drawn or removed) does
// not take the paths.dat made for the network before them: its paths would take the turn closed,
// or miss the one opened and leave trips without a path though their way is open again. The sets
// are generated anew and written in its place, and the run says so. Other edits leave it as it is.
TEST(DtaSet, ARunAfterEditsThatOpenOrCloseTurnsGeneratesThePathsAnew) {
  const auto withoutLanes = [](SampleSet& s) { test_net::RemoveTurnLanes(s.network, s.network.FindLink(2), s.network.FindLink(9)); };
  const auto drawnAgain = [](SampleSet& s) {
    CTurnProhibitors turn;
    turn.fromLink = s.network.FindLink(2);
    turn.toLink = s.network.FindLink(9);
    s.network.SetTurnLaneConnections(turn, false);
  };
  const auto sensorDeleted = [](SampleSet& s) { s.network.DeleteSensor(s.network.FindSensor(1)); };
  struct Case {
    const char* name;
    std::vector<std::function<void(SampleSet&)>> edits;  // each followed by a preparation
    bool anew;     // the last preparation generated the sets anew
    bool through;  // the sets then take the turn from link 2 into link 9
  };
  const Case cases[] = {
      {"a turn's lanes removed", {withoutLanes}, true, false},
      {"and drawn again", {withoutLanes, drawnAgain}, true, true},
      {"a sensor deleted", {sensorDeleted}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleSet s({}, false);
    s.set.Files.NoteRead(s.networkPath, s.network, session::CProjectFiles::StampFilesBeside(s.networkPath));
    ASSERT_TRUE(s.set.PrepareDtaSystem(false).ok);  // writes paths.dat for the network as read
    std::string before = s.folder.Read("paths.dat");
    std::vector<CRunFeedback::Message> log;
    for (const auto& edit : c.edits) {
      edit(s);
      before = s.folder.Read("paths.dat");
      s.set.ReleaseDtaObjects();
      CRunFeedback feedback;
      ASSERT_TRUE(s.set.PrepareDtaSystem(false, &feedback).ok);
      log = feedback.TakeMessages();
    }
    const auto anew = std::count_if(log.begin(), log.end(), [](const CRunFeedback::Message& m) {
      return platform::GbkToUtf8(m.text).find("其中的路径集是为编辑之前的路网") != std::string::npos;
    });
    EXPECT_EQ(anew, c.anew ? 1 : 0);
    EXPECT_EQ(s.folder.Read("paths.dat") != before, c.anew);
    EXPECT_FALSE(platform::FileExists(s.folder.Path("paths.dat.bak")));
    bool through = false;
    for (int d : s.paths().GetDestinations()) {
      const CDestinationPaths& sets = *s.paths().FindDestination(d);
      for (int k = 0; k < sets.GetSetSize(2); ++k) through = through || sets.FindPair(2, k)->nextLink == 9;
    }
    EXPECT_EQ(through, c.through);
  }
}

// A vehicle leaves a segment for the next link only from a lane that reaches it: a turn no lane
// connection serves is on no path, as a prohibited one. The load names those its vehicles would
// take, and the trips of its demand left without a path by them (which never depart), with what to
// do; nothing is left to stand at a segment's end. The sample has a lane for every turn but its
// U-turns, and for the U-turn at node 6 that its traffic from node 7 to node 11 takes (the left turn
// from link 12 into link 2 is prohibited): its load says nothing. Without the left turn from link 4
// into link 13 the trips keep their paths (to node 7 by the U-turn, longer); without the left turn
// from link 2 into link 9 or the U-turn, trips lose their only way; without any lane connection
// (a network drawn from nothing) every trip does.
TEST(DtaSet, TurnsWithoutLaneConnectionsAreToldAtTheLoad) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> without;  // links whose turn loses its lanes; {-1, -1}: every one
    std::vector<const char*> turns;            // UTF-8, among the turns the note names
    std::vector<const char*> trips;            // and among the trips; both empty: no note
  };
  const Case cases[] = {
      {"as read", {}, {}, {}},
      {"no left turn from 4 into 13", {{4, 13}}, {"节点 2 处从节段 4 到节段 13"}, {}},
      {"no left turn from 2 into 9", {{2, 9}}, {"节点 1 处从节段 2 到节段 9"}, {"1 -> 2 (节点 3 到节点 5)"}},
      {"no U-turn at node 6", {{11, 10}}, {"节点 6 处从节段 11 到节段 10"}, {"2 -> 1 (节点 7 到节点 11)"}},
      {"without lane connections", {{-1, -1}}, {"节点 1 处从节段 0 到节段 3", "节点 1 处从节段 2 到节段 9"},
       {"0 -> 1 (节点 0 到节点 3)", "1 -> 2 (节点 3 到节点 5)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleSet s({}, false);
    for (const auto& [from, to] : c.without) {
      if (from >= 0) {
        test_net::RemoveTurnLanes(s.network, s.network.FindLink(from), s.network.FindLink(to));
        continue;
      }
      for (const CLane& lane : s.network.Lanes()) {
        const std::vector<CLaneRef> down = lane.downstreamLanes;
        for (const CLaneRef& next : down) s.network.RemoveLaneConnection(s.network.FindLane(lane.id), next.Get());
      }
    }
    CRunFeedback feedback;
    ASSERT_TRUE(s.set.PrepareDtaSystem(false, &feedback).ok);
    const std::vector<std::string>& notes = s.set.GetLoadNotes();
    const std::vector<CRunFeedback::Message> log = feedback.TakeMessages();
    const bool told = !c.turns.empty() || !c.trips.empty();
    const auto lanes = [](const std::string& gbk) { return platform::GbkToUtf8(gbk).find("没有车道连接") != std::string::npos; };
    ASSERT_EQ(std::count_if(notes.begin(), notes.end(), lanes), told ? 1 : 0);
    const auto advised = std::find_if(log.begin(), log.end(), [&](const CRunFeedback::Message& m) {
      const std::string text = platform::GbkToUtf8(m.text);
      return lanes(m.text) && text.find("添加车道连接线") != std::string::npos && text.find("网络校正") != std::string::npos &&
             text.find("添加转弯禁止") != std::string::npos;
    });
    EXPECT_EQ(advised != log.end(), told);
    if (!told) continue;
    const std::string note = platform::GbkToUtf8(*std::find_if(notes.begin(), notes.end(), lanes));
    EXPECT_EQ(note.rfind("没有车道连接的转向不通行, 路径不经过: ", 0), 0u) << note;
    // Paths take none of them: no vehicle stands before one.
    EXPECT_EQ(note.find("停在节段末端"), std::string::npos) << note;
    for (const char* turn : c.turns) EXPECT_NE(note.find(turn), std::string::npos) << turn << "\n" << note;
    EXPECT_EQ(note.find("因此没有路径的OD对: ") != std::string::npos, !c.trips.empty()) << note;
    for (const char* trip : c.trips) EXPECT_NE(note.find(trip), std::string::npos) << trip << "\n" << note;
  }
}

// Each kind of run that routes vehicles (the simulation output, the estimation and prediction,
// the SPSA calibration) on the sample without the westbound left turn at node 1 (links 2 -> 9):
// no path the run chooses from takes the turn, no vehicle's path takes it and none stands before
// it; node 3 has no way to node 5 then, so the trips from zone 1 to zone 2 leave node 3 for node 7
// (the other node of zone 2) and no vehicle waits at its loader without a path. The run's line
// names the turn and the pair of nodes. The packets are looked at whenever the run tells its stage
// (each window) and at its end (the SPSA's evaluations keep theirs in sets of their own).
TEST(DtaSet, NoRunRoutesAVehicleOntoATurnNoLaneServes) {
  const struct {
    const char* name;
    int task;
    bool packets;  // the set's store shows the run's packets
  } runs[] = {
      {"simulation output", session::kTaskSimulationOutput, true},
      {"estimation and prediction", session::kTaskEstimationPrediction, true},
      {"SPSA calibration", session::kTaskSpsaCalibration, false},
  };
  std::string params = test_files::ReadBytes(session_test::SampleFolder() / "dtaParam.dat");
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"StopSimulation = 09:00:00", "StopSimulation = 07:30:00"},
                                 {"MaxSPSAIter = 100", "MaxSPSAIter = 2"}})
    params.replace(params.find(from), from.size(), to);
  constexpr int kFrom = 2;
  constexpr int kTo = 9;
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    SampleSet s({{"dtaParam.dat", params}}, false);
    test_net::RemoveTurnLanes(s.network, s.network.FindLink(kFrom), s.network.FindLink(kTo));
    std::size_t routed = 0;
    std::size_t stranded = 0;   // packets left at their loader without a path
    std::size_t givenAWay = 0;  // trips from node 3 to node 5 given a first link
    std::size_t onTheTurn = 0;
    std::vector<int> path;
    const auto look = [&] {
      if (s.set.GetPacketStore() == nullptr || s.set.GetPathTable() == nullptr) return;
      for (const CPacket& p : s.store().Packets()) {
        if (p.CurrentLink == kFrom && p.NextLink == kTo) ++onTheTurn;
        if (p.OriginNode == 3 && p.DestinationNode == 5 && p.FirstLink >= 0) ++givenAWay;
        if (p.FirstLink < 0) {
          ++stranded;
          continue;
        }
        ++routed;
        s.paths().ExpandPath(p.FirstLink, p.DestinationNode, p.FirstPath - 1, path);
        for (std::size_t i = 1; i < path.size(); ++i) onTheTurn += path[i - 1] == kFrom && path[i] == kTo ? 1 : 0;
      }
    };
    CRunFeedback feedback;
    feedback.SetStageHook([&](const std::string&) { look(); });
    const session::CTaskResult result = session::RunTask(run.task, s.set, feedback);
    ASSERT_TRUE(result.Completed()) << result.message;
    look();
    const std::string line = platform::GbkToUtf8(result.details);
    EXPECT_NE(line.find("没有车道连接的转向不通行, 路径不经过: 节点 1 处从节段 2 到节段 9"), std::string::npos) << line;
    EXPECT_NE(line.find("1 -> 2 (节点 3 到节点 5)"), std::string::npos) << line;
    EXPECT_EQ(line.find("停在节段末端"), std::string::npos) << line;
    EXPECT_EQ(routed > 0, run.packets);
    EXPECT_EQ(stranded, 0u);
    EXPECT_EQ(givenAWay, 0u);
    EXPECT_EQ(onTheTurn, 0u);
    // The paths every run chooses from, its copies' too (they read the paths.dat it wrote).
    const CPathTable& table = s.paths();
    ASSERT_FALSE(table.GetDestinations().empty());
    for (int d : table.GetDestinations()) {
      const CDestinationPaths& sets = *table.FindDestination(d);
      for (int k = 0; k < sets.GetSetSize(kFrom); ++k) EXPECT_NE(sets.FindPair(kFrom, k)->nextLink, kTo) << d;
    }
  }
}

TEST(DtaSet, OneSeedRepeatsARun) {
  const auto run = [](std::uint32_t seed) {
    SampleSet s({}, false);
    s.set.SetSeed(seed);
    CRunFeedback feedback;
    EXPECT_TRUE(session::RunTask(session::kTaskSimulationOutput, s.set, feedback).Completed());
    EXPECT_EQ(s.set.GetLastSeed(), seed);
    return s.ReadOutput("loadedOD.dat") + s.ReadOutput("flow.dat") + s.ReadOutput("speed.dat");
  };
  const std::string first = run(7);
  EXPECT_EQ(run(7), first);
  EXPECT_NE(run(8), first);
}

// ---- the observations entered on the document --------------------------------------------------

// Equal, NaN (no value) included.
bool SameSeries(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
  return true;
}

// The value at `position` of each period's block as the surveillance data read it.
std::vector<double> FileSeries(const CObservationMap& map, const std::vector<CTimeInterval>& periods,
                               std::size_t position) {
  std::vector<double> series;
  for (const CTimeInterval& period : periods) {
    double value = std::nan("");
    for (const auto& [key, values] : map)
      if (key.GetStart().GetSecondsOfDay() == period.GetStart().GetSecondsOfDay() && position < values.size())
        value = values[position];
    series.push_back(value);
  }
  return series;
}

// A sensor's series holds one value per OD interval of the run: the typed one where the user
// typed one, else the file's at the sensor's position (none past a block's values or without a
// position). A value taken back is typed only where it differs from what was shown, and the
// file's value again undoes it.
TEST(ObservationTables, SeriesShowTheFilesUnderTheTypedValues) {
  SampleSet s;
  CObservationTables& t = s.set.Observations;
  std::vector<CTimeInterval> periods;
  ASSERT_TRUE(CObservationTables::GetObservationPeriods(s.set, periods));
  ASSERT_EQ(periods.size(), 8u);
  EXPECT_EQ(periods.front(), s.OdInterval(0));
  EXPECT_EQ(periods.back(), s.OdInterval(7));
  const std::vector<double> fileFlows = FileSeries(s.surveillance().SensorFlows(), periods, 1);
  const std::vector<double> fileSpeeds = FileSeries(s.surveillance().Speeds(), periods, 1);
  ASSERT_FALSE(std::isnan(fileFlows[2]));

  std::vector<double> flows, speeds;
  t.GetSensorObservations(s.set, 1, 1, 1, flows, speeds);
  EXPECT_TRUE(SameSeries(flows, fileFlows));
  EXPECT_TRUE(SameSeries(speeds, fileSpeeds));
  t.GetSensorObservations(s.set, 7, -1, 99, flows, speeds);
  EXPECT_TRUE(SameSeries(flows, std::vector<double>(8, std::nan(""))));
  EXPECT_TRUE(SameSeries(speeds, std::vector<double>(8, std::nan(""))));

  // A value no file holds as it is takes nothing of either series: a fraction of a vehicle (the
  // files and the runs' reader keep flows whole, so 12.5 would be saved as 12), a negative speed.
  for (const auto& [flow, speed] : {std::pair{12.5, fileSpeeds[0]}, std::pair{500.0, -3.0}}) {
    std::vector<double> refusedFlows = fileFlows;
    std::vector<double> refusedSpeeds = fileSpeeds;
    refusedFlows[2] = flow;
    refusedSpeeds[0] = speed;
    EXPECT_FALSE(t.SetSensorObservations(s.set, 1, 1, 1, refusedFlows, refusedSpeeds)) << flow << " " << speed;
    EXPECT_FALSE(t.HasEnteredValues()) << flow << " " << speed;
  }

  std::vector<double> typedFlows = fileFlows;
  typedFlows[2] = 500.0;
  typedFlows[5] = std::nan("");  // nothing there
  std::vector<double> typedSpeeds = fileSpeeds;
  typedSpeeds[0] = 12.5;
  EXPECT_TRUE(t.SetSensorObservations(s.set, 1, 1, 1, typedFlows, typedSpeeds));
  EXPECT_EQ(t.EnteredSensorFlows, (CObservationTables::Entries{{periods[2], {{1, 500.0}}}}));
  EXPECT_EQ(t.EnteredSpeeds, (CObservationTables::Entries{{periods[0], {{1, 12.5}}}}));
  t.GetSensorObservations(s.set, 1, 1, 1, flows, speeds);
  std::vector<double> shown = fileFlows;
  shown[2] = 500.0;
  EXPECT_TRUE(SameSeries(flows, shown));
  EXPECT_EQ(speeds[0], 12.5);

  // A new preparation of the set keeps them; the file's value again makes them go.
  ASSERT_TRUE(s.set.PrepareDtaSystem(false).ok);
  t.GetSensorObservations(s.set, 1, 1, 1, flows, speeds);
  EXPECT_EQ(flows[2], 500.0);
  t.SetSensorObservations(s.set, 1, 1, 1, fileFlows, fileSpeeds);
  EXPECT_FALSE(t.HasEnteredValues());

  // Without run parameters the document prepares the set first.
  s.set.ReleaseDtaObjects();
  EXPECT_FALSE(CObservationTables::GetObservationPeriods(s.set, periods));
  EXPECT_TRUE(periods.empty());
}

// After a save's renumbering each typed value moves to its sensor's new id; a deleted sensor's go.
TEST(ObservationTables, TypedValuesFollowTheirSensors) {
  SampleSet s;
  CObservationTables& t = s.set.Observations;
  const CTimeInterval first = s.OdInterval(0);
  const CTimeInterval second = s.OdInterval(1);
  t.EnteredSensorFlows[first] = {{0, 10.0}, {1, 11.0}, {3, 13.0}};
  t.EnteredSpeeds[second] = {{1, 5.5}};

  s.network.DeleteSensor(s.network.FindSensor(1));
  s.network.RenumberElementIds();
  t.RenumberObservationData(s.network);
  EXPECT_EQ(t.EnteredSensorFlows, (CObservationTables::Entries{{first, {{0, 10.0}, {2, 13.0}}}}));
  EXPECT_TRUE(t.EnteredSpeeds.empty());
}

// A save of the network as it is: the plan of its positional files, the files written, then what
// the save settles.
bool SaveInPlace(SampleSet& s, session::CFiledPositions& filed, CObservationTables& t) {
  const session::CPositionalSave save = session::PlanPositionalSave(s.params(), s.network, filed, t);
  if (!save.cannotFollow.empty() || !save.typedKept.empty()) return false;
  if (!session_test::CommitPositional(save).ok) return false;
  return session::FinishPositionalSave(save, s.network, filed, t).empty();
}

// A save writes the typed values into the observation files, which the next preparation reads
// back; they are no longer typed.
TEST(ObservationTables, SavedAndReadBack) {
  SampleSet s;
  CObservationTables& t = s.set.Observations;
  const std::vector<double> flows{11, 12, 13, 14, 15, 16, 17, 18};
  const std::vector<double> speeds{21, 22, 23, 24, 25, 26, 27, 28.125};
  t.SetSensorObservations(s.set, 0, 0, 0, flows, speeds);
  session::CFiledPositions filed;
  filed.NoteRead(s.network);
  EXPECT_TRUE(SaveInPlace(s, filed, t));
  EXPECT_FALSE(t.HasEnteredValues());
  ASSERT_TRUE(s.set.PrepareDtaSystem(false).ok);
  std::vector<double> gotFlows, gotSpeeds;
  t.GetSensorObservations(s.set, 0, 0, 0, gotFlows, gotSpeeds);
  EXPECT_EQ(gotFlows, flows);
  EXPECT_EQ(gotSpeeds, speeds);
}

// After a save that wrote typed values, the set shows the observation files as a read of them
// now gives them, which is what 检测数据录入 shows for every sensor: the values written as the
// reader converts their texts (a flow's whole count), also after a block's last value and in a
// block the file lacked. A file the save did not change is not read again (a value the set holds
// of none stays), and every file is read again when one was changed meanwhile by another program.
TEST(ObservationTables, ASaveLeavesTheObservationsAsAReadOfTheFilesWould) {
  // 07:15 holds three sensors' flows, 07:30 none.
  const std::string flows =
      "25200\r\n{\r\n\t0\t1\t60\r\n\t1\t1\t225\r\n\t2\t1\t71\r\n\t3\t1\t179\r\n\t4\t1\t181\r\n}\r\n"
      "26100\r\n{\r\n\t0\t1\t85\r\n\t1\t1\t301\r\n\t2\t1\t92\r\n}\r\n"
      "27900\r\n{\r\n\t0\t1\t98\r\n\t1\t1\t304\r\n\t2\t1\t106\r\n\t3\t1\t283\r\n\t4\t1\t250\r\n}\r\n";
  struct Typed {
    std::size_t period;
    int sensor;
    double value;
  };
  struct Case {
    const char* name;
    std::vector<Typed> flows;
    std::vector<Typed> speeds;
    bool flowsStayTyped = false;        // flow.dat cannot take them
    bool speedsChangedOutside = false;  // another program rewrote speed.dat after the set read it
  };
  const Case cases[] = {
      {"a fraction of a flow, and a speed", {{0, 2, 12.7}, {3, 2, 500.0}}, {{1, 4, 7.25}}},
      {"after a short block's last value, and in a block the file lacks", {{1, 3, 42.0}, {2, 0, 17.0}, {2, 1, 18.9}}, {}},
      {"a flow past a short block's end stays typed, the speed goes in", {{1, 4, 99.0}}, {{0, 0, 3.5}}, true},
      {"speed.dat changed by another program meanwhile", {{0, 1, 1.0}}, {}, false, true},
  };
  for (const Case& c : cases) {
    SampleSet s({{"flow.dat", flows}});
    CObservationTables& t = s.set.Observations;
    std::vector<CTimeInterval> periods;
    ASSERT_TRUE(CObservationTables::GetObservationPeriods(s.set, periods));
    for (const Typed& v : c.flows) t.EnteredSensorFlows[periods.at(v.period)][v.sensor] = v.value;
    for (const Typed& v : c.speeds) t.EnteredSpeeds[periods.at(v.period)][v.sensor] = v.value;
    // A value no file holds: it stays only while the set reads no file again.
    const CTimeInterval unheld(1, 1);
    s.surveillance().LaneGroupFlows()[unheld] = {-1.0};
    if (c.speedsChangedOutside) {
      std::string speeds = s.folder.Read("speed.dat");
      speeds.replace(speeds.find("29.75"), 5, "31.5");
      s.folder.Write("speed.dat", speeds);
    }

    session::CFiledPositions filed;
    filed.NoteRead(s.network);
    const CObservationTables::BeforeSave before = t.NoteBeforeSave(s.set, filed);
    const session::CPositionalSave save = session::PlanPositionalSave(s.params(), s.network, filed, t);
    ASSERT_TRUE(save.cannotFollow.empty()) << c.name;
    ASSERT_TRUE(session_test::CommitPositional(save).ok);
    EXPECT_EQ(session::FinishPositionalSave(save, s.network, filed, t).size(), c.flowsStayTyped ? 1u : 0u) << c.name;
    EXPECT_EQ(t.EnteredSensorFlows.empty(), !c.flowsStayTyped) << c.name;
    t.FollowSave(s.set, before, s.networkPath);
    EXPECT_EQ(s.surveillance().LaneGroupFlows().count(unheld), c.speedsChangedOutside ? 0u : 1u) << c.name;

    CSurveillanceData fresh;
    fresh.SetFilePaths(s.folder.Path("flow.dat"), s.folder.Path("est_lg_flow.dat"), s.folder.Path("speed.dat"),
                       s.folder.Path("incident.dat"));
    fresh.ReadAll();
    EXPECT_EQ(s.surveillance().SensorFlows(), fresh.SensorFlows()) << c.name;
    EXPECT_EQ(s.surveillance().Speeds(), fresh.Speeds()) << c.name;
    // What 检测数据录入 shows of every sensor, and after the set read every file again.
    const auto shown = [&] {
      std::vector<std::vector<double>> series;
      for (int k = 0; k < s.network.GetSensorCount(); ++k) {
        std::vector<double> f, v;
        t.GetSensorObservations(s.set, k, k, k, f, v);
        series.push_back(f);
        series.push_back(v);
      }
      return series;
    };
    const std::vector<std::vector<double>> afterSave = shown();
    t.BuildObservationTables(s.set);
    const std::vector<std::vector<double>> afterRead = shown();
    ASSERT_EQ(afterSave.size(), afterRead.size());
    for (std::size_t i = 0; i < afterSave.size(); ++i) EXPECT_TRUE(SameSeries(afterSave[i], afterRead[i])) << c.name << " " << i;
  }
}

// Two blocks for one time in flow.dat: the document's series (what 检测数据录入 shows), a run's
// window read and a typed value all take the first, the one a run reads; the load names the
// repeated block with its file, line and time.
TEST(ObservationTables, TheFirstBlockOfATimeIsTheOneEveryoneReads) {
  std::string flows = test_files::ReadBytes(session_test::SampleFolder() / "flow.dat");
  const int repeatLine = static_cast<int>(std::count(flows.begin(), flows.end(), '\n')) + 1;
  flows += "25200\r\n{\r\n\t0\t1\t999\r\n\t1\t1\t998\r\n}\r\n";
  SampleSet s({{"flow.dat", flows}}, false);
  CRunFeedback feedback;
  ASSERT_TRUE(s.set.PrepareDtaSystem(false, &feedback).ok);
  const std::string flowPath = s.folder.Path("flow.dat");
  const std::string named = flowPath + platform::Utf8ToGbk(" 第 ") + std::to_string(repeatLine) +
                            platform::Utf8ToGbk(" 行: 1 个数据块与前面的数据块时间相同 (25200 秒 (07:00:00)");
  bool told = false;
  for (const CRunFeedback::Message& m : feedback.TakeMessages()) told = told || m.text.rfind(named, 0) == 0;
  EXPECT_TRUE(told);

  CObservationTables& t = s.set.Observations;
  std::vector<double> shown, speeds;
  t.GetSensorObservations(s.set, 1, 1, 1, shown, speeds);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0], 225.0);  // the first 07:00 block's, not 998
  const CTimeInterval window = s.OdInterval(0);
  const auto runReads = [&] {
    s.surveillance().ReadSensorFlows(window.GetStartSeconds(), window.GetEndSeconds(), false);
    std::unique_ptr<CValueIterator> measured = s.surveillance().GetMeasuredFlows(window);
    std::vector<double> values;
    if (measured)
      for (measured->First(); !measured->IsDone(); measured->Next()) values.push_back(*measured->CurrentItem());
    return values.size() > 1 ? values[1] : std::nan("");
  };
  EXPECT_EQ(runReads(), shown[0]);

  // A value typed for 07:00 goes into the block the runs read, and the document shows it there.
  std::vector<double> typed = shown;
  typed[0] = 555.0;
  t.SetSensorObservations(s.set, 1, 1, 1, typed, speeds);
  session::CFiledPositions filed;
  filed.NoteRead(s.network);
  EXPECT_TRUE(SaveInPlace(s, filed, t));
  ASSERT_TRUE(s.set.PrepareDtaSystem(false).ok);
  t.GetSensorObservations(s.set, 1, 1, 1, shown, speeds);
  EXPECT_EQ(shown[0], 555.0);
  EXPECT_EQ(runReads(), 555.0);
  const std::string saved = test_files::ReadBytes(flowPath);
  EXPECT_NE(saved.find("\t1\t1\t998\r\n"), std::string::npos);  // the later block as it was
}

// A run that takes values typed in 检测数据录入 and not saved says which in its log and its line
// (result.details): how many flows and speeds, of which sensors, in place of which files, which
// stay as they are. One that takes none (nothing typed, or typed for a period outside the run)
// says nothing of them. Each row is the RLS calibration over 07:00-07:30.
TEST(ObservationTables, ARunSaysWhichTypedValuesItTook) {
  struct Typed {
    bool speed;
    int period;  // OD interval of the sample's run from 07:00
    int sensor;
  };
  const struct {
    const char* name;
    std::vector<Typed> typed;
    const char* note;  // UTF-8; empty: none
  } rows[] = {
      {"nothing typed", {}, ""},
      {"a flow", {{false, 1, 3}}, "使用了“检测数据录入”中输入、尚未保存的 1 个流量 (检测器 3), 代替 flow.dat 中的数值 (文件没有改变, 保存后才写入)"},
      {"flows and a speed", {{false, 0, 3}, {false, 1, 0}, {true, 0, 4}},
       "使用了“检测数据录入”中输入、尚未保存的 2 个流量和 1 个速度 (检测器 0, 3, 4), 代替 flow.dat 和 speed.dat 中的数值 "
       "(文件没有改变, 保存后才写入)"},
      {"after the run's end", {{false, 4, 3}}, ""},
  };
  std::string params = test_files::ReadBytes(session_test::SampleFolder() / "dtaParam.dat");
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"StopSimulation = 09:00:00", "StopSimulation = 07:30:00"},
                                 {"MaxEstIter = 2", "MaxEstIter = 1"}})
    params.replace(params.find(from), from.size(), to);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SampleSet s({{"dtaParam.dat", params}});
    for (const Typed& t : row.typed)
      (t.speed ? s.set.Observations.EnteredSpeeds : s.set.Observations.EnteredSensorFlows)[s.OdInterval(t.period)][t.sensor] = 77;
    CRunFeedback feedback;
    const session::CTaskResult result = session::RunTask(session::kTaskRlsCalibration, s.set, feedback);
    ASSERT_TRUE(result.Completed()) << result.message;
    const std::string note = platform::Utf8ToGbk(row.note);
    const auto said = [&](const CRunFeedback::Message& m) { return m.text.find(platform::Utf8ToGbk("尚未保存")) != std::string::npos; };
    const std::vector<CRunFeedback::Message> log = feedback.TakeMessages();
    if (note.empty()) {
      EXPECT_EQ(result.details.find(platform::Utf8ToGbk("尚未保存")), std::string::npos) << platform::GbkToUtf8(result.details);
      EXPECT_EQ(std::count_if(log.begin(), log.end(), said), 0);
      continue;
    }
    // After the calibration's objective and what became of its trips.
    const std::string& details = result.details;
    EXPECT_EQ(details.rfind(platform::Utf8ToGbk("最终目标函数值"), 0), 0u) << platform::GbkToUtf8(details);
    ASSERT_GE(details.size(), note.size() + 2);
    EXPECT_EQ(details.substr(details.size() - note.size() - 2), "; " + note) << platform::GbkToUtf8(details);
    ASSERT_EQ(std::count_if(log.begin(), log.end(), said), 1);
    EXPECT_EQ(std::find_if(log.begin(), log.end(), said)->text, platform::Utf8ToGbk("本次运行") + note);
    EXPECT_EQ(test_files::ReadBytes(s.folder.Root() / "flow.dat"), test_files::ReadBytes(session_test::SampleFolder() / "flow.dat"));
  }
}

// A typed value that is not finite is never written as such: the readers would stop at "inf" and
// lose every value after it.
TEST(ObservationTables, NothingNonFiniteIsWritten) {
  SampleSet s;
  CObservationTables& t = s.set.Observations;
  t.EnteredSensorFlows[s.OdInterval(0)] = {{0, std::numeric_limits<double>::infinity()}};
  t.EnteredSpeeds[s.OdInterval(1)] = {{1, -std::numeric_limits<double>::infinity()}};
  session::CFiledPositions filed;
  filed.NoteRead(s.network);
  EXPECT_TRUE(SaveInPlace(s, filed, t));
  for (const char* name : {"flow.dat", "speed.dat"}) {
    const std::string text = test_files::ReadBytes(s.folder.Path(name));
    EXPECT_EQ(text.find("inf"), std::string::npos) << name;
    EXPECT_EQ(text.find("nan"), std::string::npos) << name;
  }
  ASSERT_TRUE(s.set.PrepareDtaSystem(false).ok);
  std::vector<double> flows, speeds;
  t.GetSensorObservations(s.set, 4, 4, 4, flows, speeds);
  EXPECT_FALSE(std::isnan(flows.back()));  // the last block is still read
}

}  // namespace
