// The network's own folder is the project: a folder received from someone, whose dtaParam.dat
// names the user's folders ("/", "../P2", "../P2/obs", an absolute folder) and whose files are
// links into them, with forged save records carrying the identifier of the user's own interrupted
// save, changes no byte outside it at the open, the save or a run's preparation unless the user
// answered 是 to a question naming it; the user's own layout ("..\IN") is asked about once, ever.

#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QAction>
#include <QFile>

#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/ZKTDoc.h"
#include "dtainput/DtaParams.h"
#include "network/Node.h"
#include "platform/SaveRecord.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "session/RunOutputs.h"
#include "session/TaskResult.h"
#include "tollod/TollStationOD.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/support/QuestionLog.h"
#include "tests/app/ObservationTexts.h"
#include "tests/app/TaskTestSupport.h"
#include "tests/support/ScopedUserSettings.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/TempFiles.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace sr = platform::save_record;
using platform::ScriptedUserDialogs;
using Dialogs = platform::IUserDialogs;
using observation_texts::SaidSince;
using test_snapshot::Differ;
using test_snapshot::FolderBytes;
using test_snapshot::Snapshot;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) qFatal("no \"%s\" in the text", from.c_str());
  return text.replace(at, from.size(), to);
}

// dtaParam.dat of the sample with `lines` added to its [Files] section.
void AddToFiles(const fs::path& folder, const std::string& lines) {
  test_files::WriteBytes(folder / "dtaParam.dat",
                         Replaced(test_files::ReadBytes(folder / "dtaParam.dat"), "[Files]\r\n", "[Files]\r\n" + lines));
}

// The user's own layout: the sample's network file, signal.txt and dtaParam.dat in `p`, its inputs
// in `in` beside it, named as the input folder "..\IN".
void LayOutWithInputsBeside(const fs::path& p, const fs::path& in) {
  task_test::ScratchSample sample;
  fs::create_directories(p);
  fs::create_directories(in);
  for (const auto& e : fs::directory_iterator(sample.folder.Root())) {
    const std::string name = e.path().filename().string();
    fs::copy(e.path(), (name == "sample.dat" || name == "signal.txt" || name == "dtaParam.dat" ? p : in) / name);
  }
  AddToFiles(p, "InputDirectory = \"..\\IN\"\r\n");
}

bool IsReachQuestion(std::string_view text) {
  return text.find(platform::Utf8ToGbk("这个路网的文件指向它的文件夹 ")) != std::string_view::npos;
}

// Every question answered as a user who reads it: `reach` to the open's question about the folders
// outside the network's, 否 to every other question (the default of each of these), OK to a
// message. Each is logged.
class AnsweringDialogs : public test_dialogs::QuestionLog {
 public:
  explicit AnsweringDialogs(int reach) : reach_(reach) {}
  int MessageBox(std::string_view text, std::string_view caption, unsigned flags) override {
    const unsigned buttons = flags & kButtonsMask;
    ReplyMessageBox(IsReachQuestion(text) ? reach_ : buttons == kOk ? kIdOk : kIdNo);
    return ScriptedUserDialogs::MessageBox(text, caption, flags);
  }

 private:
  int reach_;
};

std::unique_ptr<CZKTDoc> Open(const fs::path& path, ScriptedUserDialogs& dialogs) {
  auto doc = std::make_unique<CZKTDoc>();
  platform::SetUserDialogs(&dialogs);  // the document installed its own
  if (!doc->OnOpenDocument(path.string())) return nullptr;
  return doc;
}

// How the child of DocFilesTest ends the save (its Fault kinds, test_docfiles.cpp).
constexpr int kKilledBeforeRename = 4;
constexpr int kKilledAfterRename = 5;

