// Every run of the menus where the system gives N threads at a time and refuses the others (the
// user's RLIMIT_NPROC reached): with the task's worker given, the run completes as with every
// thread (the loops, the SPSA copies and evaluations, the animation's steps and the demand sheet's
// read going on with the threads there are); with none given, it ends as a failure that says why
// and changes nothing. The program never ends on a refusal (a thread library's refused worker
// ended it in the middle of a run). Each N in a child process, which starts every thread afresh.

#include <QDialog>
#include <QRegularExpression>
#include <QtTest>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "dialogs/DemandSheet.h"
#include "dialogs/DlgDemand.h"
#include "dialogs/GridCtrl.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "supply/SimulationPicture.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/TaskTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SystemThreadLimit.h"

using task_test::ScratchSample;

namespace {

// Answers every message box with OK (a refused run's failure comes as one), the other questions as
// scripted.
class AnsweringDialogs : public platform::ScriptedUserDialogs {
 public:
  int MessageBox(std::string_view, std::string_view, unsigned) override { return kIdOk; }
};

// A line as it reads whatever the folder and however long the run took.
std::string Normalised(std::string line, const ScratchSample& sample) {
  const std::string root = sample.folder.Root().string();
  for (std::size_t at = line.find(root); at != std::string::npos; at = line.find(root)) line.replace(at, root.size(), "<folder>");
  return QString::fromStdString(line).replace(QRegularExpression(QStringLiteral("用时 \\d+\\.\\d 秒")), QStringLiteral("用时 ? 秒")).toStdString();
}

struct Command {
  int id;
  std::function<void(const ScratchSample&, CZKTDoc&, AnsweringDialogs&)> setup;
};

// Each run of the menus on a fresh copy of the sample, one line each: the line the run ended with
// (the demand sheet: the first cell it showed; the animation: then the vehicles of its 30th picture),
// and whether the network file and the document stayed as they were.
std::vector<std::string> RunEveryCommand() {
  const auto none = [](const ScratchSample&, CZKTDoc&, AnsweringDialogs&) {};
  const Command commands[] = {
      {cmd::kRunEstimationPrediction, none},
      {cmd::kRunEstimationPredictionOnline, none},
      {cmd::kCalibrateRls, none},
      {cmd::kCalibrateSpsa, none},
      {cmd::kOutputSimulationData, none},
      {cmd::kOutputMatlabData, none},
      {cmd::kAreaSignalOptimization,
       [](const ScratchSample&, CZKTDoc&, AnsweringDialogs& d) { d.ReplySignalOptimisation({true, 0, 0.1, 0, 0}); }},
      {cmd::kAnimateHistoricalOd, none},
      {cmd::kWebsterTiming,
       [](const ScratchSample&, CZKTDoc&, AnsweringDialogs& d) { d.ReplyPlanStartTime({true, CSimTime(7, 10, 0).value}); }},
      {cmd::kTollStationOd,
       [](const ScratchSample& s, CZKTDoc& doc, AnsweringDialogs& d) { task_test::ChooseTheTollMorning(s, doc, d); }},
      {cmd::kDemandData, none},
  };
  std::vector<std::string> lines;
  for (const Command& c : commands) {
    ScratchSample sample;
    task_test::ShortenTheRuns(sample);
    const std::string network = test_files::ReadBytes(sample.File("sample.dat"));
    auto frame = task_test::OpenSample(sample);
    CZKTDoc& doc = frame->Document();
    AnsweringDialogs dialogs;
    platform::ScopedUserDialogs installed(dialogs);
    c.setup(sample, doc, dialogs);
    std::string shown;
    doc.RunModal = [&shown](QDialog& d) {
      auto* sheet = qobject_cast<CDemandSheet*>(&d);
      if (sheet == nullptr) qFatal("not the demand sheet");
      sheet->SetActivePage(0);
      shown = sheet->TotalPage().Grid().GetItemText(1, 2).toStdString();
      sheet->reject();
      return sheet->result();
    };
    task_test::WhenProgressEnds(doc);
    frame->Action(c.id)->trigger();
    std::string line = c.id == cmd::kDemandData ? "demand sheet: " + shown : doc.LastTaskLine();
    if (c.id == cmd::kAnimateHistoricalOd && doc.LastTaskResult().Completed()) {
      // 启动: thirty pictures, however the steps are made (on the animation's thread or, where
      // the system gives none, on this one as each picture is taken).
      frame->Action(cmd::kStart)->trigger();
      for (int tick = 0; tick < 30; ++tick) {
        if (!doc.WaitForAnimationPicture()) qFatal("the animation ended early");
        frame->View().OnTimer();
      }
      line += "; picture " + std::to_string(doc.AnimationPicture()->vehicleCount) + " vehicles at " +
              std::to_string(doc.AnimationPicture()->currentTime);
      frame->Action(cmd::kPause)->trigger();
    }
    const bool unchanged = test_files::ReadBytes(sample.File("sample.dat")) == network && !doc.IsModified();
    lines.push_back(Normalised(line, sample) + (unchanged ? "" : " [the network changed]"));
  }
  return lines;
}

constexpr const char* kChildSlot = "RefusedThreadsTest::everyRunFromTheMenuChild";

}  // namespace

