// Every run of the menus where the system refuses memory (an address-space limit reached in the
// middle of the run, or when it begins): the run ends as a failure that says so in Chinese, the
// document keeps its edit not saved, the network in memory and every file of the network's folder
// but the run's outputs are as they were, and the program goes on. The same for the animation's
// steps, on its thread and on the window's. Each case in a child process: a run that ended the
// program would otherwise end the test program.

#include <QAction>
#include <QDialog>
#include <QtTest>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/CommandIds.h"
#include "app/CorvaneApplication.h"
#include "app/DocumentEdit.h"
#include "app/MainFrame.h"
#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "core/RunFeedback.h"
#include "dialogs/DlgProgress.h"
#include "netfiles/NetworkFileWriter.h"
#include "netfiles/SignalFile.h"
#include "network/Node.h"
#include "network/TrafficNetwork.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/MemoryRoom.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"
#include "platform/WriteDoor.h"
#include "session/TaskResult.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/TaskTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MemoryRefusal.h"
#include "tests/support/SystemThreadLimit.h"

using task_test::ScratchSample;

namespace {

// Answers every message box with OK (the failure comes as one), the other questions as scripted;
// keeps what the boxes said.
class AnsweringDialogs : public platform::ScriptedUserDialogs {
 public:
  int MessageBox(std::string_view text, std::string_view, unsigned) override {
    said += platform::GbkToUtf8(std::string(text)) + "\n";
    return kIdOk;
  }
  std::string said;
};

using Setup = std::function<void(const ScratchSample&, CZKTDoc&, AnsweringDialogs&)>;

// A command of the menus: what its window needs first (`setup`), and the answers each of its runs
// asks for (`answer`).
struct Command {
  const char* name;
  int id;
  Setup setup;
  Setup answer;
};

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = [] {
    const Setup none = [](const ScratchSample&, CZKTDoc&, AnsweringDialogs&) {};
    return std::vector<Command>{
        {"historical animation", cmd::kAnimateHistoricalOd, none, none},
        {"internal animation", cmd::kAnimateInternalOd, none, none},
        {"rls", cmd::kCalibrateRls, none, none},
        {"spsa", cmd::kCalibrateSpsa, none, none},
        {"estimation and prediction", cmd::kRunEstimationPrediction, none, none},
        {"online calibration", cmd::kRunEstimationPredictionOnline, none, none},
        {"own output", cmd::kOutputSimulationData, none, none},
        {"matlab output", cmd::kOutputMatlabData, none, none},
        {"area signal optimisation", cmd::kAreaSignalOptimization, none,
         [](const ScratchSample&, CZKTDoc&, AnsweringDialogs& d) { d.ReplySignalOptimisation({true, 0, 0.1, 0, 0}); }},
        {"webster", cmd::kWebsterTiming, none,
         [](const ScratchSample&, CZKTDoc&, AnsweringDialogs& d) { d.ReplyPlanStartTime({true, CSimTime(7, 10, 0).value}); }},
        {"toll statistics", cmd::kTollStationOd,
         [](const ScratchSample& s, CZKTDoc& doc, AnsweringDialogs&) { task_test::PutTheTollRecords(s, doc); },
         [](const ScratchSample&, CZKTDoc&, AnsweringDialogs& d) { d.ReplyStatTimeRange(task_test::TollMorning()); }},
    };
  }();
  return commands;
}

// The network in memory as its files would hold it.
std::string NetworkBytes(CTrafficNetwork& network) {
  test_files::TempFolder folder("netbytes");
  // A folder of the test's own, beside the sample the window has open: the door knows it too.
  const platform::WriteReachScope own(
      std::make_shared<platform::FoldersReach>(std::vector<std::string>{folder.Root().string()}));
  platform::TextFileWriter file;
  if (!file.Open(folder.Path("net.dat"))) qFatal("cannot write the network's text");
  CNetworkFileWriter::WriteNetworkText(network, "network", file);
  if (!file.Close()) qFatal("cannot write the network's text");
  return test_files::ReadBytes(folder.Path("net.dat")) + SignalFileBytes(network);
}

// Every file of the folder but the run's outputs (its folder "output"), by name.
std::map<std::string, std::string> FolderFiles(const ScratchSample& sample) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(sample.folder.Root())) {
    const std::string name = std::filesystem::relative(e.path(), sample.folder.Root()).string();
    if (e.is_regular_file() && name.rfind("output/", 0) != 0) files[name] = test_files::ReadBytes(e.path());
  }
  return files;
}

// The window on a fresh copy of the sample, with an edit not saved: node 3 moved.
struct EditedSample {
  ScratchSample sample;
  std::unique_ptr<CMainFrame> frame;
  AnsweringDialogs dialogs;
  // Over the window's own, which its document installs as it is made.
  std::optional<platform::ScopedUserDialogs> installed;
  CDoublePoint moved;