// The user's save of the network in `root` (sensor 1 deleted, 保存) killed right after its first
// rename (or right before it: its records all written), by the child of DocFilesTest that does so
// (test_docfiles.cpp): its records, temporaries and backups stay in each folder it writes.
bool KillUsersSave(const fs::path& root, const fs::path& own, int kill = kKilledAfterRename) {
  std::vector<std::string> variables;
  for (char** v = environ; *v != nullptr; ++v) {
    const std::string text(*v);
    if (text.rfind("CORVANE_DOCFILES_", 0) != 0 && text.rfind("TMPDIR=", 0) != 0) variables.push_back(text);
  }
  // The writer, the fault (killed after the rename of target 0), the folder, where it keeps the
  // files as they were.
  variables.push_back("CORVANE_DOCFILES_CHILD=0;" + std::to_string(kill) + ";0;" + root.string() + ";" +
                      (own / "before").string());
  variables.push_back("TMPDIR=" + own.string());
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe", suite = "DocFilesTest", slot = "writerKilledInChild";
  std::vector<char*> argv{program.data(), suite.data(), slot.data(), nullptr};
  const std::string log = (own / "child.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const bool started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!started) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The identifier of the save whose record lies in `folder` (as its file names show it).
std::string SaveIdIn(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string id;
    sr::RecordFile kind = sr::RecordFile::kRecord;
    if (sr::ParseRecordName(e.path().filename().string(), id, kind)) return id;
  }
  return {};
}

// Records with the identifier `id` of another's save that a sender forged in `folder`, whole and
// with valid checksums: a done deciding record of two parts (naming signal.txt) and a claim.
void ForgeRecords(const fs::path& folder, const std::string& id, bool done, bool claim) {
  sr::Record record;
  record.saveId = id;
  record.host = "sender";
  record.boot = "-";
  record.pid = 4242;
  record.writtenNs = 1'700'000'000'000'000'000;
  if (done) {
    sr::Record d = record;
    d.committing = true;
    d.part = 1;
    d.parts = 2;
    sr::Entry e;
    e.kind = sr::Entry::Kind::kReplace;
    e.name = "signal.txt";
    e.fresh = {10, 1};
    e.old = {20, 2};
    e.backedUp = true;
    d.entries.push_back(e);
    test_files::WriteBytes(folder / sr::RecordName(id, sr::RecordFile::kDone), sr::Format(d));
  }
  if (claim) test_files::WriteBytes(folder / sr::RecordName(id, sr::RecordFile::kRecord), sr::Format(record));
  // What a sender's save would leave beside them.
  test_files::WriteBytes(folder / sr::SideName("signal.txt", "tmp", id), "the sender's");
}

// A copy of the sample, as received.
fs::path Received(const fs::path& base, const char* name) {
  task_test::ScratchSample sample;
  const fs::path root = base / name;
  fs::copy(sample.folder.Root(), root);
  return root;
}

// An edit of the network: node 0 moved.
void MoveNode(CZKTDoc& doc) {
  CNode* node = doc.Network().FindNode(0);
  doc.Network().MoveNode(node, {node->x + 50.0, node->y + 50.0});
  doc.MarkModified(true);
}

// Every file task `code` would write in the received folder `r` (its outputs, those beside its
// inputs, the load's paths.dat and linktime.dat; the toll tool's outputs beside its records for code
// 0) made a link to a file of the user's in `u`, each holding what the user wrote there.
// Returns the names (relative to `r`) of those the run removes at its start with the earlier outputs.
std::set<std::string> LinkEveryOutput(const fs::path& r, const fs::path& u, int code) {
  std::vector<std::string> paths;
  std::set<std::string> removed;
  if (code == session::kTaskNone) {
    for (const char* name : CTollStationOD::OutputNames()) paths.push_back((r / "toll" / name).string());
  } else {
    const CDtaParams params = RunParamsOf((r / "sample.dat").string());
    for (const session::CRunOutput& output : session::RunOutputFiles(params, code)) {
      paths.push_back(output.path);
      if (session::RemovedAtStart(output, code)) removed.insert(fs::path(output.path).lexically_relative(r).generic_string());
    }
    paths.push_back(params.InputPath("paths.dat"));
    paths.push_back(params.InputPath("linktime.dat"));
  }
  fs::create_directories(u);
  int n = 0;
  for (const std::string& path : paths) {
    const fs::path mine = u / (std::to_string(n++) + "-" + fs::path(path).filename().string());
    test_files::WriteBytes(mine, "the user's own " + mine.filename().string() + "\n");
    fs::create_directories(fs::path(path).parent_path());
    fs::remove(path);
    fs::create_symlink(mine, path);
  }
  return removed;
}

// The toll statistics' range (a day of the sample's records).
platform::IUserDialogs::StatTimeRange TollDay() {
  CSimTime date, start, end;
  date.SetDateTime(2026, 3, 2, 0, 0, 0);
  start.SetDateTime(2026, 3, 2, 7, 0, 0);
  end.SetDateTime(2026, 3, 2, 9, 0, 0);
  return {true, date.value, start.value, end.value, 15};
}

}  // namespace

class DocReachTest : public QObject {
  Q_OBJECT
 private:
  std::optional<test_settings::ScopedUserSettings> settings_;

 private slots:
  void init() { settings_.emplace(); }
  void cleanup() {
    platform::SetUserDialogs(nullptr);
    settings_.reset();
  }