class RefusedThreadsTest : public QObject {
  Q_OBJECT
 private slots:
  // The child of the test below: the system gives N threads at a time (the first word of its mode),
  // as under an RLIMIT_NPROC, from before the first run; the lines go into the file its mode names.
  void everyRunFromTheMenuChild() {
    if (!test_child::IsChildRunFor(kChildSlot)) QSKIP("runs only in the child of everyRunFromTheMenuAsWithEveryThread");
    std::istringstream mode(test_child::Mode());
    int given = 0;
    std::string file;
    mode >> given >> file;
    QVERIFY(!file.empty());
    test_threads::SystemThreadLimit limit(given, test_threads::SystemThreadLimit::Count::kAlive);
    std::string text;
    for (const std::string& line : RunEveryCommand()) text += line + "\n";
    test_files::WriteBytes(file, text);
  }

  // Each run from its menu with the system giving N threads at a time: N = 0 (the worker refused)
  // ends every run as a failure that says why, the network and its file as they were, and the
  // demand sheet reads its file on the window's thread; N = 1, 2, 5 give the lines, files and
  // pictures of every thread.
  void everyRunFromTheMenuAsWithEveryThread() {
    std::string expected;
    for (const std::string& line : RunEveryCommand()) {
      QVERIFY2(line.find(": 完成") != std::string::npos || line.rfind("demand sheet: 273.00", 0) == 0, line.c_str());
      expected += line + "\n";
    }
    for (const int given : test_threads::kGivenBeforeRefusals) {
      test_files::TempFolder folder("refused");
      const std::string file = folder.Path("lines.txt");
      const test_child::Outcome child = test_child::RunProgramInChild(
          {"RefusedThreadsTest", "everyRunFromTheMenuChild"}, kChildSlot, std::to_string(given) + " " + file);
      QVERIFY2(child.started, child.standardError.c_str());
      QVERIFY2(child.exitCode == 0, child.Describe().c_str());
      QVERIFY2(child.standardOutput.find("PASS   : RefusedThreadsTest::everyRunFromTheMenuChild()") != std::string::npos,
               child.Describe().c_str());
      const std::string lines = test_files::ReadBytes(file);
      if (given > 0) {
        QVERIFY2(lines == expected, ("with " + std::to_string(given) + " threads:\n" + lines + "with every thread:\n" + expected).c_str());
        continue;
      }
      std::istringstream each(lines);
      std::string line;
      int runs = 0;
      while (std::getline(each, line)) {
        if (line.rfind("demand sheet: ", 0) == 0) {
          QCOMPARE(line, std::string("demand sheet: 273.00"));
          continue;
        }
        ++runs;
        QVERIFY2(line.find(": 失败") != std::string::npos && line.find("系统未能提供运行任务所需的线程") != std::string::npos &&
                     line.find("[the network changed]") == std::string::npos,
                 line.c_str());
      }
      QCOMPARE(runs, 10);
    }
  }
};

CORVANE_APP_TEST(RefusedThreadsTest);
#include "test_refused_threads.moc"