  explicit EditedSample(const Command& c) {
    task_test::ShortenTheRuns(sample);
    frame = task_test::OpenSample(sample);
    installed.emplace(dialogs);
    CZKTDoc& doc = frame->Document();
    CTrafficNetwork& network = doc.Network();
    CNode* node = network.FindNode(3);
    if (node == nullptr) qFatal("the sample has no node 3");
    moved = {node->x + 7.0, node->y - 5.0};
    {
      CDocumentEdit edit(doc);
      network.MoveNode(node, moved);
    }
    if (!doc.IsModified()) qFatal("the edit did not mark the document");
    c.setup(sample, doc, dialogs);
    command = &c;
  }
  // The answers the command's next run asks for.
  void Answer() { command->answer(sample, Doc(), dialogs); }
  const Command* command = nullptr;
  CZKTDoc& Doc() { return frame->Document(); }
};

// What the program must still hold after the run: the edit, the document's mark, the network, the
// folder's files but the outputs and those the line names as written by the run's preparation.
void CheckNothingLost(EditedSample& s, const std::string& network, const std::map<std::string, std::string>& files) {
  CZKTDoc& doc = s.Doc();
  QVERIFY2(doc.IsModified(), "the document lost its mark of an edit not saved");
  const CNode* node = doc.Network().FindNode(3);
  QVERIFY(node != nullptr);
  QVERIFY2(node->x == s.moved.x && node->y == s.moved.y, "the edit not saved is gone");
  QVERIFY2(NetworkBytes(doc.Network()) == network, "the network in memory changed");
  std::map<std::string, std::string> now = FolderFiles(s.sample);
  for (const std::string& written : doc.LastTaskResult().files)
    now.erase(std::filesystem::relative(written, s.sample.folder.Root()).string());
  std::map<std::string, std::string> before = files;
  for (const std::string& written : doc.LastTaskResult().files)
    before.erase(std::filesystem::relative(written, s.sample.folder.Root()).string());
  for (const auto& [name, bytes] : before) {
    const auto it = now.find(name);
    QVERIFY2(it != now.end(), (name + " is gone").c_str());
    QVERIFY2(it->second == bytes, (name + " changed").c_str());
  }
  for (const auto& [name, bytes] : now) QVERIFY2(before.count(name) == 1, (name + " was written").c_str());
}

// What a run made of allocations, and how many the limit refused.
struct Allocations {
  long long made = 0;
  int refused = 0;
};

// Runs the command under its progress dialog; the window's thread stands outside the refusal, the
// run's threads meet the limit after `given` allocations (MemoryRefusal::kNever: no limit), or
// `refusals` in a row there (a while without memory, every allocation after it given).
Allocations RunCommand(EditedSample& s, const Command& c, long long given,
                       long long refusals = test_memory::MemoryRefusal::kHolds) {
  s.Answer();
  task_test::WhenProgressEnds(s.Doc());
  test_memory::ExemptThisThread exempt;
  test_memory::MemoryRefusal refusal(given, test_memory::MemoryRefusal::Covers::kProgram, refusals);
  s.frame->Action(c.id)->trigger();
  return {refusal.Counted(), refusal.Refused()};
}

// The command as its menu gives it: an event, whose handler's exception the application tells
// (CCorvaneApplication::notify). Posted first, then handled (under the refusal).
void Post(QAction* action) { QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection); }
void Handle(QAction* action) { QCoreApplication::sendPostedEvents(action, QEvent::MetaCall); }

// The allocations of the window's thread in a run of the command: in all, and how many it had
// made when the run's progress dialog first looked at the run (the run's start behind it: the
// edit, the run's checks, the worker started, the dialog made and shown) and once the run had
// ended (what follows is the window's end of the run).
struct WindowAllocations {
  long long made = 0;
  long long atStart = -1;
  long long atEnd = -1;
};