  // A received P1 beside the user's project P2: P1's dtaParam.dat names "../P2" as its input
  // folder and its signal.txt is a link to P2's; or it names "/" and its signal.txt is a link to a
  // file of the user's. The open asks for the folder (否, or 是); an edit and 保存 asks before
  // signal.txt is written through its link, whatever was granted (the file belongs beside the
  // network); 否 saves nothing and says so. P2's files and the user's keep every byte.
  void receivedFolderWritesNothingOfTheUsersUnasked() {
    const struct {
      const char* name;
      const char* input;    // InputDirectory of P1 ("" for the user's folder U)
      const char* signal;   // where P1's signal.txt leads, from the base folder
      int reach;
    } cases[] = {
        {"../P2, signal.txt into P2, 否", "../P2", "P2/signal.txt", Dialogs::kIdNo},
        {"../P2, signal.txt into P2, 是", "../P2", "P2/signal.txt", Dialogs::kIdYes},
        {"/, signal.txt to the user's thesis, 否", "/", "U/thesis.doc", Dialogs::kIdNo},
    };
    for (const auto& c : cases) {
      test_files::TempFolder base("docreach-fault1");
      const fs::path p1 = Received(base.Root(), "P1");
      const fs::path p2 = Received(base.Root(), "P2");
      // The user's plans, which P1's save would not write byte for byte.
      test_files::WriteBytes(p2 / "signal.txt", test_files::ReadBytes(p2 / "signal.txt") + "// P2's own plans\r\n");
      fs::create_directories(base.Root() / "U");
      test_files::WriteBytes(base.Root() / "U" / "thesis.doc", "the user's thesis");
      AddToFiles(p1, std::string("InputDirectory = \"") + c.input + "\"\r\n");
      fs::remove(p1 / "signal.txt");
      fs::create_symlink(base.Root() / c.signal, p1 / "signal.txt");
      const FolderBytes user = Snapshot(base.Root(), p1);

      AnsweringDialogs dialogs(c.reach);
      std::unique_ptr<CZKTDoc> doc = Open(p1 / "sample.dat", dialogs);
      QVERIFY2(doc, c.name);
      const std::vector<std::string> atOpen = dialogs.Questions();
      MoveNode(*doc);
      const bool saved = doc->OnFileSave();
      QVERIFY2(Snapshot(base.Root(), p1) == user, (std::string(c.name) + ":" + Differ(user, Snapshot(base.Root(), p1))).c_str());
      QVERIFY2(!saved, c.name);
      QVERIFY2(atOpen.size() == 1 && Contains(atOpen[0], "输入目录 (InputDirectory)") &&
                   Contains(atOpen[0], (p1 / "signal.txt").string() + " -> " + fs::canonical(base.Root() / c.signal).string()),
               c.name);
      const std::vector<std::string> asked = dialogs.Questions();
      QVERIFY2(asked.size() == 2 && Contains(asked[1], (p1 / "signal.txt").string() + " -> " +
                                                           fs::canonical(base.Root() / c.signal).string()),
               (std::string(c.name) + ": " + (asked.empty() ? "" : asked.back())).c_str());
      const std::vector<std::string> said = SaidSince(dialogs, 0);
      QVERIFY2(Contains(said.back(), "没有保存, 原来的文件保持不变"), said.back().c_str());
      QVERIFY2(doc->IsModified(), c.name);
      doc.reset();
      platform::SetUserDialogs(nullptr);
    }
  }

  // The user's save of P (inputs in ../IN) killed half way: IN holds its record part, temporaries
  // and backups. A received folder R names IN (by its absolute path, or through its speed.dat, a
  // link into IN) and holds a forged ".done" or a forged claim with the identifier IN's file names
  // show. Opening R, whether IN is granted or not, leaves every byte of IN and P; P's next open then
  // completes the user's save.
  void forgedRecordsLeaveTheUsersSaveAlone() {
    test_files::TempFolder base("docreach-fault2");
    const fs::path p = base.Root() / "P";
    const fs::path in = base.Root() / "IN";
    LayOutWithInputsBeside(p, in);
    test_files::TempFolder side("docreach-child");
    QVERIFY(KillUsersSave(p, side.Root()));
    const std::string id = SaveIdIn(in);
    QVERIFY(!id.empty());
    const FolderBytes users = Snapshot(base.Root());

    const struct {
      const char* name;
      bool link;  // R's speed.dat a link into IN (else InputDirectory names IN)
      bool done;  // a forged .done (else a forged claim)
      int reach;
    } cases[] = {
        {"absolute IN, .done, 否", false, true, Dialogs::kIdNo},   {"absolute IN, .done, 是", false, true, Dialogs::kIdYes},
        {"absolute IN, claim, 否", false, false, Dialogs::kIdNo},  {"absolute IN, claim, 是", false, false, Dialogs::kIdYes},
        {"speed.dat into IN, .done, 否", true, true, Dialogs::kIdNo}, {"speed.dat into IN, .done, 是", true, true, Dialogs::kIdYes},
        {"speed.dat into IN, claim, 否", true, false, Dialogs::kIdNo}, {"speed.dat into IN, claim, 是", true, false, Dialogs::kIdYes},
    };
    for (const auto& c : cases) {
      test_files::TempFolder received("docreach-received");
      const fs::path r = Received(received.Root(), "R");
      if (c.link) {
        fs::remove(r / "speed.dat");
        fs::create_symlink(in / "speed.dat", r / "speed.dat");
      } else {
        AddToFiles(r, "InputDirectory = \"" + in.string() + "\"\r\n");
      }
      ForgeRecords(r, id, c.done, !c.done);
      settings_.reset();  // a grant of one row is not the next one's
      settings_.emplace();
      AnsweringDialogs dialogs(c.reach);
      std::unique_ptr<CZKTDoc> doc = Open(r / "sample.dat", dialogs);
      QVERIFY2(doc, c.name);
      QVERIFY2(Snapshot(base.Root()) == users, (std::string(c.name) + ":" + Differ(users, Snapshot(base.Root()))).c_str());
      QVERIFY2(dialogs.Questions().size() == 1 && Contains(dialogs.Questions()[0], fs::canonical(in).string()), c.name);
      doc.reset();
      platform::SetUserDialogs(nullptr);
    }

    // The user's own open: IN granted, the save completed, nothing left.
    AnsweringDialogs own(Dialogs::kIdYes);
    std::unique_ptr<CZKTDoc> doc = Open(p / "sample.dat", own);
    QVERIFY(doc);
    const std::vector<std::string> said = SaidSince(own, 0);
    QVERIFY2(said.size() == 2 && Contains(said[1], "上次被中断的保存已在打开前完成"), said.back().c_str());
    QCOMPARE(doc->Network().GetSensorCount(), 4);
    for (const auto& e : fs::directory_iterator(in))
      QVERIFY2(!Contains(e.path().filename().string(), id), e.path().c_str());
  }