// Runs the command from its menu with the window's thread refused the one allocation after `given`
// of its own (MemoryRefusal::kNever: none), Qt's and the C library's included, as the system
// refuses it; the run's threads have all they ask for. A run whose window's thread met its refusal
// before the dialog looked is cancelled there (its end is the cancel's): the run itself is not what
// the refusal is about.
WindowAllocations RunWithOneRefused(EditedSample& s, const Command& c, long long given, int* refused = nullptr) {
  // Shared with the answer to the dialog, which stays registered when no dialog comes up (the
  // refusal kept it down) and then answers the next run's: it reads this run's refusal no more.
  struct Watch {
    test_memory::MemoryRefusal* refusal = nullptr;
    WindowAllocations counts;
  };
  const auto watch = std::make_shared<Watch>();
  s.Answer();
  CZKTDoc& doc = s.Doc();
  QWidget* const owner = doc.Dialogs().Parent();
  WhenShown([owner](QWidget* window) { return qobject_cast<CDlgProgress*>(window) != nullptr && window->parentWidget() == owner; },
            [watch, &doc](QWidget* window) {
              if (watch->refusal != nullptr) {
                watch->counts.atStart = watch->refusal->Counted();
                if (watch->refusal->Refused() > 0) doc.Feedback().RequestCancel();
              }
              doc.WaitForTask();
              if (watch->refusal != nullptr) watch->counts.atEnd = watch->refusal->Counted();
              qobject_cast<CDlgProgress*>(window)->OnTimer();
            });
  QAction* const action = s.frame->Action(c.id);
  Post(action);
  {
    test_memory::MemoryRefusal refusal(given, test_memory::MemoryRefusal::Covers::kThisThread, 1);
    watch->refusal = &refusal;
    Handle(action);
    watch->counts.made = refusal.Counted();
    if (refused != nullptr) *refused = refusal.Refused();
    watch->refusal = nullptr;
  }
  return watch->counts;
}

// The counts of the window's allocations refused in turn: every one of the run's start and end,
// and every `stride`-th between them (0: about kMiddleCounts of them, evenly spaced, whatever the
// run's length: the window's allocations while a run works are the dialog's and the log's, the
// same again and again, and one run of the command per count is what the test's time goes by).
// The start and the end, Qt's allocations and the C library's among them, take thousands: a test
// run (CI) takes about kEdgeCounts of each, evenly spaced; CORVANE_REFUSAL_EVERY=1 in the
// environment takes every one, by hand. Under ThreadSanitizer a run takes many times as long, and
// the threads meet the same at a few counts of the start and the end as at every one.
constexpr long long kMiddleCounts = 15;
constexpr long long kEdgeCounts = 15;
// The allocations of a progress dialog's showing before it paints.
constexpr long long kShowingStart = 300;
#if defined(__SANITIZE_THREAD__)
constexpr long long kTsanEdgeCounts = kMiddleCounts;
#else
constexpr long long kTsanEdgeCounts = 0;
#endif
std::vector<long long> CountsToRefuse(const WindowAllocations& run, long long stride) {
  if (stride <= 0) stride = std::max(1LL, (run.atEnd - run.atStart) / kMiddleCounts);
  const char* every = std::getenv("CORVANE_REFUSAL_EVERY");
  const long long edge = kTsanEdgeCounts > 0 ? kTsanEdgeCounts : every != nullptr && every[0] == '1' ? 0 : kEdgeCounts;
  const long long atStart = edge > 0 ? std::max(1LL, run.atStart / edge) : 1;
  const long long atEnd = edge > 0 ? std::max(1LL, (run.made - run.atEnd) / edge) : 1;
  std::vector<long long> counts;
  for (long long given = 0; given < run.made;
       given += given < run.atStart ? atStart : given < run.atEnd ? stride : atEnd)
    counts.push_back(given);
  return counts;
}

// The allocations of the run's threads refused in a row, for a while.
constexpr long long kSpell = 200;

// The files of the run's folder "output" by name: what a run left there.
std::map<std::string, std::string> OutputFiles(const ScratchSample& sample) {
  std::map<std::string, std::string> files;
  const std::filesystem::path output = sample.File("output");
  if (!std::filesystem::exists(output)) return files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(output))
    if (!e.is_directory()) files[std::filesystem::relative(e.path(), output).string()] = test_files::ReadBytes(e.path());
  return files;
}

// What every run of the window must leave, refused what it was: the program goes on, the document
// is out of the task and takes an edit, the room for Qt's code is kept again; a run that failed
// kept the network, the edit not saved and the files but the outputs; one that completed kept the
// edit and left a clean run's outputs, and nothing beside them.
struct AfterRuns {
  EditedSample& s;
  std::string network;
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> clean;
  // Two runs with every allocation gave the same bytes (a run that changes the network for the next
  // one, Webster's or the area's timing, gives other values each time: the same files then).
  bool sameBytes = false;