  // One table of received folders whose dtaParam.dat names "/", "../P2", "../P2/obs" or an
  // absolute folder of the user's, with links into those folders and forged records carrying the
  // identifier of the user's own interrupted save in P2 (whose flows lie in P2/obs). The open asks
  // for the folders, answered 否 or 是; an edit and 保存, and (否) a run's preparation, ask too and
  // hear 否. No byte of any file outside the received folder changes: 是 named only the folders, and
  // no question that would write into them was answered 是. P2's own open completes its save.
  void receivedFolderChangesNothingOutsideUnlessGranted() {
    test_files::TempFolder base("docreach-table");
    const fs::path p2 = base.Root() / "P2";
    const fs::path u = base.Root() / "U";
    {
      task_test::ScratchSample sample;
      fs::copy(sample.folder.Root(), p2);
      fs::create_directories(p2 / "obs");
      fs::rename(p2 / "flow.dat", p2 / "obs" / "flow.dat");
      test_files::WriteBytes(p2 / "dtaParam.dat", Replaced(test_files::ReadBytes(p2 / "dtaParam.dat"),
                                                           "SensorsFile = \"flow.dat\"", "SensorsFile = \"obs/flow.dat\""));
      fs::create_directories(u);
      test_files::WriteBytes(u / "thesis.doc", "the user's thesis");
      test_files::WriteBytes(u / "notes.txt", "the user's notes");
    }
    test_files::TempFolder side("docreach-child");
    QVERIFY(KillUsersSave(p2, side.Root()));
    const std::string id = SaveIdIn(p2 / "obs");
    QVERIFY2(!id.empty() && id == SaveIdIn(p2), (id + " / " + SaveIdIn(p2) + ": " + Differ({}, Snapshot(p2))).c_str());

    const struct {
      const char* name;
      std::string input;                                  // InputDirectory ("": none)
      std::vector<std::pair<const char*, fs::path>> links;  // R's file -> where it leads
    } rows[] = {
        {"/", "/", {{"signal.txt", u / "thesis.doc"}, {"speed.dat", u / "notes.txt"}}},
        {"../P2", "../P2", {{"signal.txt", p2 / "signal.txt"}, {"speed.dat", p2 / "speed.dat"}}},
        {"../P2/obs", "../P2/obs", {{"flow.dat", p2 / "obs" / "flow.dat"}, {"speed.dat", p2 / "obs" / "flow.dat"}}},
        {"the user's folder", u.string(), {{"demand.dat", u / "notes.txt"}, {"signal.txt", u / "thesis.doc"}}},
    };
    for (const auto& row : rows) {
      for (const int reach : {Dialogs::kIdNo, Dialogs::kIdYes}) {
        const std::string name = std::string(row.name) + (reach == Dialogs::kIdYes ? ", 是" : ", 否");
        test_files::TempFolder received("docreach-received");
        const fs::path r = Received(received.Root(), "R");
        if (!row.input.empty()) AddToFiles(r, "InputDirectory = \"" + row.input + "\"\r\n");
        for (const auto& [file, target] : row.links) {
          fs::remove(r / file);
          fs::create_symlink(target, r / file);
        }
        ForgeRecords(r, id, true, true);
        const FolderBytes users = Snapshot(base.Root());
        settings_.reset();
        settings_.emplace();
        AnsweringDialogs dialogs(reach);
        std::unique_ptr<CZKTDoc> doc = Open(r / "sample.dat", dialogs);
        QVERIFY2(doc, name.c_str());
        const std::vector<std::string> atOpen = dialogs.Questions();
        MoveNode(*doc);
        doc->OnFileSave();
        // A run's preparation writes into the input folder; granted "/" it would write there.
        if (reach == Dialogs::kIdNo) doc->PrepareDtaSystem(false);
        // A file may change only in a folder a question the user answered 是 named.
        std::string answeredYes;
        for (const std::string& question : dialogs.Questions())
          if (reach == Dialogs::kIdYes && IsReachQuestion(platform::Utf8ToGbk(question))) answeredYes += question;
        const FolderBytes now = Snapshot(base.Root());
        for (const auto& [file, bytes] : now)
          if (users.count(file) == 0 || users.at(file) != bytes)
            QVERIFY2(Contains(answeredYes, fs::weakly_canonical((base.Root() / file).parent_path()).string() + "  ("),
                     (name + ": " + file + " changed").c_str());
        for (const auto& [file, bytes] : users)
          if (now.count(file) == 0)
            QVERIFY2(Contains(answeredYes, fs::weakly_canonical((base.Root() / file).parent_path()).string() + "  ("),
                     (name + ": " + file + " removed").c_str());
        // As it is: no question answered 是 would write, so nothing changed at all.
        QVERIFY2(now == users, (name + ":" + Differ(users, now)).c_str());
        QVERIFY2(!atOpen.empty() && IsReachQuestion(platform::Utf8ToGbk(atOpen[0])), name.c_str());
        doc.reset();
        platform::SetUserDialogs(nullptr);
      }
    }

    AnsweringDialogs own(Dialogs::kIdNo);
    std::unique_ptr<CZKTDoc> doc = Open(p2 / "sample.dat", own);
    QVERIFY(doc);
    QVERIFY(own.Questions().empty());
    const std::vector<std::string> said = SaidSince(own, 0);
    QVERIFY2(said.size() == 1 && Contains(said[0], "上次被中断的保存已在打开前完成"), said.empty() ? "" : said[0].c_str());
    QCOMPARE(doc->Network().GetSensorCount(), 4);
  }

  // A received copy of the sample whose every output name of a run (each run code from its menu,
  // and the toll tool beside its records) is a link to a file of the user's: the run asks before it
  // starts, naming them; with 否 at every question, no byte of any file outside the received folder
  // changes, and the user's links stay where they were.
  void runsWriteNothingThroughReceivedLinks() {
    const struct {
      const char* name;
      int command;
      int code;
    } rows[] = {
        {"离线参数标定-RLS", cmd::kCalibrateRls, session::kTaskRlsCalibration},
        {"离线参数标定-SPSA", cmd::kCalibrateSpsa, session::kTaskSpsaCalibration},
        {"实时交通估计与预测", cmd::kRunEstimationPrediction, session::kTaskEstimationPrediction},
        {"仿真数据输出-Corvane格式", cmd::kOutputSimulationData, session::kTaskSimulationOutput},
        {"仿真数据输出-Matlab格式", cmd::kOutputMatlabData, session::kTaskMatlabOutput},
        {"实时交通估计与预测-在线参数校正", cmd::kRunEstimationPredictionOnline, session::kTaskEstimationOnline},
        {"分时段区域配时参数随机优化", cmd::kAreaSignalOptimization, session::kTaskAreaSignalOptimisation},
        {"动画-历史OD加载", cmd::kAnimateHistoricalOd, session::kTaskHistoricalAnimation},
        {"统计收费站OD", cmd::kTollStationOd, session::kTaskNone},
    };
    for (const auto& row : rows) {
      test_files::TempFolder base("docreach-runs");
      const fs::path r = Received(base.Root(), "R");
      const fs::path u = base.Root() / "U";
      const bool toll = row.code == session::kTaskNone;
      if (toll) fs::copy(task_test::SampleFolder() / "toll", r / "toll");
      test_files::WriteBytes(r / "dtaParam.dat", Replaced(test_files::ReadBytes(r / "dtaParam.dat"), "MaxSPSAIter = 100",
                                                          "MaxSPSAIter = 2"));
      const std::set<std::string> removedAtStart = LinkEveryOutput(r, u, row.code);
      const FolderBytes users = Snapshot(base.Root(), r);
      const FolderBytes received = Snapshot(r);

      settings_.reset();
      settings_.emplace();
      auto frame = std::make_unique<CMainFrame>();
      AnsweringDialogs dialogs(Dialogs::kIdNo);
      platform::ScopedUserDialogs installed(dialogs);
      QVERIFY2(frame->OpenDocument(QFile::decodeName((r / "sample.dat").c_str())), row.name);
      CZKTDoc& doc = frame->Document();
      if (row.code == session::kTaskAreaSignalOptimisation) dialogs.ReplySignalOptimisation({true, 0, 0.1, 0, 0});
      if (toll) {
        dialogs.ReplyStatTimeRange(TollDay());
        const std::string records = (r / "toll" / "records.txt").string();
        doc.RunOpenFileDialog = [records](const std::string&, const std::string&) { return records; };
      }
      const std::size_t atOpen = dialogs.Questions().size();
      task_test::WhenProgressEnds(doc);
      frame->Action(row.command)->trigger();
      doc.WaitForTask();

      const FolderBytes now = Snapshot(base.Root(), r);
      QVERIFY2(now == users, (std::string(row.name) + ":" + Differ(users, now)).c_str());
      // Asked before it ran, naming the links and where they lead.
      const std::vector<std::string> asked = dialogs.Questions();
      QVERIFY2(asked.size() > atOpen, row.name);
      QVERIFY2(Contains(asked.back(), " -> " + fs::canonical(u).string()), (std::string(row.name) + ": " + asked.back()).c_str());
      // The links still lead where the user put them, but those the run removes at its start with
      // the earlier outputs (a run that went on without the files it can do without).
      std::string moved;
      const FolderBytes after = Snapshot(r);
      for (const auto& [name, bytes] : received)
        if (bytes.rfind("-> ", 0) == 0 && removedAtStart.count(name) == 0 && (after.count(name) == 0 || after.at(name) != bytes))
          moved += " " + name;
      QVERIFY2(moved.empty(), (std::string(row.name) + ":" + moved).c_str());
      QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
    }
  }

  // The user's own project P is open (a copy of the sample) and he runs 统计收费站OD on toll records
  // he received, put where the sample keeps its own (P/toll) or in a folder beside P, whose outputs
  // are links into P (tollOD.dat -> ../demand.dat, od_for_matlab.dat -> ../flow.dat, ...). The
  // tool's writes are judged by its own reach, the records' folder, not by the project open: it asks
  // before it counts, naming the links into P, and with 否 no byte of P changes.
  void tollToolWritesNothingOfTheOpenProjectThroughReceivedLinks() {
    for (const bool atP : {true, false}) {
      const char* name = atP ? "records at P/toll" : "records beside P";
      test_files::TempFolder base("docreach-toll");
      const fs::path p = Received(base.Root(), "P");
      const fs::path records = atP ? p / "toll" : base.Root() / "received";
      fs::create_directories(records);
      for (const char* file : {"records.txt", "tollName.dat"}) fs::copy(task_test::SampleFolder() / "toll" / file, records / file);
      const char* const into[] = {"demand.dat", "flow.dat", "speed.dat", "truck_demand.dat", "varcov.dat", "fmatrix.dat"};
      std::size_t n = 0;
      for (const char* output : CTollStationOD::OutputNames())
        if (std::string_view(output) != "tollName.dat")
          fs::create_symlink(fs::relative(p / into[n++ % std::size(into)], records), records / output);
      const FolderBytes before = Snapshot(p);

      settings_.reset();
      settings_.emplace();
      auto frame = std::make_unique<CMainFrame>();
      AnsweringDialogs dialogs(Dialogs::kIdNo);
      platform::ScopedUserDialogs installed(dialogs);
      QVERIFY2(frame->OpenDocument(QFile::decodeName((p / "sample.dat").c_str())), name);
      CZKTDoc& doc = frame->Document();
      dialogs.ReplyStatTimeRange(TollDay());
      const std::string recordFile = (records / "records.txt").string();
      doc.RunOpenFileDialog = [recordFile](const std::string&, const std::string&) { return recordFile; };
      task_test::WhenProgressEnds(doc);
      frame->Action(cmd::kTollStationOd)->trigger();
      doc.WaitForTask();

      const FolderBytes after = Snapshot(p);
      QVERIFY2(after == before, (std::string(name) + ":" + Differ(before, after)).c_str());
      const std::vector<std::string> asked = dialogs.Questions();
      QVERIFY2(!asked.empty() && Contains(asked.back(), " -> " + fs::canonical(p).string()),
               (std::string(name) + ": " + (asked.empty() ? "" : asked.back())).c_str());
      QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
    }
  }