  explicit AfterRuns(EditedSample& sample) : s(sample), clean(OutputFiles(sample.sample)) {}
  // After a clean run: what the next ones are held to.
  void Cleaned() {
    const std::map<std::string, std::string> again = OutputFiles(s.sample);
    sameBytes = again == clean;
    clean = again;
    network = NetworkBytes(s.Doc().Network());
    files = FolderFiles(s.sample);
  }
  // False (the test failed) when the run left what it must not.
  bool Check(const std::string& what) {
    CZKTDoc& doc = s.Doc();
    const std::string context = what + ": " + doc.LastTaskLine() + "\nsaid: " + s.dialogs.said;
    [&] {
      QVERIFY2(!doc.IsInTask() && !doc.IsTaskRunning(), ("the document stays in the task; " + context).c_str());
      {
        CDocumentEdit edit(doc);
        QVERIFY2(static_cast<bool>(edit), ("the document takes no edit; " + context).c_str());
      }
      QVERIFY2(platform::memory_room::Holds(), ("the room for Qt's code is not kept again; " + context).c_str());
      if (!doc.LastTaskResult().Completed()) {
        CheckNothingLost(s, network, files);
        return;
      }
      // A run that completed all the same did what it does (the area's timing changes the plans
      // of the network, again at every run): what it left is what the next one must keep.
      const CNode* node = doc.Network().FindNode(3);
      QVERIFY2(doc.IsModified() && node->x == s.moved.x && node->y == s.moved.y, ("the edit is lost; " + context).c_str());
      const std::map<std::string, std::string> outputs = OutputFiles(s.sample);
      std::string names;
      for (const auto& [name, bytes] : outputs) names += name + (clean.count(name) == 1 ? " " : " (not a clean run's) ");
      QVERIFY2(outputs.size() == clean.size(), ("the outputs are not a clean run's: " + names + "; " + context).c_str());
      for (const auto& [name, bytes] : outputs) {
        const auto it = clean.find(name);
        QVERIFY2(it != clean.end(), ("the outputs are not a clean run's: " + names + "; " + context).c_str());
        if (sameBytes) QVERIFY2(it->second == bytes, (name + " is not a clean run's; " + context).c_str());
      }
      network = NetworkBytes(doc.Network());
      files = FolderFiles(s.sample);
    }();
    if (!QTest::currentTestFailed()) return true;
    qWarning("%s", context.c_str());
    return false;
  }
};

constexpr const char* kRunChild = "RefusedMemoryTest::everyRunChild";
constexpr const char* kEachChild = "RefusedMemoryTest::eachAllocationChild";
constexpr const char* kStepChild = "RefusedMemoryTest::animationStepsChild";
constexpr const char* kShowingChild = "RefusedMemoryTest::progressShowingChild";
constexpr const char* kReleaseChild = "RefusedMemoryTest::releaseChild";

// Runs the child function `slot` of this program for `mode`; it must end of its own accord, its
// test function passed.
void RunChild(const char* function, const char* slot, const std::string& mode) {
  const test_child::Outcome child = test_child::RunProgramInChild({"RefusedMemoryTest", function}, slot, mode);
  QVERIFY2(child.started, child.standardError.c_str());
  QVERIFY2(child.exitCode == 0, child.Describe().c_str());
  QVERIFY2(child.standardOutput.find(std::string("PASS   : ") + slot + "()") != std::string::npos, child.Describe().c_str());
}

}  // namespace

class RefusedMemoryTest : public QObject {
  Q_OBJECT
 private slots:
  // The child of everyRunWhereMemoryIsRefused: the command of its mode, once with every allocation
  // it asks for, counting them, then meeting the limit at its first allocation, halfway through and
  // near its end. A run fails saying so, or, where what was refused could be done without (a thread
  // start: its part runs on the thread that asked) and the run's end gave room back, completes with
  // a clean run's outputs.
  void everyRunChild() {
    if (!test_child::IsChildRunFor(kRunChild)) QSKIP("runs only in the child of everyRunWhereMemoryIsRefused");
    const Command& c = Commands().at(static_cast<std::size_t>(std::stoi(test_child::Mode())));
    long long made = 0;
    std::vector<std::string> clean;
    {
      EditedSample s(c);
      made = RunCommand(s, c, test_memory::MemoryRefusal::kNever).made;
      QVERIFY2(s.Doc().LastTaskLine().find(": 完成") != std::string::npos, s.Doc().LastTaskLine().c_str());
      for (const auto& [name, bytes] : OutputFiles(s.sample)) clean.push_back(name);
    }
    for (const long long given : {0LL, made / 2, made - made / 10}) {
      EditedSample s(c);
      const std::string network = NetworkBytes(s.Doc().Network());
      const std::map<std::string, std::string> files = FolderFiles(s.sample);
      const Allocations run = RunCommand(s, c, given);
      const std::string line = s.Doc().LastTaskLine();
      const std::string context = std::string(c.name) + ", the limit after " + std::to_string(given) + " of " +
                                  std::to_string(made) + " allocations (" + std::to_string(run.refused) +
                                  " refused): " + line + "\nsaid: " + s.dialogs.said;
      QVERIFY2(run.refused > 0, context.c_str());
      if (s.Doc().LastTaskResult().Completed()) {
        std::vector<std::string> outputs;
        for (const auto& [name, bytes] : OutputFiles(s.sample)) outputs.push_back(name);
        QVERIFY2(outputs == clean, ("not a clean run's outputs; " + context).c_str());
        QVERIFY2(s.Doc().IsModified() && s.Doc().Network().FindNode(3)->x == s.moved.x, ("the edit is lost; " + context).c_str());
        continue;
      }
      QVERIFY2(line.find(": 失败") != std::string::npos && line.find("内存不足") != std::string::npos, context.c_str());
      QVERIFY2(s.dialogs.said.find("内存不足") != std::string::npos, context.c_str());
      CheckNothingLost(s, network, files);
      if (QTest::currentTestFailed()) qWarning("%s", context.c_str());
    }
  }