  // P's flow.dat is a link into ../IN, granted at the open. A save that renumbers the sensors would
  // rewrite IN/flow.dat, where other networks may read it too: it asks first, judging the file by
  // where the link leads (IN), not where it lies (P); 否 writes nothing.
  void positionalShiftAsksAboutALinkIntoAnotherFolder() {
    test_files::TempFolder base("docreach-shift");
    const fs::path p = Received(base.Root(), "P");
    const fs::path in = base.Root() / "IN";
    fs::create_directories(in);
    fs::rename(p / "flow.dat", in / "flow.dat");
    fs::create_symlink("../IN/flow.dat", p / "flow.dat");
    const std::string flows = test_files::ReadBytes(in / "flow.dat");

    AnsweringDialogs dialogs(Dialogs::kIdYes);
    std::unique_ptr<CZKTDoc> doc = Open(p / "sample.dat", dialogs);
    QVERIFY(doc);
    QCOMPARE(dialogs.Questions().size(), std::size_t{1});
    doc->Network().DeleteSensor(doc->Network().FindSensor(1));
    doc->MarkModified(true);
    QVERIFY(!doc->OnFileSave());
    const std::vector<std::string> asked = dialogs.Questions();
    QVERIFY2(asked.size() == 2 && Contains(asked[1], "检测器或车道组的编号有变化") && Contains(asked[1], fs::canonical(in).string()),
             asked.back().c_str());
    QCOMPARE(test_files::ReadBytes(in / "flow.dat"), flows);
    QVERIFY(fs::is_symlink(p / "flow.dat"));
  }

  // The user's P with its inputs in ../IN and its flows in IN/obs: its save (sensor 1 deleted) killed
  // once its records are written, before its first rename. The user copies P (cp -a P P2) and opens
  // one, then the other, each granting IN: whichever is opened first completes the save in its own
  // folder and in IN, and the other then completes its own folder too, seeing IN's files new. Each
  // network ends with IN's four sensors, says the save was completed, and nothing of it is left.
  void aCopiedProjectEndsWholeWhicheverIsOpenedFirst() {
    for (const bool copyFirst : {true, false}) {
      const char* row = copyFirst ? "the copy opened first" : "the original opened first";
      test_files::TempFolder base("docreach-copied");
      const fs::path p = base.Root() / "P";
      const fs::path p2 = base.Root() / "P2";
      const fs::path in = base.Root() / "IN";
      LayOutWithInputsBeside(p, in);
      fs::create_directories(in / "obs");
      fs::rename(in / "flow.dat", in / "obs" / "flow.dat");
      test_files::WriteBytes(p / "dtaParam.dat", Replaced(test_files::ReadBytes(p / "dtaParam.dat"),
                                                          "SensorsFile = \"flow.dat\"", "SensorsFile = \"obs/flow.dat\""));
      test_files::TempFolder side("docreach-child");
      QVERIFY2(KillUsersSave(p, side.Root(), kKilledBeforeRename), row);
      const std::string id = SaveIdIn(in / "obs");
      QVERIFY2(!id.empty() && id == SaveIdIn(p) && id == SaveIdIn(in), row);
      QVERIFY(std::system(("cp -a '" + p.string() + "' '" + p2.string() + "'").c_str()) == 0);

      for (const fs::path& project : copyFirst ? std::vector<fs::path>{p2, p} : std::vector<fs::path>{p, p2}) {
        const std::string name = std::string(row) + ", " + project.filename().string();
        AnsweringDialogs dialogs(Dialogs::kIdYes);
        std::unique_ptr<CZKTDoc> doc = Open(project / "sample.dat", dialogs);
        QVERIFY2(doc, name.c_str());
        QVERIFY2(doc->Network().GetSensorCount() == 4, name.c_str());
        const std::vector<std::string> said = SaidSince(dialogs, 0);
        std::string all;
        for (const std::string& line : said) all += line + "\n";
        QVERIFY2(Contains(all, "上次被中断的保存已在打开前完成") && !Contains(all, "不对应"), (name + ": " + all).c_str());
        doc.reset();
        platform::SetUserDialogs(nullptr);
      }
      for (const fs::path& folder : {p, p2, in, in / "obs"})
        for (const auto& e : fs::directory_iterator(folder))
          QVERIFY2(!Contains(e.path().filename().string(), id), (std::string(row) + ": " + e.path().string()).c_str());
    }
  }