  // The child of everyRunWithEachAllocationRefusedInTurn: the command of its mode run again and
  // again on one window, each time with the window's thread refused one allocation, the next one
  // each time, in the run's start and its end (and every few in between); then with the run's
  // threads refused every allocation for a while, at a quarter, half and three quarters of the run.
  void eachAllocationChild() {
    if (!test_child::IsChildRunFor(kEachChild)) QSKIP("runs only in the child of everyRunWithEachAllocationRefusedInTurn");
    std::istringstream mode(test_child::Mode());
    std::size_t index = 0;
    long long stride = 0;
    long long from = 0;
    mode >> index >> stride >> from;
    const Command& c = Commands().at(index);
    EditedSample s(c);
    CZKTDoc& doc = s.Doc();
    // Once to write what a first run writes beside its inputs, then counted.
    RunWithOneRefused(s, c, test_memory::MemoryRefusal::kNever);
    AfterRuns after(s);
    const WindowAllocations run = RunWithOneRefused(s, c, test_memory::MemoryRefusal::kNever);
    QVERIFY2(doc.LastTaskLine().find(": 完成") != std::string::npos, doc.LastTaskLine().c_str());
    QVERIFY2(run.atStart > 0 && run.atEnd >= run.atStart,
             ("the run showed no progress dialog: allocations " + std::to_string(run.made) + ", at its start " +
              std::to_string(run.atStart) + ", at its end " + std::to_string(run.atEnd))
                 .c_str());
    after.Cleaned();
    for (const long long given : CountsToRefuse(run, stride)) {
      if (given < from) continue;
      s.dialogs.said.clear();
      int refused = 0;
      RunWithOneRefused(s, c, given, &refused);
      if (!after.Check(std::string(c.name) + ", the window's allocation " + std::to_string(given + 1) + " of " +
                       std::to_string(run.made) + " refused (" + std::to_string(refused) + ")"))
        return;
    }
    // A while without memory for the run's threads, wherever it falls.
    const long long made = RunCommand(s, c, test_memory::MemoryRefusal::kNever).made;
    after.Check(std::string(c.name) + ", counted");
    for (const long long given : {made / 4, made / 2, made - made / 4}) {
      s.dialogs.said.clear();
      const Allocations spell = RunCommand(s, c, given, kSpell);
      if (!after.Check(std::string(c.name) + ", the run's allocations " + std::to_string(given + 1) + " to " +
                       std::to_string(given + kSpell) + " of " + std::to_string(made) + " refused (" +
                       std::to_string(spell.refused) + ")"))
        return;
    }
    // The next edit, run and save, with every allocation given.
    CNode* node = doc.Network().FindNode(3);
    s.moved = {node->x + 3.0, node->y + 4.0};
    {
      CDocumentEdit edit(doc);
      QVERIFY(static_cast<bool>(edit));
      doc.Network().MoveNode(node, s.moved);
    }
    RunWithOneRefused(s, c, test_memory::MemoryRefusal::kNever);
    QVERIFY2(doc.LastTaskLine().find(": 完成") != std::string::npos, doc.LastTaskLine().c_str());
    QVERIFY2(doc.OnFileSave(), s.dialogs.said.c_str());
    QVERIFY(!doc.IsModified());
    QCOMPARE(doc.Network().FindNode(3)->x, s.moved.x);
  }

  // Each run from its menu with the window's thread refused one allocation, at every count in turn
  // of the run's start and of its end (and every few of the window's allocations while the run
  // works, which are the same again and again: the dialog's and the log's): the program goes on,
  // the document is never left in the task, the network, the edit not saved and the files but the
  // outputs are as before, and afterwards it takes the next edit, run and save.
  void everyRunWithEachAllocationRefusedInTurn_data() {
    QTest::addColumn<int>("command");
    for (std::size_t i = 0; i < Commands().size(); ++i) QTest::newRow(Commands()[i].name) << static_cast<int>(i);
  }
  void everyRunWithEachAllocationRefusedInTurn() {
    QFETCH(int, command);
    const char* stride = std::getenv("CORVANE_REFUSAL_STRIDE");
    const char* from = std::getenv("CORVANE_REFUSAL_FROM");
    RunChild("eachAllocationChild", kEachChild,
             std::to_string(command) + " " + (stride != nullptr ? stride : "0") + " " + (from != nullptr ? from : "0"));
  }

  // Each run from its menu where the system refuses the run's memory past a quarter, or three
  // quarters, of what it takes: a failure that says so, and nothing of the user's lost.
  void everyRunWhereMemoryIsRefused_data() {
    QTest::addColumn<int>("command");
    for (std::size_t i = 0; i < Commands().size(); ++i) QTest::newRow(Commands()[i].name) << static_cast<int>(i);
  }
  void everyRunWhereMemoryIsRefused() {
    QFETCH(int, command);
    RunChild("everyRunChild", kRunChild, std::to_string(command));
  }

  // The child of aProgressShowingRefusedMemoryLeavesTheNextWhole: the progress dialog shown again
  // and again for a task that has ended (it closes at once), each time with the window's thread
  // refused one allocation, the next one each time, then shown with every allocation given.
  void progressShowingChild() {
    if (!test_child::IsChildRunFor(kShowingChild)) QSKIP("runs only in the child of aProgressShowingRefusedMemoryLeavesTheNextWhole");
    AnsweringDialogs dialogs;
    const platform::ScopedUserDialogs installed(dialogs);
    CRunFeedback feedback;
    QWidget owner;
    int closed = 0;
    const auto make = [&] {
      auto made = std::make_unique<CDlgProgress>(feedback, session::kTaskSimulationOutput, [] { return true; }, &owner);
      QObject::connect(made.get(), &QDialog::finished, [&closed] { ++closed; });
      return made;
    };
    std::unique_ptr<CDlgProgress> dialog = make();
    const auto show = [&](long long given) {
      // One whose showing was left by a refusal is replaced, as the document replaces it.
      if (!dialog->Whole()) dialog = make();
      dialog->Begin(session::kTaskSimulationOutput);
      test_memory::MemoryRefusal refusal(given, test_memory::MemoryRefusal::Covers::kThisThread, 1);
      try {
        dialog->Run();
      } catch (const std::bad_alloc&) {
      }
      return refusal.Counted();
    };
    const long long made = show(test_memory::MemoryRefusal::kNever);
    QCOMPARE(closed, 1);
    // Every allocation of the showing's start (where it makes what it makes), then about kEdgeCounts
    // over its painting; every one with CORVANE_REFUSAL_EVERY=1.
    const char* every = std::getenv("CORVANE_REFUSAL_EVERY");
    const long long stride = every != nullptr && every[0] == '1' ? 1 : std::max(1LL, made / kEdgeCounts);
    for (long long given = 0; given < made; given += given < kShowingStart ? 1 : stride) {
      show(given);
      closed = 0;
      show(test_memory::MemoryRefusal::kNever);
      QVERIFY2(closed == 1 && dialog->Whole() && !dialog->isVisible(),
               ("the showing after the one refused its allocation " + std::to_string(given + 1) + " of " +
                std::to_string(made) + " did not close as one")
                   .c_str());
      QVERIFY(platform::memory_room::Holds() || CCorvaneApplication::TellMemoryShort());
    }
  }

  // The progress dialog shown with an allocation refused, each in turn, Qt's included: the next
  // showing closes as a whole dialog's does (a connection half made in a showing reached a loop
  // gone at the next one, or none).
  void aProgressShowingRefusedMemoryLeavesTheNextWhole() { RunChild("progressShowingChild", kShowingChild, "0"); }

  // The child of aFailedRunsSetGoesWithEveryAllocationRefused: the run of the window, whose set then
  // goes with every allocation the program asks for refused.
  void releaseChild() {
    if (!test_child::IsChildRunFor(kReleaseChild)) QSKIP("runs only in the child of aFailedRunsSetGoesWithEveryAllocationRefused");
    const Command& c = Commands().at(static_cast<std::size_t>(std::stoi(test_child::Mode())));
    EditedSample s(c);
    RunCommand(s, c, test_memory::MemoryRefusal::kNever);
    QVERIFY2(s.Doc().LastTaskResult().Completed(), s.Doc().LastTaskLine().c_str());
    QVERIFY(s.Doc().Dta().DtaPrepared);
    // What the program asks for itself (the C library's own blocks, which give null where refused,
    // aside): a refusal there would end the program where a destructor asks.
    int refused = 0;
    {
      test_memory::MemoryRefusal refusal(0, test_memory::MemoryRefusal::Covers::kProgram,
                                         test_memory::MemoryRefusal::kHolds, test_memory::MemoryRefusal::Asks::kNotQt);
      s.Doc().Dta().ReleaseDtaObjects();
      refused = refusal.Refused();
    }
    QCOMPARE(refused, 0);
    QVERIFY(s.Doc().Dta().GetSupplySimulator() == nullptr);
  }