  // The user's own layout, P with its inputs in ../IN: the first open asks once, naming IN as the
  // input folder, 否 the default; 否 is not remembered (the next open asks again), 是 is: no open
  // after asks anything, also in a new window of this program.
  void theUsersOwnLayoutIsAskedOnce() {
    test_files::TempFolder base("docreach-own");
    const fs::path p = base.Root() / "P";
    const fs::path in = base.Root() / "IN";
    LayOutWithInputsBeside(p, in);
    // 否, then 是: asked each time; then never again.
    const struct {
      int reach;
      std::size_t asked;
    } opens[] = {{Dialogs::kIdNo, 1}, {Dialogs::kIdYes, 1}, {Dialogs::kIdNo, 0}, {Dialogs::kIdNo, 0}};
    for (const auto& open : opens) {
      AnsweringDialogs dialogs(open.reach);
      std::unique_ptr<CZKTDoc> doc = Open(p / "sample.dat", dialogs);
      QVERIFY(doc);
      QCOMPARE(dialogs.Questions().size(), open.asked);
      doc.reset();
      platform::SetUserDialogs(nullptr);
    }
    // Another user's settings (a new home): asked, naming IN as the input folder, 否 the default.
    settings_.reset();
    settings_.emplace();
    AnsweringDialogs fresh(Dialogs::kIdNo);
    std::unique_ptr<CZKTDoc> doc = Open(p / "sample.dat", fresh);
    QVERIFY(doc);
    const std::vector<ScriptedUserDialogs::Entry> log = fresh.Log();
    QCOMPARE(log.size(), std::size_t{1});
    const std::string question = platform::GbkToUtf8(log[0].text);
    QVERIFY2(Contains(question, fs::canonical(in).string() + "  (输入目录 (InputDirectory)"), question.c_str());
    QCOMPARE(log[0].flags & Dialogs::kDefaultButtonMask, Dialogs::kDefaultButton2);
  }

  // The user's P with its inputs in ../IN, granted at its first open. A folder put at P's path
  // afterwards (P renamed away and a received copy renamed in; P removed and a copy unpacked there;
  // P removed and made anew with the same files) names ../IN as P did: its open asks again, and 否
  // leaves IN as it was. P itself, opened again as it was, asks nothing.
  void aFolderPutAtAGrantedProjectsPathIsAskedAgain() {
    const struct {
      const char* name;
      void (*put)(const fs::path& p, const fs::path& base);
      std::size_t asked;
    } cases[] = {
        {"P opened again as it was", [](const fs::path&, const fs::path&) {}, 0},
        {"a received copy renamed in",
         [](const fs::path& p, const fs::path& base) {
           fs::copy(p, base / "received", fs::copy_options::recursive);
           fs::rename(p, base / "P-mine");
           fs::rename(base / "received", p);
         },
         1},
        {"a copy unpacked in its place",
         [](const fs::path& p, const fs::path& base) {
           fs::copy(p, base / "archive", fs::copy_options::recursive);
           fs::remove_all(p);
           fs::copy(base / "archive", p, fs::copy_options::recursive);
         },
         1},
        {"made anew",
         [](const fs::path& p, const fs::path& base) {
           fs::rename(p, base / "kept");
           fs::create_directory(p);
           for (const auto& e : fs::directory_iterator(base / "kept")) fs::copy(e.path(), p / e.path().filename());
         },
         1},
    };
    for (const auto& c : cases) {
      test_files::TempFolder base("docreach-put");
      const fs::path p = base.Root() / "P";
      const fs::path in = base.Root() / "IN";
      LayOutWithInputsBeside(p, in);
      {
        AnsweringDialogs granting(Dialogs::kIdYes);
        QVERIFY2(Open(p / "sample.dat", granting) && granting.Questions().size() == 1, c.name);
        platform::SetUserDialogs(nullptr);
      }
      c.put(p, base.Root());
      const FolderBytes inBefore = Snapshot(in);
      AnsweringDialogs dialogs(Dialogs::kIdNo);
      std::unique_ptr<CZKTDoc> doc = Open(p / "sample.dat", dialogs);
      QVERIFY2(doc, c.name);
      const std::vector<std::string> asked = dialogs.Questions();
      QVERIFY2(asked.size() == c.asked, c.name);
      if (c.asked > 0)
        QVERIFY2(Contains(asked[0], fs::canonical(in).string() + "  (输入目录 (InputDirectory)"), asked[0].c_str());
      doc.reset();
      platform::SetUserDialogs(nullptr);
      QVERIFY2(Snapshot(in) == inBefore, c.name);
    }
  }
};

CORVANE_APP_TEST(DocReachTest);

#include "test_docreach.moc"