  // A run's set goes (as after a failure) with every allocation refused: letting it go takes none.
  void aFailedRunsSetGoesWithEveryAllocationRefused_data() {
    QTest::addColumn<int>("command");
    for (std::size_t i = 0; i < Commands().size(); ++i)
      if (Commands()[i].id == cmd::kOutputSimulationData || Commands()[i].id == cmd::kAreaSignalOptimization)
        QTest::newRow(Commands()[i].name) << static_cast<int>(i);
  }
  void aFailedRunsSetGoesWithEveryAllocationRefused() {
    QFETCH(int, command);
    RunChild("releaseChild", kReleaseChild, std::to_string(command));
  }

  // Where the room the window keeps for Qt's code went to a refusal and cannot be kept again, no run
  // starts: the user hears why, and nothing changes. Once it can, the next run starts.
  void noRunStartsBeforeTheRoomIsKeptAgain() {
    const Command& c = Commands().at(4);
    EditedSample s(c);
    const std::string network = NetworkBytes(s.Doc().Network());
    const std::map<std::string, std::string> files = FolderFiles(s.sample);
    QAction* const action = s.frame->Action(c.id);
    Post(action);
    int refused = 0;
    {
      // The window's thread held to what it holds, from its first allocation of the command on.
      test_memory::MemoryRefusal refusal(0, test_memory::MemoryRefusal::Covers::kThisThread);
      Handle(action);
      refused = refusal.Refused();
    }
    QVERIFY(refused > 0);
    QVERIFY2(s.dialogs.said.find("未执行“实时交通估计与预测”") != std::string::npos, s.dialogs.said.c_str());
    QVERIFY2(s.dialogs.said.find("内存不足") != std::string::npos, s.dialogs.said.c_str());
    QVERIFY(!s.Doc().IsInTask());
    QVERIFY(s.Doc().LastTaskLine().empty());
    CheckNothingLost(s, network, files);
    s.dialogs.said.clear();
    RunCommand(s, c, test_memory::MemoryRefusal::kNever);
    QVERIFY2(s.Doc().LastTaskResult().Completed(), s.Doc().LastTaskLine().c_str());
    QVERIFY(platform::memory_room::Holds());
  }

  // Under an address-space limit the window draws without images shared with the X server (each is
  // a mapping beside the window's own memory, and one refused while the window painted left it
  // waiting on the server for good), unless the environment says otherwise; without a limit
  // nothing changes.
  void drawsWithoutSharedImagesUnderAnAddressSpaceLimit() {
    struct rlimit was {};
    QCOMPARE(::getrlimit(RLIMIT_AS, &was), 0);
    const QByteArray before = qgetenv("QT_XCB_NO_MITSHM");
    const bool wasSet = qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    qunsetenv("QT_XCB_NO_MITSHM");
    if (was.rlim_cur == RLIM_INFINITY) {
      QVERIFY(!CCorvaneApplication::FitToTheAddressSpaceLimit());
      QVERIFY(!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"));
    }
    // A limit far above what the program takes (the sanitizers' shadow memory included).
    struct rlimit limited = was;
    limited.rlim_cur = std::min<rlim_t>(was.rlim_max, rlim_t{1} << 60);
    QCOMPARE(::setrlimit(RLIMIT_AS, &limited), 0);
    const bool fitted = CCorvaneApplication::FitToTheAddressSpaceLimit();
    const QByteArray set = qgetenv("QT_XCB_NO_MITSHM");
    qputenv("QT_XCB_NO_MITSHM", "0");
    const bool refitted = CCorvaneApplication::FitToTheAddressSpaceLimit();
    const QByteArray kept = qgetenv("QT_XCB_NO_MITSHM");
    ::setrlimit(RLIMIT_AS, &was);
    if (wasSet) qputenv("QT_XCB_NO_MITSHM", before);
    else qunsetenv("QT_XCB_NO_MITSHM");
    QVERIFY(fitted);
    QCOMPARE(set, QByteArray("1"));
    QVERIFY(!refitted);
    QCOMPARE(kept, QByteArray("0"));
  }

  // 启动 with the window's thread refused one of the program's own allocations, each in turn: the
  // animation plays (its pictures come) or stays paused and the user hears why; never shown as
  // playing with nothing that plays it (which refused the next preparation for good).
  void startRefusedMemoryPlaysOrSaysWhy() {
    const Command& c = Commands().front();
    EditedSample s(c);
    RunCommand(s, c, test_memory::MemoryRefusal::kNever);
    QVERIFY2(s.Doc().LastTaskResult().Completed(), s.Doc().LastTaskLine().c_str());
    QAction* const start = s.frame->Action(cmd::kStart);
    bool started = false;
    long long given = 0;
    for (; !started && given < 100000; ++given) {
      s.dialogs.said.clear();
      Post(start);
      int refused = 0;
      {
        test_memory::MemoryRefusal refusal(given, test_memory::MemoryRefusal::Covers::kThisThread, 1,
                                           test_memory::MemoryRefusal::Asks::kNotQt);
        Handle(start);
        refused = refusal.Refused();
      }
      started = refused == 0;
      const std::string context = "the allocation " + std::to_string(given + 1) + " refused; said: " + s.dialogs.said;
      if (s.Doc().IsAnimating())
        QVERIFY2(s.Doc().WaitForAnimationPicture(), ("shown as playing, and nothing plays; " + context).c_str());
      else
        QVERIFY2(s.dialogs.said.find("内存不足") != std::string::npos, ("paused without a word; " + context).c_str());
      s.frame->Action(cmd::kPause)->trigger();
    }
    QVERIFY(started);
    QVERIFY2(given > 1, "no allocation was refused");
  }

  // The child of animationStepsWhereMemoryIsRefused: the historical animation prepared with every
  // allocation, started, and stepped with the limit met after the allocations of its mode; the
  // second word of the mode says whether the steps have a thread of their own (else the window's
  // thread makes them, as where the system gives none).
  void animationStepsChild() {
    if (!test_child::IsChildRunFor(kStepChild)) QSKIP("runs only in the child of animationStepsWhereMemoryIsRefused");
    std::istringstream mode(test_child::Mode());
    long long given = 0;
    int threaded = 1;
    mode >> given >> threaded;
    const Command& c = Commands().front();
    EditedSample s(c);
    const std::string network = NetworkBytes(s.Doc().Network());
    RunCommand(s, c, test_memory::MemoryRefusal::kNever);
    QVERIFY2(s.Doc().LastTaskResult().Completed(), s.Doc().LastTaskLine().c_str());
    std::optional<test_threads::SystemThreadLimit> noThreads;
    if (threaded == 0) noThreads.emplace(0);
    s.frame->Action(cmd::kStart)->trigger();
    // Ten pictures with every allocation, then the steps under the limit until the animation ends.
    for (int tick = 0; tick < 10; ++tick) {
      QVERIFY(s.Doc().WaitForAnimationPicture());
      s.frame->View().OnTimer();
    }
    // The tick's own step, as the view's timer takes it; what the view then draws is the window's.
    // On the window's thread the room kept for Qt's code would take the refusal: the steps meet it
    // where that room is gone already.
    if (threaded == 0) platform::memory_room::Release();
    int refused = 0;
    long long made = 0;
    {
      test_memory::MemoryRefusal refusal(given);
      for (int tick = 0; tick < 1000 && s.Doc().IsAnimating(); ++tick) {
        s.Doc().WaitForAnimationPicture();
        s.Doc().NextAnimationPicture();
      }
      refused = refusal.Refused();
      made = refusal.Counted();
    }
    const std::string context = std::to_string(refused) + " of " + std::to_string(made) + " allocations refused; said: " + s.dialogs.said;
    QVERIFY2(refused > 0, context.c_str());
    QVERIFY2(!s.Doc().IsAnimating(), "the animation went on");
    QVERIFY2(s.dialogs.said.find("动画已中止") != std::string::npos && s.dialogs.said.find("内存不足") != std::string::npos,
             context.c_str());
    QVERIFY2(s.Doc().Simulation() == nullptr, "the simulation of a failed step is still there");
    QVERIFY2(s.Doc().IsModified(), "the document lost its mark of an edit not saved");
    QVERIFY2(NetworkBytes(s.Doc().Network()) == network, "the network in memory changed");
  }

  // The animation's steps where the system refuses their memory, on the animation's thread and on
  // the window's: the animation ends with a message, its simulation goes, and the network and the
  // edit not saved are as they were.
  void animationStepsWhereMemoryIsRefused_data() {
    QTest::addColumn<QString>("mode");
    for (const char* given : {"0", "2000", "8000"}) {
      QTest::newRow((std::string("thread, limit after ") + given).c_str()) << QString("%1 1").arg(given);
      QTest::newRow((std::string("window's thread, limit after ") + given).c_str()) << QString("%1 0").arg(given);
    }
  }
  void animationStepsWhereMemoryIsRefused() {
    QFETCH(QString, mode);
    RunChild("animationStepsChild", kStepChild, mode.toStdString());
  }
};

CORVANE_APP_TEST(RefusedMemoryTest);
#include "test_refused_memory.moc"
