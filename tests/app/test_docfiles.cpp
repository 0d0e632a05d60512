// The files beside a network as the document's writers leave them: every writer with a fault at each
// step of its one commit (and its process killed there, the next open putting the files right, or
// saying file by file what it could not; another network sharing the input folder opened first;
// a commit that cannot put its files back), the save records of a folder received from someone
// acted on never, a
// PCE table and run parameters edited rather than regenerated, another project's files asked about
// and then kept out of every save, an outside edit made while a question is up, typed values no file
// took, and the demand sheet on files it cannot follow or read.

#include <QDialog>
#include <QLineEdit>
#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "app/ZKTDoc.h"
#include "dialogs/DemandSheet.h"
#include "dialogs/DlgSystemParams.h"
#include "dialogs/GradeLengthPCEPage.h"
#include "dialogs/GridCtrl.h"
#include "dialogs/PropertySheet.h"
#include "dtainput/DtaParams.h"
#include "dtainput/ObservationFile.h"
#include "dtainput/OdDemand.h"
#include "netfiles/GradeLengthPceFile.h"
#include "network/Node.h"
#include "network/Sensor.h"
#include "network/TurnProhibitors.h"
#include "platform/AtomicSave.h"
#include "platform/FolderLock.h"
#include "platform/Folders.h"
#include "platform/SaveRecord.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "session/DtaSet.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/ObservationTexts.h"
#include "tests/app/TaskTestSupport.h"
#include "tests/support/ScopedUserSettings.h"
#include "tests/support/TempFiles.h"

extern char** environ;

namespace {

using namespace observation_texts;

namespace fs = std::filesystem;
using platform::SaveStep;
using platform::ScriptedUserDialogs;
using Dialogs = platform::IUserDialogs;

// ---- the folder as files ----------------------------------------------------------------------

// The files of a folder and those below it, by path from the folder ("input/flow.dat"), with their
// bytes.
using FolderBytes = std::map<std::string, std::string>;

FolderBytes Snapshot(const fs::path& root) {
  FolderBytes bytes;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) bytes[fs::relative(e.path(), root).generic_string()] = test_files::ReadBytes(e.path());
  return bytes;
}

// What a writer did to the folder: each file it wrote with its new bytes, each it removed without.
using FolderChanges = std::map<std::string, std::optional<std::string>>;

FolderChanges Diff(const FolderBytes& before, const FolderBytes& after) {
  FolderChanges changes;
  for (const auto& [name, bytes] : after)
    if (before.count(name) == 0 || before.at(name) != bytes) changes[name] = bytes;
  for (const auto& [name, bytes] : before)
    if (after.count(name) == 0) changes[name] = std::nullopt;
  return changes;
}

FolderBytes Applied(FolderBytes bytes, const FolderChanges& changes) {
  for (const auto& [name, now] : changes) {
    if (now) bytes[name] = *now;
    else bytes.erase(name);
  }
  return bytes;
}

// What a save leaves when it does not finish: its temporaries, backups and records, in the folder
// and below.
std::vector<std::string> Leftovers(const fs::path& root) {
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (name.find(".tmp-") != std::string::npos || name.find(".bak-") != std::string::npos ||
        name.find(".journal") != std::string::npos)
      left.push_back(fs::relative(e.path(), root).string());
  }
  return left;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The folder's files as "all old" or "all new" or what differs.
std::string Compare(const FolderBytes& now, const FolderBytes& old, const FolderBytes& fresh) {
  if (now == old) return "old";
  if (now == fresh) return "new";
  std::vector<std::string> differ;
  for (const auto& [name, bytes] : Diff(old, now)) differ.push_back(name + (bytes ? "" : " (gone)"));
  return "split: differ from the old files: " + Joined(differ);
}

// ---- texts ---------------------------------------------------------------------------------

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) qFatal("no \"%s\" in the text", from.c_str());
  return text.replace(at, from.size(), to);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A setup step a case cannot go on without (also in a child process, which has no QtTest check to
// report to its parent).
void Require(bool holds, const char* what) {
  if (!holds) qFatal("%s", what);
}

// A document opened on the network file `name` of `root`, talking to `dialogs`.
std::unique_ptr<CZKTDoc> Open(const fs::path& root, const char* name, ScriptedUserDialogs& dialogs) {
  auto doc = std::make_unique<CZKTDoc>();
  platform::SetUserDialogs(&dialogs);  // the document installed its own
  if (!doc->OnOpenDocument((root / name).string())) return nullptr;
  return doc;
}

// Scripted answers, with something done when a question arrives whose text holds `when` (GBK):
// what another program does while the user reads it.
class ActingDialogs : public ScriptedUserDialogs {
 public:
  std::string when;
  std::function<void()> act;

  int MessageBox(std::string_view text, std::string_view caption, unsigned flags) override {
    if (act && !when.empty() && text.find(when) != std::string_view::npos) std::exchange(act, nullptr)();
    return ScriptedUserDialogs::MessageBox(text, caption, flags);
  }
};

// The open's question about the folders a network's files name outside its own folder.
constexpr const char* kReachQuestion = "这个路网的文件指向它的文件夹 ";

bool AsksForReach(std::string_view text) { return text.find(platform::Utf8ToGbk(kReachQuestion)) != std::string_view::npos; }

// Scripted answers, and `answer` to the open's question about the folders outside the network's:
// 是 by default (the user's own layout, granted once), 否 for a folder received from someone.
class GrantingDialogs : public ScriptedUserDialogs {
 public:
  explicit GrantingDialogs(int answer = kIdYes) : answer_(answer) {}
  int MessageBox(std::string_view text, std::string_view caption, unsigned flags) override {
    if (AsksForReach(text)) {
      ++asked;
      return answer_;
    }
    return ScriptedUserDialogs::MessageBox(text, caption, flags);
  }
  int asked = 0;

 private:
  int answer_;
};

// ---- the commit and its faults ----------------------------------------------------------------

// Where the first commit after a CommitWatch is made goes wrong.
struct Fault {
  enum class Kind {
    kNone,
    kTemporary,      // the temporary of target `index` cannot be written
    kKillTemporary,  // the process ends as the temporary of target `index` is written (no record yet)
    kRename,         // the rename of target `index` fails
    kKillBefore,     // the process ends just before the rename of target `index`
    kKillAfter,      // the process ends just after the rename of target `index`
  };
  Kind kind = Kind::kNone;
  std::size_t index = 0;
};

std::string Describe(const Fault& fault) {
  switch (fault.kind) {
    case Fault::Kind::kNone: return "no fault";
    case Fault::Kind::kTemporary: return "temporary " + std::to_string(fault.index) + " not written";
    case Fault::Kind::kKillTemporary: return "killed at temporary " + std::to_string(fault.index);
    case Fault::Kind::kRename: return "rename " + std::to_string(fault.index) + " fails";
    case Fault::Kind::kKillBefore: return "killed before rename " + std::to_string(fault.index);
    case Fault::Kind::kKillAfter: return "killed after rename " + std::to_string(fault.index);
  }
  return "?";
}

// The temporaries of the save under way in `root` and below, each with the file it replaces (by path from
// `root`).
std::map<std::string, std::string> Temporaries(const fs::path& root) {
  const std::string mark = ".tmp-";
  std::map<std::string, std::string> temporaries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    const std::size_t at = name.rfind(mark);
    if (name.front() != '.' || at == std::string::npos) continue;
    const fs::path target = fs::relative(e.path().parent_path() / name.substr(1, at - 1), root);
    temporaries[fs::relative(e.path(), root).generic_string()] = target.generic_string();
  }
  return temporaries;
}

// Watches the first commit of the process after it is made (the writer's: a later one, the
// settings' file say, goes unwatched), tells which target each rename replaced, and makes the fault
// there. The hook is removed when the watch goes.
class CommitWatch {
 public:
  struct Seen {
    std::map<std::size_t, std::string> renamed;  // target index -> the file its rename replaced
    bool faulted = false;                        // the fault's step came
    bool ended = false;                          // the commit ended (or failed at the fault)
  };

  CommitWatch(fs::path root, Fault fault) : seen_(std::make_shared<Seen>()) {
    auto pending = std::make_shared<std::map<std::string, std::string>>();
    platform::SetSaveFaultHookForTesting([root = std::move(root), fault, seen = seen_, pending](SaveStep step,
                                                                                                 std::size_t index) {
      if (seen->ended) return true;
      const bool here = index == fault.index;
      switch (step) {
        case SaveStep::TemporaryWritten:
          if (fault.kind == Fault::Kind::kKillTemporary && here) ::kill(::getpid(), SIGKILL);
          if (fault.kind == Fault::Kind::kTemporary && here) return Faulted(*seen);
          break;
        case SaveStep::Rename:
          *pending = Temporaries(root);
          if (fault.kind == Fault::Kind::kKillBefore && here) ::kill(::getpid(), SIGKILL);
          if (fault.kind == Fault::Kind::kRename && here) return Faulted(*seen);
          break;
        case SaveStep::Renamed: {
          const std::map<std::string, std::string> left = Temporaries(root);
          for (const auto& [temporary, target] : *pending)
            if (left.count(temporary) == 0) seen->renamed[index] = target;
          if (fault.kind == Fault::Kind::kKillAfter && here) ::kill(::getpid(), SIGKILL);
          break;
        }
        case SaveStep::TargetsSynced: seen->ended = true; break;
        default: break;
      }
      return true;
    });
  }
  ~CommitWatch() { platform::SetSaveFaultHookForTesting({}); }
  CommitWatch(const CommitWatch&) = delete;
  CommitWatch& operator=(const CommitWatch&) = delete;

  const Seen& Watched() const { return *seen_; }

 private:
  static bool Faulted(Seen& seen) {
    seen.faulted = seen.ended = true;
    return false;
  }
  std::shared_ptr<Seen> seen_;
};

// ---- the writers ----------------------------------------------------------------------------

// One writer's course on an open document.
struct WriterRun {
  CZKTDoc& doc;
  fs::path root;
  ScriptedUserDialogs& dialogs;
  bool failing = false;        // the commit will fail: its message is answered
  std::function<void()> arm;   // called right before the command that commits
};

struct Writer {
  const char* name;
  const char* network;                   // the network file a reopen opens
  std::set<std::string> written;         // the files the commit writes
  std::set<std::string> removed;         // and those it removes
  const char* failureSaid;               // how the message of a failed commit begins
  std::function<void(const fs::path&)> prepare;  // the folder before the document opens
  // The command; whether it says it did what was asked (the save saved, the sheet closed).
  std::function<bool(WriterRun&)> act;
};

constexpr const char* kSaveFailed = "保存失败, 网络未保存, 原来的文件保持不变。";

// A paths.dat of a run before, made for the network as the folder holds it: a save keeps it while
// the network keeps what its paths were made for, and removes it otherwise.
void LeavePathSets(const fs::path& root) { test_files::WriteBytes(root / "paths.dat", "paths of an earlier run\r\n"); }

// A turn prohibited (the first of a node's links into its first link out): paths made before may
// take it, so a save removes paths.dat.
void ProhibitATurn(CTrafficNetwork& network) {
  for (const CNode& node : network.Nodes()) {
    if (node.inLinks.empty() || node.outLinks.size() < 2) continue;
    CTurnProhibitors turn;
    turn.fromLink = node.inLinks.front();
    turn.toLink = node.outLinks.back();
    network.AddTurnProhibitor(turn);
    return;
  }
  Require(false, "no node to prohibit a turn at");
}

bool SaveInPlace(WriterRun& run) {
  run.doc.MarkModified(true);
  if (run.failing) run.dialogs.ReplyMessageBox(Dialogs::kIdOk);
  run.arm();
  return run.doc.OnFileSave();
}

// PCE系数设定: the second factor of the first grade's first row becomes `value`.
void EditPce(CZKTDoc& doc, const QString& value) {
  doc.RunModal = [value](QDialog& d) {
    auto* sheet = qobject_cast<CPropertySheet*>(&d);
    Require(sheet != nullptr && sheet->windowTitle() == QStringLiteral("PCE系数设定"), "not the PCE sheet");
    sheet->SetActivePage(0);
    auto* page = static_cast<CGradeLengthPCEPage*>(sheet->GetPage(0));
    page->Grid().SetItemText(1, 2, value);
    sheet->accept();
    return sheet->result();
  };
  doc.OnPceFactors();
  doc.RunModal = nullptr;
}

// PCE系数设定: a table for `grade` added as a copy of the one shown.
void AddPceGrade(CZKTDoc& doc, int grade) {
  doc.RunModal = [grade](QDialog& d) {
    auto* sheet = qobject_cast<CPropertySheet*>(&d);
    Require(sheet != nullptr && sheet->windowTitle() == QStringLiteral("PCE系数设定"), "not the PCE sheet");
    sheet->SetActivePage(0);
    auto* page = static_cast<CGradeLengthPCEPage*>(sheet->GetPage(0));
    page->findChild<QLineEdit*>(QStringLiteral("1028"))->setText(QString::number(grade));
    page->OnAddCopy();
    sheet->accept();
    return sheet->result();
  };
  doc.OnPceFactors();
  doc.RunModal = nullptr;
}

const std::vector<Writer>& Writers() {
  static const std::vector<Writer> writers = {
      {"保存 after sensor 1 was deleted and a turn prohibited",
       "sample.dat",
       {"sample.dat", "signal.txt", "flow.dat", "speed.dat", "varcov.dat"},
       {"paths.dat"},
       kSaveFailed,
       LeavePathSets,
       [](WriterRun& run) {
         run.doc.Network().DeleteSensor(run.doc.Network().FindSensor(1));
         ProhibitATurn(run.doc.Network());
         // Saved, it says it removed paths.dat and why.
         if (!run.failing) run.dialogs.ReplyMessageBox(Dialogs::kIdOk);
         return SaveInPlace(run);
       }},
      // The run's paths.dat stays: typed values are nothing its paths depend on.
      {"保存 after a value was typed",
       "sample.dat",
       {"sample.dat", "signal.txt", "flow.dat"},
       {},
       kSaveFailed,
       {},
       [](WriterRun& run) {
         Require(run.doc.PrepareDtaSystem(false).ok, "the sample's set is not prepared");
         std::vector<double> flows, speeds;
         run.doc.GetSensorObservations(4, flows, speeds);
         Require(flows.size() > 1, "no periods for the typed values");
         flows[1] = 555.0;
         run.doc.SetSensorObservations(4, flows, speeds);
         return SaveInPlace(run);
       }},
      // paths.dat, which both networks read, stays: the sensors are nothing its paths depend on.
      {"另存为 beside the original after sensor 1 was deleted, 是",
       "variant.dat",
       {"variant.dat", "signal.txt", "flow.dat", "speed.dat", "varcov.dat", "dtaParam.dat"},
       {},
       kSaveFailed,
       LeavePathSets,
       [](WriterRun& run) {
         run.doc.Network().DeleteSensor(run.doc.Network().FindSensor(1));
         run.doc.MarkModified(true);
         run.dialogs.ReplyFileName((run.root / "variant.dat").string());
         run.dialogs.ReplyMessageBox(Dialogs::kIdYes);
         if (run.failing) run.dialogs.ReplyMessageBox(Dialogs::kIdOk);
         run.arm();
         return run.doc.OnFileSaveAs();
       }},
      {"需求数据's 确定 with a new OD pair",
       "sample.dat",
       {"demand.dat", "truck_demand.dat", "varcov.dat", "fmatrix.dat"},
       {},
       "需求数据未保存, 各文件均保持原样:",
       {},
       [](WriterRun& run) {
         Require(run.doc.PrepareDtaSystem(false).ok, "the sample's set is not prepared");
         bool accepted = false;
         run.doc.RunModal = [&](QDialog& d) {
           auto* sheet = qobject_cast<CDemandSheet*>(&d);
           Require(sheet != nullptr, "not the demand sheet");
           sheet->SetActivePage(0);
           sheet->TotalPage().Grid().SetItemText(2, 2, QStringLiteral("10"));  // 1 -> 1, a pair no file has
           if (run.failing) run.dialogs.ReplyMessageBox(Dialogs::kIdOk);
           run.arm();
           sheet->accept();
           accepted = sheet->result() == QDialog::Accepted;
           if (!accepted) sheet->reject();  // it stayed open: the user gives up
           return sheet->result();
         };
         run.doc.OnDemandData();
         run.doc.RunModal = nullptr;
         return accepted;
       }},
      {"保存 after a PCE系数设定 edit",
       "sample.dat",
       {"sample.dat", "signal.txt", "GradeLengthPCE.dat"},
       {},
       kSaveFailed,
       {},
       [](WriterRun& run) {
         EditPce(run.doc, QStringLiteral("1.75"));
         return SaveInPlace(run);
       }},
      {"系统参数设置's OK",
       "sample.dat",
       {"dtaParam.dat"},
       {},
       "运行参数文件未能保存。",
       {},
       [](WriterRun& run) {
         run.doc.RunModal = [](QDialog& d) {
           auto* dialog = qobject_cast<CDlgSystemParams*>(&d);
           Require(dialog != nullptr, "not the run-parameter dialog");
           dialog->OnInitDialog();
           dialog->findChild<QLineEdit*>(QStringLiteral("1157"))->setText(QStringLiteral("30"));
           dialog->accept();
           return dialog->result();
         };
         if (run.failing) run.dialogs.ReplyMessageBox(Dialogs::kIdOk);
         run.arm();
         run.doc.OnSystemParameters();
         run.doc.RunModal = nullptr;
         return Contains(test_files::ReadBytes(run.root / "dtaParam.dat"), "OdInterval = 30");
       }},
  };
  return writers;
}

// ---- a writer in a child process --------------------------------------------------------------

// What the parent tells the child: the writer, the fault, the folder, where the child puts the
// files as they were right before the commit.
constexpr const char* kChildVariable = "CORVANE_DOCFILES_CHILD";

struct ChildOrder {
  std::size_t writer = 0;
  Fault fault;
  fs::path root;
  fs::path before;

  std::string Format() const {
    return std::to_string(writer) + ";" + std::to_string(static_cast<int>(fault.kind)) + ";" +
           std::to_string(fault.index) + ";" + root.string() + ";" + before.string();
  }
  static std::optional<ChildOrder> Parse(const std::string& text) {
    std::vector<std::string> fields{std::string()};
    for (char c : text) {
      if (c == ';') fields.emplace_back();
      else fields.back() += c;
    }
    if (fields.size() != 5) return std::nullopt;
    ChildOrder order;
    order.writer = std::stoul(fields[0]);
    order.fault.kind = static_cast<Fault::Kind>(std::stoi(fields[1]));
    order.fault.index = std::stoul(fields[2]);
    order.root = fields[3];
    order.before = fields[4];
    return order;
  }
};

struct ChildEnd {
  int signal = 0;    // the signal that ended it, if one did
  int code = -1;     // its exit code, when it exited
  std::string said;  // its standard output and error
};

// A child process started and not yet waited for.
struct Child {
  pid_t pid = 0;
  fs::path log;
};

// Where a child finds the ends of the pipes its parent gives it.
constexpr int kChildReads = 200;
constexpr int kChildWrites = 201;

// Runs this program again as a fresh process (the test program has Qt's threads and the loops': a
// plain fork would copy their locks mid-use), with only the test function `slot` of this class and
// `variable`=`value` in its environment; `pipes` (read end, write end; -1 for none) become its
// kChildReads and kChildWrites. What it says goes to a file in `own`, and so do its temporary
// folders (its settings' home), which a kill leaves behind: they go with `own`.
Child StartChild(const char* slot, const char* variable, const std::string& value, const fs::path& own,
                 std::pair<int, int> pipes = {-1, -1}) {
  Child child;
  std::vector<std::string> variables;
  for (char** v = environ; *v != nullptr; ++v) {
    const std::string text(*v);
    if (text.rfind("CORVANE_DOCFILES_", 0) != 0 && text.rfind("TMPDIR=", 0) != 0) variables.push_back(text);
  }
  variables.push_back(std::string(variable) + "=" + value);
  variables.push_back("TMPDIR=" + own.string());
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe";
  std::string suite = "DocFilesTest";
  std::string function = slot;
  std::vector<char*> argv{program.data(), suite.data(), function.data(), nullptr};
  child.log = own / "child.txt";
  const std::string log = child.log.string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (pipes.first >= 0) posix_spawn_file_actions_adddup2(&actions, pipes.first, kChildReads);
  if (pipes.second >= 0) posix_spawn_file_actions_adddup2(&actions, pipes.second, kChildWrites);
  if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) child.pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

ChildEnd WaitFor(const Child& child) {
  ChildEnd end;
  if (child.pid == 0) {
    end.said = "cannot start the child";
    return end;
  }
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  if (WIFEXITED(status)) end.code = WEXITSTATUS(status);
  end.said = test_files::ReadBytes(child.log);
  return end;
}

ChildEnd RunInChild(const char* slot, const ChildOrder& order, const fs::path& own) {
  return WaitFor(StartChild(slot, kChildVariable, order.Format(), own));
}

// What the parent tells the child of the other window: "save" or "pause", then the folder.
constexpr const char* kWindowVariable = "CORVANE_DOCFILES_WINDOW";

// The first block of flow.dat as the runs read it.
std::vector<double> FirstFlows(const fs::path& root) {
  const CObservationMap flows = ReadBlocks((root / "flow.dat").string(), ObservationValue::WholeCount);
  return flows.empty() ? std::vector<double>() : flows.begin()->second;
}

// `bytes` with its last digit changed: another program's edit of one value, in place, the size kept.
std::string WithLastDigitChanged(std::string bytes) {
  const std::size_t at = bytes.find_last_of("0123456789");
  Require(at != std::string::npos, "no digit to change");
  bytes[at] = bytes[at] == '7' ? '8' : '7';
  return bytes;
}

// What a clean run of a writer did.
struct CleanRun {
  FolderBytes before;   // right before the command that commits
  FolderChanges changes;
  std::map<std::size_t, std::string> renamed;  // target index -> file
  int sensorsBefore = 0;
  int sensorsAfter = 0;  // in the network file a reopen reads
  bool done = false;     // the command said it did what was asked
  std::vector<std::string> said;
  std::size_t pendingReplies = 0;
};

// The recovery's one line at an open: "finished" or "undone", and the files it names.
struct RecoveryLine {
  bool finished = false;
  bool undone = false;
  std::set<std::string> files;
};

RecoveryLine ParseRecovery(const std::string& line) {
  RecoveryLine parsed;
  const std::string finished = "上次被中断的保存已在打开前完成, 这些文件都是保存后的内容: ";
  const std::string undone = "上次被中断的保存已在打开前撤销, 这些文件都保持保存前的内容: ";
  std::string names;
  if (line.rfind(finished, 0) == 0) {
    parsed.finished = true;
    names = line.substr(finished.size());
  } else if (line.rfind(undone, 0) == 0) {
    parsed.undone = true;
    names = line.substr(undone.size());
  }
  for (std::size_t from = 0; !names.empty();) {
    const std::size_t at = names.find(", ", from);
    parsed.files.insert(names.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 2;
  }
  return parsed;
}

}  // namespace

class DocFilesTest : public QObject {
  Q_OBJECT
 private:
  std::optional<test_settings::ScopedUserSettings> settings_;

  // The writer run without a fault on a scratch copy of the sample, and the network it saved read
  // back.
  static CleanRun RunClean(const Writer& writer) {
    CleanRun clean;
    task_test::ScratchSample sample;
    if (writer.prepare) writer.prepare(sample.folder.Root());
    ScriptedUserDialogs dialogs;
    std::unique_ptr<CZKTDoc> doc = Open(sample.folder.Root(), "sample.dat", dialogs);
    Require(doc != nullptr, "the sample did not open");
    clean.sensorsBefore = doc->Network().GetSensorCount();
    std::optional<CommitWatch> watch;
    WriterRun run{*doc, sample.folder.Root(), dialogs, false, [&] {
                    clean.before = Snapshot(sample.folder.Root());
                    watch.emplace(sample.folder.Root(), Fault{});
                  }};
    clean.done = writer.act(run);
    clean.said = SaidSince(dialogs, 0);
    clean.pendingReplies = dialogs.PendingReplies();
    clean.renamed = watch->Watched().renamed;
    watch.reset();
    doc.reset();
    clean.changes = Diff(clean.before, Snapshot(sample.folder.Root()));
    ScriptedUserDialogs quiet;
    std::unique_ptr<CZKTDoc> reopened = Open(sample.folder.Root(), writer.network, quiet);
    Require(reopened != nullptr, "the saved network did not open");
    clean.sensorsAfter = reopened->Network().GetSensorCount();
    platform::SetUserDialogs(nullptr);
    return clean;
  }

 private slots:
  void init() { settings_.emplace(); }
  void cleanup() {
    platform::SetUserDialogs(nullptr);
    platform::SetSaveFaultHookForTesting({});
    settings_.reset();
  }

  // Every writer of the files beside a network commits them in one transaction. A clean run writes
  // exactly the writer's files, in one commit. A temporary that cannot be written, or a rename that
  // fails (each in turn), leaves every file as it was and nothing beside them, the user is told by
  // the writer's own message, and a reopen finds nothing to put right. A process killed right after
  // any rename leaves the files split; the next open finishes the save before it reads the network,
  // says so in one line naming the files, and leaves every file new and nothing beside them.
  void everyWriterCommitsItsFilesWhole() {
    for (std::size_t w = 0; w < Writers().size(); ++w) {
      const Writer& writer = Writers()[w];
      const CleanRun clean = RunClean(writer);
      QVERIFY2(clean.done && clean.pendingReplies == 0, (std::string(writer.name) + ": " + Joined(clean.said)).c_str());
      // Exactly the writer's files, in one commit: one rename per file written.
      std::set<std::string> written, removed, renamed;
      for (const auto& [name, bytes] : clean.changes) (bytes ? written : removed).insert(name);
      for (const auto& [index, name] : clean.renamed) renamed.insert(name);
      QVERIFY2(removed == writer.removed, writer.name);
      QVERIFY2(renamed == writer.written, (std::string(writer.name) + ": its commit renamed " +
                                           Joined({renamed.begin(), renamed.end()}))
                                              .c_str());
      for (const std::string& name : written) QVERIFY2(writer.written.count(name) == 1, name.c_str());

      std::vector<Fault> faults{{Fault::Kind::kTemporary, clean.renamed.rbegin()->first}};
      for (const auto& [index, name] : clean.renamed) faults.push_back({Fault::Kind::kRename, index});
      // A commit of one file keeps no record: its one rename is whole.
      if (clean.renamed.size() > 1)
        for (const auto& [index, name] : clean.renamed) faults.push_back({Fault::Kind::kKillAfter, index});

      for (const Fault& fault : faults) {
        const std::string name = std::string(writer.name) + ", " + Describe(fault);
        const char* row = name.c_str();
        task_test::ScratchSample sample;
        const fs::path& root = sample.folder.Root();
        if (writer.prepare) writer.prepare(root);
        FolderBytes before;
        bool killed = fault.kind == Fault::Kind::kKillAfter;
        if (killed) {
          test_files::TempFolder side("docfiles-child");
          const ChildEnd end = RunInChild("writerKilledInChild", {w, fault, root, side.Root() / "before"}, side.Root());
          QVERIFY2(end.signal == SIGKILL, (name + ": the child was not killed at the step\n" + end.said).c_str());
          before = Snapshot(side.Root() / "before");
          // The record is there for the next open: the save was cut short half way.
          const std::vector<std::string> left = Leftovers(root);
          QVERIFY2(std::any_of(left.begin(), left.end(), [](const std::string& f) { return Contains(f, ".journal"); }),
                   row);
        } else {
          ScriptedUserDialogs dialogs;
          std::unique_ptr<CZKTDoc> doc = Open(root, "sample.dat", dialogs);
          QVERIFY2(doc, row);
          std::optional<CommitWatch> watch;
          WriterRun run{*doc, root, dialogs, true, [&] {
                          before = Snapshot(root);
                          watch.emplace(root, fault);
                        }};
          const std::size_t logged = dialogs.Log().size();
          const bool done = writer.act(run);
          QVERIFY2(watch && watch->Watched().faulted, (name + ": the commit never came to the step").c_str());
          watch.reset();
          QVERIFY2(!done, row);
          QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
          // The last message is the failure's, naming the file that failed.
          const std::vector<std::string> said = SaidSince(dialogs, logged);
          QVERIFY2(!said.empty() && said.back().rfind(writer.failureSaid, 0) == 0,
                   said.empty() ? row : said.back().c_str());
          QVERIFY2(Contains(said.back(), (root / clean.renamed.at(fault.index)).string() + " "), said.back().c_str());
          // A save that failed keeps what it was to write.
          if (writer.failureSaid == std::string(kSaveFailed)) QVERIFY2(doc->IsModified(), row);
          QVERIFY2(Snapshot(root) == before, (name + ": " + Compare(Snapshot(root), before, before)).c_str());
          QVERIFY2(Leftovers(root).empty(), (name + ": left " + Joined(Leftovers(root))).c_str());
        }
        const FolderBytes after = Applied(before, clean.changes);

        // The next open: it puts right what the kill left before it reads the network, and says so.
        ScriptedUserDialogs reopening;
        if (killed) reopening.ReplyMessageBox(Dialogs::kIdOk);
        const char* network = killed ? writer.network : "sample.dat";
        std::unique_ptr<CZKTDoc> reopened = Open(root, network, reopening);
        QVERIFY2(reopened, row);
        QCOMPARE(reopening.PendingReplies(), std::size_t{0});
        const std::vector<ScriptedUserDialogs::Entry> log = reopening.Log();
        QCOMPARE(log.size(), std::size_t{killed ? 1u : 0u});
        if (killed) {
          const RecoveryLine line = ParseRecovery(platform::GbkToUtf8(log[0].text));
          QVERIFY2(line.finished, platform::GbkToUtf8(log[0].text).c_str());
          std::set<std::string> files = writer.written;
          files.insert(writer.removed.begin(), writer.removed.end());
          QVERIFY2(line.files == files, platform::GbkToUtf8(log[0].text).c_str());
          QCOMPARE(platform::GbkToUtf8(log[0].caption), std::string("提示"));
        }
        const FolderBytes now = Snapshot(root);
        QVERIFY2(now == (killed ? after : before), (name + ": " + Compare(now, before, after)).c_str());
        QVERIFY2(Leftovers(root).empty(), (name + ": left " + Joined(Leftovers(root))).c_str());
        QCOMPARE(reopened->Network().GetSensorCount(), killed ? clean.sensorsAfter : clean.sensorsBefore);
        platform::SetUserDialogs(nullptr);
      }
    }
  }

  // A save killed part way through is put right before the network it wrote is read: finished when
  // every temporary is there (the network read is the saved one, without sensor 1, though the kill
  // came before any file was replaced), undone when one is gone (the network read is the one
  // before, though the kill came after the network file was replaced). One line tells which.
  void interruptedSaveIsPutRightBeforeTheNetworkIsRead() {
    const Writer& writer = Writers().front();
    const CleanRun clean = RunClean(writer);
    QCOMPARE(clean.renamed.at(0), std::string("sample.dat"));
    const struct {
      const char* name;
      Fault fault;
      const char* lost;  // the temporary removed after the kill
      bool finished;
    } cases[] = {
        {"killed before the first rename", {Fault::Kind::kKillBefore, 0}, nullptr, true},
        {"killed after the network file's rename, flow.dat's temporary gone", {Fault::Kind::kKillAfter, 0}, "flow.dat",
         false},
    };
    for (const auto& c : cases) {
      task_test::ScratchSample sample;
      const fs::path& root = sample.folder.Root();
      writer.prepare(root);
      test_files::TempFolder side("docfiles-child");
      const ChildEnd end = RunInChild("writerKilledInChild", {0, c.fault, root, side.Root() / "before"}, side.Root());
      QVERIFY2(end.signal == SIGKILL, (std::string(c.name) + "\n" + end.said).c_str());
      const FolderBytes before = Snapshot(side.Root() / "before");
      const FolderBytes after = Applied(before, clean.changes);
      QCOMPARE(test_files::ReadBytes(root / "sample.dat") == before.at("sample.dat"), c.fault.kind == Fault::Kind::kKillBefore);
      if (c.lost != nullptr) {
        int removed = 0;
        for (const auto& e : fs::directory_iterator(root))
          if (e.path().filename().string().rfind("." + std::string(c.lost) + ".tmp-", 0) == 0)
            removed += fs::remove(e.path()) ? 1 : 0;
        QCOMPARE(removed, 1);
      }
      ScriptedUserDialogs reopening;
      reopening.ReplyMessageBox(Dialogs::kIdOk);
      std::unique_ptr<CZKTDoc> reopened = Open(root, "sample.dat", reopening);
      QVERIFY2(reopened, c.name);
      const std::vector<std::string> said = SaidSince(reopening, 0);
      QCOMPARE(said.size(), std::size_t{1});
      const RecoveryLine line = ParseRecovery(said[0]);
      QVERIFY2(c.finished ? line.finished : line.undone, said[0].c_str());
      QVERIFY2(line.files.count("sample.dat") == 1 && line.files.count("flow.dat") == 1, said[0].c_str());
      QCOMPARE(reopened->Network().GetSensorCount(), c.finished ? clean.sensorsAfter : clean.sensorsBefore);
      const FolderBytes now = Snapshot(root);
      QVERIFY2(now == (c.finished ? after : before), (std::string(c.name) + ": " + Compare(now, before, after)).c_str());
      QVERIFY2(Leftovers(root).empty(), Joined(Leftovers(root)).c_str());
      platform::SetUserDialogs(nullptr);
    }
  }

  // A project whose run inputs lie in a folder of their own (dtaParam.dat's InputDirectory): a save
  // killed part way through leaves nothing in that folder either once the network is opened again.
  // Killed before its record was in place, every file is as before; killed after a rename, the save
  // is finished, also the demand sheet's, whose files all lie in the input folder.
  void killedSavesLeaveNothingInTheInputFolder() {
    const auto inputsInAFolder = [](const fs::path& root) {
      fs::create_directory(root / "input");
      for (const auto& e : fs::directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && name != "sample.dat" && name != "signal.txt" && name != "dtaParam.dat")
          fs::rename(e.path(), root / "input" / name);
      }
      test_files::WriteBytes(root / "dtaParam.dat", Replaced(test_files::ReadBytes(root / "dtaParam.dat"), "[Files]\r\n",
                                                             "[Files]\r\nInputDirectory = \"input\"\r\n"));
    };
    const struct {
      const char* name;
      std::size_t writer;
      Fault fault;
      bool finished;
    } cases[] = {
        {"保存 killed while its temporaries are written", 0, {Fault::Kind::kKillTemporary, 0}, false},
        {"保存 killed after its third rename", 0, {Fault::Kind::kKillAfter, 2}, true},
        {"需求数据 killed after its second rename", 3, {Fault::Kind::kKillAfter, 1}, true},
    };
    std::map<std::size_t, CleanRun> clean;
    for (const auto& c : cases) {
      Writer writer = Writers()[c.writer];
      writer.prepare = [&](const fs::path& root) {
        inputsInAFolder(root);
        if (c.writer == 0) LeavePathSets(root / "input");
      };
      if (clean.count(c.writer) == 0) {
        clean[c.writer] = RunClean(writer);
        QVERIFY2(clean[c.writer].done, c.name);
        QVERIFY2(clean[c.writer].changes.count("input/varcov.dat") == 1, c.name);
      }
      task_test::ScratchSample sample;
      const fs::path& root = sample.folder.Root();
      writer.prepare(root);
      test_files::TempFolder side("docfiles-child");
      const ChildEnd end = RunInChild("writerKilledInChild", {c.writer, c.fault, root, side.Root() / "before"}, side.Root());
      QVERIFY2(end.signal == SIGKILL, (std::string(c.name) + "\n" + end.said).c_str());
      const FolderBytes before = Snapshot(side.Root() / "before");
      const FolderBytes after = Applied(before, clean[c.writer].changes);
      QVERIFY2(!Leftovers(root / "input").empty(), c.name);

      ScriptedUserDialogs reopening;
      if (c.finished) reopening.ReplyMessageBox(Dialogs::kIdOk);
      std::unique_ptr<CZKTDoc> reopened = Open(root, "sample.dat", reopening);
      QVERIFY2(reopened, c.name);
      const std::vector<std::string> said = SaidSince(reopening, 0);
      QVERIFY2(said.size() == (c.finished ? 1u : 0u), (std::string(c.name) + ": said " + Joined(said)).c_str());
      if (c.finished) QVERIFY2(ParseRecovery(said[0]).finished, said[0].c_str());
      const FolderBytes now = Snapshot(root);
      QVERIFY2(now == (c.finished ? after : before), (std::string(c.name) + ": " + Compare(now, before, after)).c_str());
      QVERIFY2(Leftovers(root).empty(), (std::string(c.name) + ": left " + Joined(Leftovers(root))).c_str());
      platform::SetUserDialogs(nullptr);
    }
  }

  // A save killed right after its first rename (sample.dat new, the rest old), then at the next open
  // a recovery that cannot make the files whole: the folder takes no rename, or a backup and a
  // temporary are gone, or flow.dat was written after the crash (179 -> 999). The open says which
  // files are new and which old (or which were written since, left as they are), names the record
  // it keeps for a later try, and until an open finds them paired the document takes the
  // observation files that no longer pair with the network file as not its own: a run is told so.
  // An open after the folder takes renames again finishes the save; a flow.dat written since still
  // holds five sensors' counts for four, and every later open names it again.
  void interruptedSaveThatCannotBeMadeWholeIsToldFileByFile() {
    const Writer& writer = Writers().front();
    const CleanRun clean = RunClean(writer);
    QCOMPARE(clean.renamed.at(0), std::string("sample.dat"));
    const auto sideFile = [](const fs::path& root, const char* target, const char* kind) {
      for (const auto& e : fs::directory_iterator(root))
        if (e.path().filename().string().rfind("." + std::string(target) + "." + kind + "-", 0) == 0) return e.path();
      return fs::path();
    };
    const struct {
      const char* name;
      std::function<void(const fs::path&)> afterKill;
      bool refuseChanges;  // every rename and removal of the recovery fails, as in a read-only folder
      std::set<std::string> newOnes, oldOnes, changed;  // as the open tells them
      std::set<std::string> unpaired;                   // the observation files a run is told of
      const char* nextOpen;  // how what the open after says begins, the fault gone ("" nothing)
    } cases[] = {
        {"the folder takes no rename", [](const fs::path&) {}, true, {"sample.dat"},
         {"signal.txt", "flow.dat", "speed.dat", "varcov.dat", "paths.dat"}, {}, {"flow.dat", "speed.dat", "varcov.dat"},
         "上次被中断的保存已在打开前完成, 这些文件都是保存后的内容: "},
        {"sample.dat's backup and flow.dat's temporary gone",
         [&](const fs::path& root) {
           Require(fs::remove(sideFile(root, "sample.dat", "bak")), "no backup of sample.dat");
           Require(fs::remove(sideFile(root, "flow.dat", "tmp")), "no temporary of flow.dat");
         },
         false, {"sample.dat"}, {"signal.txt", "flow.dat", "speed.dat", "varcov.dat", "paths.dat"}, {},
         {"flow.dat", "speed.dat", "varcov.dat"}, "上次被中断的保存未能在打开前完成, 也未能撤销"},
        {"flow.dat written after the crash",
         [](const fs::path& root) {
           const fs::path flow = root / "flow.dat";
           const auto written = fs::last_write_time(flow);
           test_files::WriteBytes(flow, Replaced(test_files::ReadBytes(flow), "179", "999"));
           fs::last_write_time(flow, written + std::chrono::seconds(1));
         },
         false, {"sample.dat", "signal.txt", "speed.dat", "varcov.dat", "paths.dat"}, {}, {"flow.dat"}, {"flow.dat"},
         // The record is done with, but flow.dat still holds five sensors' counts for four.
         "以下文件与打开的路网文件不对应, 其中的数据不一定属于对应的检测器或车道组:"},
    };
    // The names a sentence of the message lists after `marker`, up to its end.
    const auto listed = [](const std::string& text, const std::string& marker) {
      std::set<std::string> names;
      const std::size_t at = text.find(marker);
      if (at == std::string::npos) return names;
      std::string list = text.substr(at + marker.size());
      list = list.substr(0, std::min({list.find(';'), list.find("。"), list.find('\n'), list.find(" (")}));
      for (std::size_t from = 0;;) {
        const std::size_t comma = list.find(", ", from);
        names.insert(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 2;
      }
      return names;
    };
    for (const auto& c : cases) {
      task_test::ScratchSample sample;
      const fs::path& root = sample.folder.Root();
      writer.prepare(root);
      test_files::TempFolder side("docfiles-child");
      const ChildEnd end = RunInChild("writerKilledInChild", {0, {Fault::Kind::kKillAfter, 0}, root, side.Root() / "before"},
                                      side.Root());
      QVERIFY2(end.signal == SIGKILL, (std::string(c.name) + "\n" + end.said).c_str());
      const FolderBytes before = Snapshot(side.Root() / "before");
      const FolderBytes after = Applied(before, clean.changes);
      c.afterKill(root);
      const FolderBytes killed = Snapshot(root);
      std::string record;
      for (const std::string& left : Leftovers(root))
        if (Contains(left, ".journal")) record = (root / left).string();
      QVERIFY2(!record.empty(), c.name);

      ScriptedUserDialogs reopening;
      reopening.ReplyMessageBox(Dialogs::kIdOk);
      platform::SetRecoveryFaultHookForTesting(
          [&](platform::RecoveryStep, const std::string&) { return !c.refuseChanges; });
      std::unique_ptr<CZKTDoc> reopened = Open(root, "sample.dat", reopening);
      platform::SetRecoveryFaultHookForTesting({});
      QVERIFY2(reopened, c.name);
      const std::vector<std::string> said = SaidSince(reopening, 0);
      QVERIFY2(said.size() == 1, (std::string(c.name) + ": said " + Joined(said)).c_str());
      const std::string& told = said[0];
      if (c.changed.empty()) {
        QVERIFY2(Contains(told, "未能在打开前完成, 也未能撤销, 文件新旧不一"), told.c_str());
        QVERIFY2(listed(told, "以下文件是保存后的内容: ") == c.newOnes, told.c_str());
        QVERIFY2(listed(told, "以下文件是保存前的内容: ") == c.oldOnes, told.c_str());
        QVERIFY2(Contains(told, "保存的记录保留在 " + record), told.c_str());
        QVERIFY2(fs::exists(record), c.name);
        // Nothing was touched.
        QVERIFY2(Snapshot(root) == killed, (std::string(c.name) + ": " + Compare(Snapshot(root), killed, killed)).c_str());
      } else {
        QVERIFY2(Contains(told, "上次被中断的保存只完成了一部分"), told.c_str());
        QVERIFY2(listed(told, "以下文件是保存后的内容: ") == c.newOnes, told.c_str());
        QVERIFY2(listed(told, "不是那次保存写下的内容: ") == c.changed, told.c_str());
        QVERIFY2(Contains(test_files::ReadBytes(root / "flow.dat"), "999"), c.name);
        FolderBytes expected = after;
        expected["flow.dat"] = killed.at("flow.dat");
        QVERIFY2(Snapshot(root) == expected, (std::string(c.name) + ": " + Compare(Snapshot(root), before, expected)).c_str());
        QVERIFY2(Leftovers(root).empty(), Joined(Leftovers(root)).c_str());
      }
      QVERIFY2(listed(told, "以下文件与路网文件不对应, 其中的数据不一定属于对应的检测器或车道组: ") == c.unpaired, told.c_str());
      // The document reads the network the files hold now; a run is told which observation files
      // do not pair with it.
      QCOMPARE(reopened->Network().GetSensorCount(), clean.sensorsAfter);
      std::set<std::string> told_unpaired;
      for (const session::CInputFileProblem& input :
           reopened->Dta().Files.MisalignedInputs(RunParamsOf((root / "sample.dat").string()), reopened->Network())) {
        told_unpaired.insert(fs::path(input.file).filename().string());
        QVERIFY2(Contains(platform::GbkToUtf8(input.text), "上次被中断的保存没能完成, 该文件与路网文件不对应"),
                 platform::GbkToUtf8(input.text).c_str());
      }
      QVERIFY2(told_unpaired == c.unpaired, (std::string(c.name) + ": " + Joined({told_unpaired.begin(), told_unpaired.end()})).c_str());
      reopened.reset();
      platform::SetUserDialogs(nullptr);

      // The next open, the fault gone.
      ScriptedUserDialogs next;
      if (*c.nextOpen != '\0') next.ReplyMessageBox(Dialogs::kIdOk);
      std::unique_ptr<CZKTDoc> again = Open(root, "sample.dat", next);
      QVERIFY2(again, c.name);
      const std::vector<std::string> saidNext = SaidSince(next, 0);
      QVERIFY2(saidNext.size() == (*c.nextOpen != '\0' ? 1u : 0u) && (saidNext.empty() || saidNext[0].rfind(c.nextOpen, 0) == 0),
               (std::string(c.name) + ": said " + Joined(saidNext)).c_str());
      if (c.refuseChanges) {
        QVERIFY2(Snapshot(root) == after, (std::string(c.name) + ": " + Compare(Snapshot(root), before, after)).c_str());
        QVERIFY2(Leftovers(root).empty(), Joined(Leftovers(root)).c_str());
        QVERIFY(again->Dta().Files.MisalignedInputs(RunParamsOf((root / "sample.dat").string()), again->Network()).empty());
      }
      // A file that still does not pair stays out of the network's aligned inputs at every later
      // open: runs are told of it again.
      if (!c.changed.empty()) {
        std::set<std::string> toldAgain;
        for (const session::CInputFileProblem& input :
             again->Dta().Files.MisalignedInputs(RunParamsOf((root / "sample.dat").string()), again->Network()))
          toldAgain.insert(fs::path(input.file).filename().string());
        QVERIFY2(toldAgain == c.unpaired, Joined({toldAgain.begin(), toldAgain.end()}).c_str());
      }
      platform::SetUserDialogs(nullptr);
    }
  }

  // Two networks P and Q whose runs read one input folder IN (dtaParam.dat: "..\IN"). P's save is
  // killed after it replaced P's network file, before any file of IN. Opening Q first leaves what
  // P's save keeps in IN (its temporaries and backups, and a copy of its record, which Q's open
  // names without acting on it); the open of P then completes the save, and nothing is left.
  void sharedInputFolderKeepsAnotherNetworksSave() {
    test_files::TempFolder base("docfiles-shared");
    const fs::path p = base.Root() / "P";
    const fs::path q = base.Root() / "Q";
    const fs::path in = base.Root() / "IN";
    {
      task_test::ScratchSample sample;
      for (const fs::path& folder : {p, q, in}) fs::create_directory(folder);
      for (const auto& e : fs::directory_iterator(sample.folder.Root())) {
        const std::string name = e.path().filename().string();
        if (name == "sample.dat" || name == "signal.txt") {
          fs::copy(e.path(), p / name);
          fs::copy(e.path(), q / name);
        } else if (name != "dtaParam.dat") {
          fs::copy(e.path(), in / name);
        }
      }
      const std::string params = Replaced(test_files::ReadBytes(sample.File("dtaParam.dat")), "[Files]\r\n",
                                          "[Files]\r\nInputDirectory = \"..\\IN\"\r\n");
      test_files::WriteBytes(p / "dtaParam.dat", params);
      test_files::WriteBytes(q / "dtaParam.dat", params);
      LeavePathSets(in);
    }
    test_files::TempFolder side("docfiles-child");
    const ChildEnd end = RunInChild("writerKilledInChild", {0, {Fault::Kind::kKillAfter, 0}, p, side.Root() / "before"},
                                    side.Root());
    QVERIFY2(end.signal == SIGKILL, end.said.c_str());
    const FolderBytes inBefore = Snapshot(in);
    const std::vector<std::string> kept = Leftovers(in);
    QVERIFY(std::any_of(kept.begin(), kept.end(), [](const std::string& f) { return Contains(f, ".tmp-"); }));

    // Each network's open asks once for IN, outside its folder: the user's own layout, granted.
    GrantingDialogs openingQ;
    openingQ.ReplyMessageBox(Dialogs::kIdOk);
    std::unique_ptr<CZKTDoc> docQ = Open(q, "sample.dat", openingQ);
    QVERIFY(docQ);
    QCOMPARE(openingQ.asked, 1);
    const std::vector<std::string> saidQ = SaidSince(openingQ, 0);
    QVERIFY2(saidQ.size() == 1 && Contains(saidQ[0], "没有被采用, 没有按它改动任何文件") &&
                 Contains(saidQ[0], "那里的记录在这个路网的文件夹和允许它使用的文件夹中没有找到") &&
                 Contains(saidQ[0], (in / ".save-").string()),
             Joined(saidQ).c_str());
    QVERIFY2(Snapshot(in) == inBefore, Compare(Snapshot(in), inBefore, inBefore).c_str());
    docQ.reset();
    platform::SetUserDialogs(nullptr);

    GrantingDialogs openingP;
    openingP.ReplyMessageBox(Dialogs::kIdOk);
    std::unique_ptr<CZKTDoc> docP = Open(p, "sample.dat", openingP);
    QVERIFY(docP);
    const std::vector<std::string> saidP = SaidSince(openingP, 0);
    QVERIFY2(saidP.size() == 1, Joined(saidP).c_str());
    const RecoveryLine line = ParseRecovery(saidP[0]);
    QVERIFY2(line.finished && line.files == (std::set<std::string>{"sample.dat", "signal.txt", "flow.dat", "speed.dat",
                                                                     "varcov.dat", "paths.dat"}),
             saidP[0].c_str());
    QVERIFY2(Leftovers(base.Root()).empty(), Joined(Leftovers(base.Root())).c_str());
    QVERIFY(test_files::ReadBytes(in / "flow.dat") != inBefore.at("flow.dat"));
    platform::SetUserDialogs(nullptr);
  }

  // A folder received from someone holds a save record (an archive keeps hidden files and links),
  // or another user of the machine made one from what `stat` shows. Whatever the record names (a
  // file outside the folder by its path, through "..", or through a link in the folder; a user's
  // file beside it, by its very contents; the files of the user's folder that the received
  // dtaParam.dat names, by their exact identities in a record of the earlier version), and whatever
  // it is (too large, claiming more entries than any save writes, random bytes), opening the network
  // changes nothing outside the folder and nothing in it, and says in Chinese which record it left,
  // why, and what the user can do; random bytes are not called a record of an interrupted save.
  void receivedRecordsChangeNothing() {
    namespace sr = platform::save_record;
    test_files::TempFolder outside("docfiles-outside");
    const fs::path o = outside.Root();
    const auto contents = [](const fs::path& path) {
      sr::Contents c;
      Require(sr::ContentsOf(path.string(), c), "no file to take the contents of");
      return c;
    };
    const std::string id = "0123456789abcdef";
    const std::string name = sr::RecordName(id, sr::RecordFile::kRecord);
    // The folder's one record, of `entries`, whole and as a save writes it.
    const auto single = [&](const fs::path& root, const std::vector<sr::Entry>& entries) {
      sr::Record record;
      record.saveId = id;
      record.host = "sender";
      record.boot = "-";
      record.pid = 999999;
      record.committing = true;
      record.part = record.parts = 1;
      record.entries = entries;
      test_files::WriteBytes(root / name, sr::Format(record));
      return name;
    };
    // A removal of `target`, the file `file` as the record describes it.
    const auto removal = [&](const std::string& target, const fs::path& file) {
      sr::Entry e;
      e.kind = sr::Entry::Kind::kRemove;
      e.name = target;
      e.old = contents(file);
      e.backedUp = true;
      return e;
    };
    const auto inputFolder = [](const fs::path& root, const std::string& folder) {
      test_files::WriteBytes(root / "dtaParam.dat", Replaced(test_files::ReadBytes(root / "dtaParam.dat"), "[Files]\r\n",
                                                             "[Files]\r\nInputDirectory = \"" + folder + "\"\r\n"));
    };
    const auto raw = [&](const fs::path& root, const std::string& text, std::uintmax_t size) {
      test_files::WriteBytes(root / name, text);
      if (size > 0) fs::resize_file(root / name, size);  // sparse: nothing is written
      return name;
    };
    // The folder's files, those past a megabyte (the huge records) by their size alone.
    const auto snapshot = [](const fs::path& root) {
      FolderBytes bytes;
      for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::string file = fs::relative(e.path(), root).generic_string();
        bytes[file] = e.file_size() > (1u << 20) ? "size " + std::to_string(e.file_size()) : test_files::ReadBytes(e.path());
      }
      return bytes;
    };
    const struct {
      const char* name;
      std::function<std::string(const fs::path& root)> make;  // the record's name
      const char* why;                                          // what the open says of it
    } cases[] = {
        {"a removal of a file outside by its path",
         [&](const fs::path& root) { return single(root, {removal((o / "thesis.doc").string(), o / "thesis.doc")}); },
         "它用路径指向文件"},
        {"a removal through \"..\"",
         [&](const fs::path& root) {
           return single(root, {removal("../" + o.filename().string() + "/notes.txt", o / "notes.txt")});
         },
         "它用路径指向文件"},
        {"a removal through a link in the folder",
         [&](const fs::path& root) {
           fs::create_directory_symlink(o, root / "lnk");
           return single(root, {removal("lnk/notes.txt", o / "notes.txt")});
         },
         "它用路径指向文件"},
        {"a user's file beside the record, by its contents",
         [&](const fs::path& root) {
           test_files::WriteBytes(root / "thesis.doc", "the user's thesis");
           return single(root, {removal("thesis.doc", root / "thesis.doc")});
         },
         "不是这个路网的文件"},
        {"the user's folder as the input folder, by exact identities (earlier version)",
         [&](const fs::path& root) {
           inputFolder(root, o.string());
           struct stat st {};
           Require(::stat((o / "thesis.doc").c_str(), &st) == 0, "no thesis");
           const std::string target = (o / "thesis.doc").string();
           const std::string record = (root / name).string();
           return raw(root,
                      "corvane save record 2\n1\n" + std::to_string(record.size()) + "\n" + record + "\n1\n2 0 0 0 0 " +
                          std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) +
                          " " + std::to_string(st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec) + "\n" +
                          std::to_string(target.size()) + "\n" + target + "\n0\n\n0\n\nend\n",
                      0);
         },
         "早先的版本"},
        {"a record claiming forty million entries",
         [&](const fs::path& root) { return raw(root, "corvane save record 3\nsave " + id + "\nfiles 40000000\n", 0); },
         "已经损坏"},
        {"a record padded to 40 MB",
         [&](const fs::path& root) { return raw(root, "corvane save record 3\n", std::uintmax_t{40} << 20); },
         "比本程序写下的任何保存记录都大"},
        {"a sparse record of 8 GB",
         [&](const fs::path& root) { return raw(root, "corvane save record 3\n", std::uintmax_t{8} << 30); },
         "比本程序写下的任何保存记录都大"},
        {"3,000 random bytes",
         [&](const fs::path& root) {
           std::string bytes(3000, '\0');
           std::uint32_t x = 12345;
           for (char& c : bytes) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
           return raw(root, bytes, 0);
         },
         "文件中不是本程序的保存记录"},
    };
    for (const auto& c : cases) {
      for (const auto& e : fs::directory_iterator(o)) fs::remove_all(e.path());
      test_files::WriteBytes(o / "thesis.doc", "the user's thesis");
      test_files::WriteBytes(o / "notes.txt", "the user's notes");
      test_files::WriteBytes(o / ".profile", "the user's start-up file\n");
      task_test::ScratchSample sample;
      const fs::path& root = sample.folder.Root();
      const std::string record = c.make(root);
      const FolderBytes inside = snapshot(root);
      const FolderBytes user = snapshot(o);

      // A received folder: the user's folder its dtaParam.dat names is not granted.
      GrantingDialogs opening(Dialogs::kIdNo);
      opening.ReplyMessageBox(Dialogs::kIdOk);
      std::unique_ptr<CZKTDoc> doc = Open(root, "sample.dat", opening);
      QVERIFY2(doc, c.name);
      const std::vector<std::string> said = SaidSince(opening, 0);
      QVERIFY2(said.size() == 1, (std::string(c.name) + ": said " + Joined(said)).c_str());
      const std::string& told = said[0];
      // No file of the project's is named: nothing to check but the record.
      QVERIFY2(Contains(told, (root / record).string()) && Contains(told, "没有按它改动任何文件") && Contains(told, c.why) &&
                   Contains(told, "请确认这个记录文件不再需要后删除它, 以后打开时就不再提到它") &&
                   !Contains(told, "请核对这些文件") && !Contains(told, "上次被中断的保存") && !Contains(told, " ("),
               (std::string(c.name) + ": " + told).c_str());
      QVERIFY2(snapshot(o) == user, (std::string(c.name) + ": outside " + Compare(snapshot(o), user, user)).c_str());
      QVERIFY2(snapshot(root) == inside, (std::string(c.name) + ": inside " + Compare(snapshot(root), inside, inside)).c_str());
      doc.reset();
      platform::SetUserDialogs(nullptr);
    }
  }

  // Files that merely look like what a save leaves beside its files (a user's own backups and
  // scratch files) in the user's folder that a received dtaParam.dat names as its input folder (by
  // its path, or through a link in the received folder), or in the network's folder itself: an
  // open removes none of them.
  void lookAlikeSideFilesAreNeverRemoved() {
    const std::vector<std::string> lookAlikes = {".bashrc.bak-2024-06", ".thesis.doc.bak-20240115-1",
                                                 ".notes.txt.tmp-999999-3", ".flow.dat.tmp-999999-3",
                                                 ".flow.dat.bak-0123456789abcdef"};
    for (const char* how : {"absolute", "link", "network folder"}) {
      test_files::TempFolder user("docfiles-user");
      task_test::ScratchSample sample;
      const fs::path& root = sample.folder.Root();
      const std::string mode(how);
      fs::path folder = user.Root();
      if (mode == "network folder") folder = root;
      else if (mode == "link") fs::create_directory_symlink(user.Root(), root / "mine");
      if (mode != "network folder")
        test_files::WriteBytes(root / "dtaParam.dat",
                               Replaced(test_files::ReadBytes(root / "dtaParam.dat"), "[Files]\r\n",
                                        "[Files]\r\nInputDirectory = \"" + (mode == "link" ? std::string("mine") : folder.string()) +
                                            "\"\r\n"));
      for (const std::string& name : lookAlikes) test_files::WriteBytes(folder / name, "the user's " + name);
      // Even granted, the user's folder keeps them.
      GrantingDialogs opening;
      std::unique_ptr<CZKTDoc> doc = Open(root, "sample.dat", opening);
      for (const std::string& name : lookAlikes)
        QVERIFY2(fs::exists(folder / name), (mode + ": " + name + " was removed").c_str());
      doc.reset();
      platform::SetUserDialogs(nullptr);
    }
  }

  // The user's own save killed half way (sample.dat new, the rest old), then one bit of its record
  // flipped (a disk's fault): the open acts on nothing, reads the files as they are, and says that
  // the record is damaged, which files may be half saved, and what the user can do; it does not say
  // the save was completed.
  void aDamagedRecordIsNamedWithTheFilesItMayHaveLeftHalfSaved() {
    const struct {
      const char* name;
      std::function<void(std::string&)> flip;
    } cases[] = {
        {"a size", [](std::string& t) { t[t.find("replace ") + 8] ^= 0x01; }},
        {"a name", [](std::string& t) { t[t.find("flow.dat") + 1] ^= 0x20; }},
        {"the checksum", [](std::string& t) { t[t.rfind("check ") + 7] ^= 0x01; }},
        {"the first line", [](std::string& t) { t[3] ^= 0x01; }},
    };
    for (const auto& c : cases) {
      task_test::ScratchSample sample;
      const fs::path& root = sample.folder.Root();
      LeavePathSets(root);
      test_files::TempFolder side("docfiles-child");
      const ChildEnd end = RunInChild("writerKilledInChild", {0, {Fault::Kind::kKillAfter, 0}, root, side.Root() / "before"},
                                      side.Root());
      QVERIFY2(end.signal == SIGKILL, end.said.c_str());
      std::string record;
      for (const std::string& left : Leftovers(root))
        if (Contains(left, ".journal")) record = (root / left).string();
      QVERIFY2(!record.empty(), c.name);
      std::string text = test_files::ReadBytes(record);
      c.flip(text);
      test_files::WriteBytes(record, text);
      const FolderBytes killed = Snapshot(root);
      ScriptedUserDialogs opening;
      opening.ReplyMessageBox(Dialogs::kIdOk);
      opening.ReplyMessageBox(Dialogs::kIdOk);
      std::unique_ptr<CZKTDoc> doc = Open(root, "sample.dat", opening);
      QVERIFY2(doc, c.name);
      // The record, then the files it left half new, which no longer pair with the network file.
      const std::vector<std::string> said = SaidSince(opening, 0);
      QVERIFY2(said.size() == 2, Joined(said).c_str());
      QVERIFY2(Contains(said[1], "不对应") && Contains(said[1], "flow.dat"), said[1].c_str());
      const std::string& told = said[0];
      QVERIFY2(Contains(told, record) && Contains(told, "没有按它改动任何文件") &&
                   Contains(told, "以下文件可能只保存了一半: ") && Contains(told, "sample.dat") && Contains(told, "flow.dat") &&
                   Contains(told, "请核对这些文件后删除这个记录文件") && !Contains(told, "已在打开前完成") &&
                   !Contains(told, "上次被中断的保存的记录") && !Contains(told, " ("),
               (std::string(c.name) + ": " + told).c_str());
      QVERIFY2(Snapshot(root) == killed, (std::string(c.name) + ": " + Compare(Snapshot(root), killed, killed)).c_str());
      doc.reset();
      platform::SetUserDialogs(nullptr);
    }
  }

  // The user's own save killed half way (sample.dat new with 4 sensors, flow.dat old with 5 values a
  // block), then the folder taken elsewhere: copied to another file system, archived and unpacked,
  // its parent renamed (the inputs in a folder of their own, named relatively). The open there
  // completes the save as it would have in place: every file new, the network and flow.dat paired.
  void travelledFolderRecoversAsTheOriginal() {
    const Writer& writer = Writers().front();
    const CleanRun clean = RunClean(writer);
    const auto run = [](const std::string& command) { return std::system(command.c_str()) == 0; };
    const struct {
      const char* name;
      std::function<fs::path(const fs::path& from, const fs::path& base)> travel;  // the folder to open
    } cases[] = {
        {"copied to /dev/shm", [&](const fs::path& from, const fs::path&) {
           const fs::path to = fs::path("/dev/shm") / ("corvane-" + std::to_string(::getpid()) + "-" + from.filename().string());
           Require(run("cp -a '" + from.string() + "' '" + to.string() + "'"), "no copy");
           return to;
         }},
        {"archived and unpacked", [&](const fs::path& from, const fs::path& base) {
           const fs::path to = base / "unpacked";
           Require(run("tar -C '" + from.string() + "' -cf '" + base.string() + "/a.tar' . && mkdir '" + to.string() +
                       "' && tar -C '" + to.string() + "' -xf '" + base.string() + "/a.tar'"),
                   "no archive");
           return to;
         }},
        {"its parent renamed", [&](const fs::path& from, const fs::path& base) {
           fs::create_directories(base / "old-parent");
           fs::copy(from, base / "old-parent" / "project", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
           fs::rename(base / "old-parent", base / "new-parent");
           return base / "new-parent" / "project";
         }},
    };
    for (const auto& c : cases) {
      task_test::ScratchSample sample;
      const fs::path& root = sample.folder.Root();
      writer.prepare(root);
      test_files::TempFolder side("docfiles-child");
      const ChildEnd end = RunInChild("writerKilledInChild", {0, {Fault::Kind::kKillAfter, 0}, root, side.Root() / "before"},
                                      side.Root());
      QVERIFY2(end.signal == SIGKILL, end.said.c_str());
      const FolderBytes before = Snapshot(side.Root() / "before");
      const FolderBytes after = Applied(before, clean.changes);
      test_files::TempFolder base("docfiles-travel");
      const fs::path opened = c.travel(root, base.Root());
      ScriptedUserDialogs reopening;
      reopening.ReplyMessageBox(Dialogs::kIdOk);
      std::unique_ptr<CZKTDoc> reopened = Open(opened, "sample.dat", reopening);
      QVERIFY2(reopened, c.name);
      const std::vector<std::string> said = SaidSince(reopening, 0);
      QVERIFY2(said.size() == 1 && ParseRecovery(said[0]).finished, (std::string(c.name) + ": " + Joined(said)).c_str());
      QVERIFY2(Snapshot(opened) == after, (std::string(c.name) + ": " + Compare(Snapshot(opened), before, after)).c_str());
      QVERIFY2(Leftovers(opened).empty(), Joined(Leftovers(opened)).c_str());
      QCOMPARE(reopened->Network().GetSensorCount(), clean.sensorsAfter);
      QCOMPARE(FirstFlows(opened), (std::vector<double>{60, 71, 179, 181}));
      reopened.reset();
      platform::SetUserDialogs(nullptr);
      if (opened.string().rfind("/dev/shm/", 0) == 0) fs::remove_all(opened);
    }
  }

  // The user's own save killed half way through an input that is a link (flow.dat -> data/flow.dat
  // inside the folder, or ../shared/flow.dat beside it): the save wrote through the link and kept its
  // record where the file lies; the next open finds it there and completes the save. A copy made
  // meanwhile with the links followed (cp -rL: flow.dat a file of its own, the save's other record
  // in the copy's data/) changes nothing when opened, and says what the user can do: open the
  // project where the rest of the records lie, or check the files and remove the record and the
  // side files, each named.
  void interruptedSaveThroughALinkedInputRecovers() {
    for (const bool beside : {false, true}) {
      const char* row = beside ? "../shared/flow.dat" : "data/flow.dat";
      test_files::TempFolder base("docfiles-linked");
      const fs::path root = base.Root() / "project";
      fs::create_directories(root);
      {
        task_test::ScratchSample sample;
        for (const auto& e : fs::directory_iterator(sample.folder.Root())) fs::copy(e.path(), root / e.path().filename());
      }
      const fs::path real = beside ? base.Root() / "shared" : root / "data";
      fs::create_directories(real);
      fs::rename(root / "flow.dat", real / "flow.dat");
      fs::create_symlink(beside ? "../shared/flow.dat" : "data/flow.dat", root / "flow.dat");
      test_files::TempFolder side("docfiles-child");
      const ChildEnd end = RunInChild("writerKilledInChild", {0, {Fault::Kind::kKillAfter, 0}, root, side.Root() / "before"},
                                      side.Root());
      QVERIFY2(end.signal == SIGKILL, (std::string(row) + "\n" + end.said).c_str());
      QVERIFY2(!Leftovers(real).empty(), row);
      QCOMPARE(FirstFlows(root), (std::vector<double>{60, 225, 71, 179, 181}));
      if (!beside) {
        const fs::path copy = base.Root() / "copy";
        QVERIFY(std::system(("cp -rL '" + root.string() + "' '" + copy.string() + "'").c_str()) == 0);
        QVERIFY(!fs::is_symlink(copy / "flow.dat"));
        const FolderBytes copied = Snapshot(copy);
        ScriptedUserDialogs opening;
        opening.ReplyMessageBox(Dialogs::kIdOk);
        opening.ReplyMessageBox(Dialogs::kIdOk);
        std::unique_ptr<CZKTDoc> doc = Open(copy, "sample.dat", opening);
        QVERIFY(doc);
        const std::vector<std::string> said = SaidSince(opening, 0);
        QVERIFY2(!said.empty(), "the copy's open said nothing");
        const std::string& told = said[0];
        std::vector<std::string> sides;
        for (const auto& e : fs::directory_iterator(copy)) {
          const std::string name = e.path().filename().string();
          if (Contains(name, ".tmp-") || Contains(name, ".bak-")) sides.push_back(name);
        }
        QVERIFY2(sides.size() >= 5, Joined(sides).c_str());
        QVERIFY2(Contains(told, "没有被采用, 没有按它改动任何文件") && Contains(told, "cp -rL") &&
                     Contains(told, "打开记录所在的那个路网时") && Contains(told, "请核对这些文件后删除这个记录文件"),
                 told.c_str());
        for (const std::string& name : sides) QVERIFY2(Contains(told, name), (name + " not named: " + told).c_str());
        QVERIFY2(Snapshot(copy) == copied, Compare(Snapshot(copy), copied, copied).c_str());
        doc.reset();
        platform::SetUserDialogs(nullptr);
        fs::remove_all(copy);
      }
      GrantingDialogs reopening;  // ../shared: the user's own, granted
      reopening.ReplyMessageBox(Dialogs::kIdOk);
      std::unique_ptr<CZKTDoc> reopened = Open(root, "sample.dat", reopening);
      QVERIFY2(reopened, row);
      QCOMPARE(reopening.asked, beside ? 1 : 0);
      const std::vector<std::string> said = SaidSince(reopening, 0);
      QVERIFY2(said.size() == 1 && ParseRecovery(said[0]).finished && ParseRecovery(said[0]).files.count("flow.dat") == 1,
               (std::string(row) + ": " + Joined(said)).c_str());
      QCOMPARE(FirstFlows(root), (std::vector<double>{60, 71, 179, 181}));
      QCOMPARE(reopened->Network().GetSensorCount(), 4);
      QVERIFY2(fs::is_symlink(root / "flow.dat"), row);
      QVERIFY2(Leftovers(base.Root()).empty(), Joined(Leftovers(base.Root())).c_str());
      reopened.reset();
      platform::SetUserDialogs(nullptr);
    }
  }

  // A file system without flock (ENOLCK, as network shares answer): the open says once that two
  // windows' saves there cannot wait for each other; a save of several files saves; and a save
  // killed half way is completed by the next open rather than taken as live forever.
  void savesWithoutLocks() {
    struct NoLocks {
      NoLocks() { platform::SetLockFailureForTesting(ENOLCK); }
      ~NoLocks() { platform::SetLockFailureForTesting(0); }
    };
    {
      task_test::ScratchSample sample;
      const fs::path& root = sample.folder.Root();
      NoLocks noLocks;
      ScriptedUserDialogs dialogs;
      dialogs.ReplyMessageBox(Dialogs::kIdOk);
      std::unique_ptr<CZKTDoc> doc = Open(root, "sample.dat", dialogs);
      QVERIFY(doc);
      const std::vector<std::string> said = SaidSince(dialogs, 0);
      QVERIFY2(said.size() == 1 && Contains(said[0], "所在的文件系统不支持文件锁") && Contains(said[0], root.string()),
               Joined(said).c_str());
      doc->Network().DeleteSensor(doc->Network().FindSensor(1));
      doc->MarkModified(true);
      QVERIFY2(doc->OnFileSave(), Joined(SaidSince(dialogs, 1)).c_str());
      QVERIFY2(SaidSince(dialogs, 1).empty(), Joined(SaidSince(dialogs, 1)).c_str());
      QCOMPARE(FirstFlows(root), (std::vector<double>{60, 71, 179, 181}));
      QVERIFY2(Leftovers(root).empty(), Joined(Leftovers(root)).c_str());
      doc.reset();
      // Said once.
      std::unique_ptr<CZKTDoc> again = Open(root, "sample.dat", dialogs);
      QVERIFY(again && SaidSince(dialogs, 1).empty());
      again.reset();
      platform::SetUserDialogs(nullptr);
    }
    task_test::ScratchSample sample;
    const fs::path& root = sample.folder.Root();
    test_files::TempFolder side("docfiles-child");
    const ChildEnd end = RunInChild("writerKilledInChild", {0, {Fault::Kind::kKillAfter, 0}, root, side.Root() / "before"},
                                    side.Root());
    QVERIFY2(end.signal == SIGKILL, end.said.c_str());
    NoLocks noLocks;
    ScriptedUserDialogs reopening;
    reopening.ReplyMessageBox(Dialogs::kIdOk);
    std::unique_ptr<CZKTDoc> reopened = Open(root, "sample.dat", reopening);
    QVERIFY(reopened);
    const std::vector<std::string> said = SaidSince(reopening, 0);
    QVERIFY2(!said.empty() && ParseRecovery(said[0]).finished, Joined(said).c_str());
    QCOMPARE(FirstFlows(root), (std::vector<double>{60, 71, 179, 181}));
    QVERIFY2(Leftovers(root).empty(), Joined(Leftovers(root)).c_str());
    platform::SetUserDialogs(nullptr);
  }

  // Two windows of one project save at once: while the first one's commit is under way (its network
  // file replaced), the second one's save waits a second, then writes nothing and says another
  // window is saving; it keeps its edit. The first one's save ends whole.
  void twoSavesAtOnceTakeTurns() {
    task_test::ScratchSample sample;
    const fs::path& root = sample.folder.Root();
    ScriptedUserDialogs dialogs;
    std::unique_ptr<CZKTDoc> first = Open(root, "sample.dat", dialogs);
    std::unique_ptr<CZKTDoc> second = Open(root, "sample.dat", dialogs);
    QVERIFY(first && second);
    first->Network().DeleteSensor(first->Network().FindSensor(1));
    first->MarkModified(true);
    second->Network().DeleteSensor(second->Network().FindSensor(3));
    second->MarkModified(true);
    std::optional<bool> secondSaved;
    FolderBytes during;
    platform::SetSaveFaultHookForTesting([&](SaveStep step, std::size_t) {
      if (step == SaveStep::Renamed && !secondSaved) {
        during = Snapshot(root);
        dialogs.ReplyMessageBox(Dialogs::kIdOk);
        secondSaved = false;  // the second's own commit, should it come, is not watched
        secondSaved = second->OnFileSave();
      }
      return true;
    });
    const bool firstSaved = first->OnFileSave();
    platform::SetSaveFaultHookForTesting({});
    QVERIFY(firstSaved);
    QVERIFY(secondSaved.has_value() && !*secondSaved);
    const std::vector<std::string> said = SaidSince(dialogs, 0);
    QVERIFY2(said.size() == 1 && Contains(said[0], "另一个窗口正在保存"), Joined(said).c_str());
    QVERIFY(second->IsModified());
    QCOMPARE(second->Network().GetSensorCount(), 4);
    QCOMPARE(FirstFlows(root), (std::vector<double>{60, 71, 179, 181}));
    QVERIFY2(Leftovers(root).empty(), Joined(Leftovers(root)).c_str());
    first.reset();
    second.reset();
    platform::SetUserDialogs(nullptr);
  }

  // A commit of several files whose rename fails half way and whose putting back fails too (the
  // network save, and 需求数据's OK) does not say the files are as they were: it names the file that
  // holds the new contents and those that hold the old ones. The next open completes the save.
  void aCommitThatCannotPutBackSaysWhichFilesAreNew() {
    for (const std::size_t w : {std::size_t{0}, std::size_t{3}}) {
      const Writer& writer = Writers()[w];
      task_test::ScratchSample sample;
      const fs::path& root = sample.folder.Root();
      if (writer.prepare) writer.prepare(root);
      ScriptedUserDialogs dialogs;
      std::unique_ptr<CZKTDoc> doc = Open(root, "sample.dat", dialogs);
      QVERIFY2(doc, writer.name);
      FolderBytes before;
      auto failed = std::make_shared<bool>(false);
      WriterRun run{*doc, root, dialogs, true, [&] {
                      before = Snapshot(root);
                      platform::SetSaveFaultHookForTesting([failed](SaveStep step, std::size_t index) {
                        if (*failed) return true;  // later commits go as they would
                        if (step == SaveStep::Rename && index == 1) return false;
                        if (step == SaveStep::PutBack && index == 0) {
                          *failed = true;
                          return false;
                        }
                        return true;
                      });
                    }};
      const std::size_t logged = dialogs.Log().size();
      const bool done = writer.act(run);
      platform::SetSaveFaultHookForTesting({});
      QVERIFY2(!done && *failed, writer.name);
      const std::vector<std::string> said = SaidSince(dialogs, logged);
      QVERIFY2(!said.empty(), writer.name);
      const std::string& told = said.back();
      QVERIFY2(!Contains(told, "保持不变") && !Contains(told, "保持原样") && Contains(told, "已经换上的文件未能换回, 文件新旧不一"),
               told.c_str());
      // The one file the commit replaced (beside what it keeps for the next open).
      std::vector<std::string> changed;
      for (const auto& [name, bytes] : Diff(before, Snapshot(root)))
        if (!Contains(name, ".tmp-") && !Contains(name, ".bak-") && !Contains(name, ".journal")) changed.push_back(name);
      QVERIFY2(changed.size() == 1, (std::string(writer.name) + ": " + told).c_str());
      const std::string newOne = (root / changed.front()).string();
      QVERIFY2(Contains(told, "以下文件已是新的内容: " + newOne + "; "), told.c_str());
      QVERIFY2(told.rfind(w == 0 ? "保存失败, 网络未保存; " : "需求数据未能完整保存:", 0) == 0, told.c_str());
      // Until an open puts them right, no later write of this process goes into those files: the
      // record would describe files it no longer knows. The save again (a save always writes; the
      // sheet would find its value in the file already) writes nothing and says why.
      if (w == 0) {
        const FolderBytes halfDone = Snapshot(root);
        const std::size_t loggedAgain = dialogs.Log().size();
        WriterRun again{*doc, root, dialogs, true, [] {}};
        QVERIFY(!writer.act(again));
        const std::vector<std::string> saidAgain = SaidSince(dialogs, loggedAgain);
        QVERIFY2(!saidAgain.empty() && Contains(saidAgain.back(), "之前的一次保存没能完成, 也没能撤销") &&
                     Contains(saidAgain.back(), ".journal"),
                 Joined(saidAgain).c_str());
        QVERIFY(Diff(halfDone, Snapshot(root)).empty());
        QVERIFY(doc->IsModified());
      }
      doc.reset();
      platform::SetUserDialogs(nullptr);

      ScriptedUserDialogs reopening;
      reopening.ReplyMessageBox(Dialogs::kIdOk);
      std::unique_ptr<CZKTDoc> reopened = Open(root, "sample.dat", reopening);
      QVERIFY2(reopened, writer.name);
      const std::vector<std::string> saidAtOpen = SaidSince(reopening, 0);
      QVERIFY2(saidAtOpen.size() == 1 && ParseRecovery(saidAtOpen[0]).finished, Joined(saidAtOpen).c_str());
      QVERIFY2(Leftovers(root).empty(), Joined(Leftovers(root)).c_str());
      platform::SetUserDialogs(nullptr);
    }
  }

  // The child's part of the tests above that kill a writer: the writer the parent names, its
  // process killed at the step. Run alone, outside a child, it has nothing to do.
  void writerKilledInChild() {
    const char* text = std::getenv(kChildVariable);
    if (text == nullptr) QSKIP("run by the tests above in a child process of their own");
    const std::optional<ChildOrder> order = ChildOrder::Parse(text);
    QVERIFY(order && order->writer < Writers().size());
    const Writer& writer = Writers()[order->writer];
    // The user's own project: the folders its files name beyond its own (an input folder "..\IN",
    // a flow.dat that leads to ../shared/flow.dat) are granted at the open. A save that renumbers
    // positional files there (which other networks may read too) asks first, and the user says 是.
    GrantingDialogs dialogs;
    const fs::path flows = order->root / "flow.dat";
    const std::string inputs = RunParamsOf((order->root / "sample.dat").string()).InputDirectory;
    if ((fs::is_symlink(flows) && fs::read_symlink(flows).string().rfind("../", 0) == 0) ||
        (!inputs.empty() && !platform::Within(platform::RealPath(inputs), platform::RealPath(order->root.string()))))
      dialogs.ReplyMessageBox(Dialogs::kIdYes);
    std::unique_ptr<CZKTDoc> doc = Open(order->root, "sample.dat", dialogs);
    QVERIFY(doc);
    std::optional<CommitWatch> watch;
    WriterRun run{*doc, order->root, dialogs, false, [&] {
                    fs::create_directories(order->before);
                    for (const auto& [name, bytes] : Snapshot(order->root))
                      test_files::WriteBytes(order->before / name, bytes);
                    watch.emplace(order->root, order->fault);
                  }};
    writer.act(run);
    QFAIL("the commit ended without coming to the step");
  }

  // Two windows on one project. The second opened it before the first saved; the first's save
  // renumbered the sensors (sensor 1 deleted, in another process or in another document of this
  // one): the second's save after deleting sensor 3 writes nothing and names the network file and
  // flow.dat, which keep the first's save (sensor 1's count with no other sensor), and the second
  // window keeps its edit. The first moved a node: the second's save asks before it writes over
  // the network file; 否 writes nothing, 是 writes it.
  void secondWindowsSaveFindsTheFirstOnesFiles() {
    enum class First { kOtherProcess, kThisProcess, kNodeMoved };
    const struct {
      const char* name;
      First first;
      int answer;  // to the question before the network file is written over
    } cases[] = {
        {"another process deleted sensor 1", First::kOtherProcess, 0},
        {"another document deleted sensor 1", First::kThisProcess, 0},
        {"another document moved a node, 否", First::kNodeMoved, Dialogs::kIdNo},
        {"another document moved a node, 是", First::kNodeMoved, Dialogs::kIdYes},
    };
    for (const auto& c : cases) {
      task_test::ScratchSample sample;
      const fs::path& root = sample.folder.Root();
      const std::string network = (root / "sample.dat").string();
      QCOMPARE(FirstFlows(root), (std::vector<double>{60, 225, 71, 179, 181}));
      ScriptedUserDialogs second;
      std::unique_ptr<CZKTDoc> later = Open(root, "sample.dat", second);
      QVERIFY2(later, c.name);
      const auto moveNode = [](CZKTDoc& doc, int id) {
        CNode* node = doc.Network().FindNode(id);
        doc.Network().MoveNode(node, {node->x + 50.0, node->y + 50.0});
      };
      if (c.first == First::kOtherProcess) {
        test_files::TempFolder side("docfiles-child");
        const ChildEnd end =
            WaitFor(StartChild("otherWindowSavesInChild", kWindowVariable, "save;" + root.string(), side.Root()));
        QVERIFY2(end.code == 0, end.said.c_str());
      } else {
        ScriptedUserDialogs first;
        std::unique_ptr<CZKTDoc> earlier = Open(root, "sample.dat", first);
        QVERIFY2(earlier, c.name);
        if (c.first == First::kNodeMoved) moveNode(*earlier, 0);
        else earlier->Network().DeleteSensor(earlier->Network().FindSensor(1));
        earlier->MarkModified(true);
        QVERIFY2(earlier->OnFileSave() && first.Log().empty(), c.name);
        earlier.reset();
        platform::SetUserDialogs(&second);
      }
      const FolderBytes afterFirst = Snapshot(root);
      const bool renumbered = c.first != First::kNodeMoved;
      const std::vector<double> firstFlows =
          renumbered ? std::vector<double>{60, 71, 179, 181} : std::vector<double>{60, 225, 71, 179, 181};
      QCOMPARE(FirstFlows(root), firstFlows);

      if (renumbered) later->Network().DeleteSensor(later->Network().FindSensor(3));
      else moveNode(*later, 1);
      later->MarkModified(true);
      second.ReplyMessageBox(renumbered ? Dialogs::kIdOk : c.answer);
      const bool saved = later->OnFileSave();
      QCOMPARE(second.PendingReplies(), std::size_t{0});
      const std::vector<std::string> said = SaidSince(second, 0);
      QVERIFY2(said.size() == 1, Joined(said).c_str());
      QVERIFY2(Contains(said[0], network), said[0].c_str());
      const bool written = !renumbered && c.answer == Dialogs::kIdYes;
      QCOMPARE(saved, written);
      QCOMPARE(later->IsModified(), !written);
      if (renumbered) {
        QVERIFY2(Contains(said[0], "没有保存, 原来的文件保持不变: 本文档读入路网之后, 另一个窗口或程序保存了这个路网") &&
                     Contains(said[0], (root / "flow.dat").string()) && Contains(said[0], "请重新打开这个路网"),
                 said[0].c_str());
        QCOMPARE(later->Network().GetSensorCount(), 4);  // the edit stays the window's
      } else {
        QVERIFY2(Contains(said[0], "以上文件在本文档读入(或上次保存)之后被另一个窗口或程序改动过"), said[0].c_str());
      }
      const FolderChanges changes = Diff(afterFirst, Snapshot(root));
      std::set<std::string> changed;
      for (const auto& [file, bytes] : changes) changed.insert(file);
      QVERIFY2(written ? changed.count("sample.dat") == 1 && changed.count("flow.dat") == 0 : changed.empty(),
               (std::string(c.name) + ": changed " + Joined({changed.begin(), changed.end()})).c_str());
      platform::SetUserDialogs(nullptr);
    }
  }

  // A save stopped after its first rename (the network file in place, in another process) while
  // another window opens the project: the open waits a while, then says a save is under way and
  // reads, naming the files read that do not pair with the network file read (flow.dat, speed.dat
  // and varcov.dat are still those before the save); it removes nothing the save needs, and that
  // window's own save meanwhile writes nothing and says why. Once the save goes on, it finishes:
  // the network file and flow.dat pair. The
  // window that opened half way read the saved network file and the signal.txt before the save:
  // its save asks before it writes over the new signal.txt, and deletes a sensor of the saved
  // network in pairs.
  void openDuringAnotherWindowsSaveIsTold() {
    task_test::ScratchSample sample;
    const fs::path& root = sample.folder.Root();
    test_files::TempFolder side("docfiles-child");
    int paused[2] = {-1, -1};  // child -> parent: the save came to the pause
    int resume[2] = {-1, -1};  // parent -> child: go on
    QVERIFY(::pipe2(paused, O_CLOEXEC) == 0 && ::pipe2(resume, O_CLOEXEC) == 0);
    const Child child = StartChild("otherWindowSavesInChild", kWindowVariable, "pause;" + root.string(), side.Root(),
                                   {resume[0], paused[1]});
    ::close(resume[0]);
    ::close(paused[1]);
    char byte = 0;
    ssize_t got = -1;
    while (child.pid != 0 && (got = ::read(paused[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    if (got != 1) {
      const int error = errno;
      ::close(resume[1]);
      ::close(paused[0]);
      QFAIL(("the other window's save never came to the pause (" + std::to_string(got) + ", " + std::to_string(error) +
             ")\n" + WaitFor(child).said)
                .c_str());
    }
    const std::vector<std::string> live = Leftovers(root);
    QVERIFY2(std::any_of(live.begin(), live.end(), [](const std::string& f) { return Contains(f, ".journal"); }),
             Joined(live).c_str());

    ScriptedUserDialogs dialogs;
    dialogs.ReplyMessageBox(Dialogs::kIdOk);
    dialogs.ReplyMessageBox(Dialogs::kIdOk);
    std::unique_ptr<CZKTDoc> doc = Open(root, "sample.dat", dialogs);
    const std::vector<std::string> told = SaidSince(dialogs, 0);
    const std::vector<std::string> left = Leftovers(root);
    // Its own save while the other one is under way.
    bool savedMeanwhile = true;
    if (doc) {
      doc->Network().DeleteSensor(doc->Network().FindSensor(3));
      doc->MarkModified(true);
      dialogs.ReplyMessageBox(Dialogs::kIdOk);
      savedMeanwhile = doc->OnFileSave();
    }
    const std::vector<std::string> toldSaving = SaidSince(dialogs, told.size());
    const std::vector<std::string> leftAfterSave = Leftovers(root);
    byte = 'g';
    QVERIFY(::write(resume[1], &byte, 1) == 1);
    ::close(resume[1]);
    ::close(paused[0]);
    const ChildEnd end = WaitFor(child);
    QVERIFY2(end.code == 0, end.said.c_str());

    QVERIFY(doc);
    QVERIFY2(told.size() == 2 && Contains(told[0], "另一个窗口正在保存这个路网的文件, 打开时还没有保存完") &&
                 Contains(told[0], "请等该窗口保存完成后重新打开这个路网"),
             Joined(told).c_str());
    QVERIFY2(Contains(told[1], "以下文件与打开的路网文件不对应") && Contains(told[1], (root / "flow.dat").string() + ": ") &&
                 Contains(told[1], (root / "speed.dat").string() + ": ") && Contains(told[1], (root / "varcov.dat").string() + ": "),
             told[1].c_str());
    QVERIFY2(left == live && leftAfterSave == live, (Joined(live) + " / " + Joined(left)).c_str());
    QVERIFY(!savedMeanwhile && doc->IsModified());
    QVERIFY2(toldSaving.size() == 1 && Contains(toldSaving[0], "没有保存, 原来的文件保持不变: 另一个窗口正在保存"),
             Joined(toldSaving).c_str());

    // The save finished: everything pairs.
    QVERIFY2(Leftovers(root).empty(), Joined(Leftovers(root)).c_str());
    QCOMPARE(FirstFlows(root), (std::vector<double>{60, 71, 179, 181}));
    {
      ScriptedUserDialogs quiet;
      std::unique_ptr<CZKTDoc> reread = Open(root, "sample.dat", quiet);
      QVERIFY(reread);
      QCOMPARE(reread->Network().GetSensorCount(), 4);
      QVERIFY(quiet.Log().empty());
    }
    // It read signal.txt before the save replaced it: it asks before it writes over the new one.
    platform::SetUserDialogs(&dialogs);
    const std::size_t logged = dialogs.Log().size();
    dialogs.ReplyMessageBox(Dialogs::kIdYes);
    QVERIFY(doc->OnFileSave());
    const std::vector<std::string> asked = SaidSince(dialogs, logged);
    QVERIFY2(asked.size() == 1 && Contains(asked[0], (root / "signal.txt").string() + "\n") &&
                 !Contains(asked[0], (root / "sample.dat").string()),
             Joined(asked).c_str());
    QCOMPARE(FirstFlows(root), (std::vector<double>{60, 71, 179}));
  }

  // The other window of the two tests above, in a child process: it opens the folder's network,
  // deletes sensor 1 and saves. "pause": its commit, the network file in place, says so on
  // kChildWrites and waits for a byte on kChildReads before it goes on. Run alone, outside a
  // child, it has nothing to do.
  void otherWindowSavesInChild() {
    const char* text = std::getenv(kWindowVariable);
    if (text == nullptr) QSKIP("run by the tests above in a child process of their own");
    const std::string order(text);
    const std::size_t semicolon = order.find(';');
    QVERIFY(semicolon != std::string::npos);
    const fs::path root = order.substr(semicolon + 1);
    ScriptedUserDialogs dialogs;
    std::unique_ptr<CZKTDoc> doc = Open(root, "sample.dat", dialogs);
    QVERIFY(doc);
    if (order.substr(0, semicolon) == "pause") {
      // The hook is called through copies: what it keeps is shared.
      platform::SetSaveFaultHookForTesting([paused = std::make_shared<bool>(false)](SaveStep step, std::size_t) {
        if (step != SaveStep::Renamed || *paused) return true;
        *paused = true;
        char byte = 'p';
        Require(::write(kChildWrites, &byte, 1) == 1, "the parent cannot be told");
        Require(::read(kChildReads, &byte, 1) == 1, "the parent went away");
        return true;
      });
    }
    doc->Network().DeleteSensor(doc->Network().FindSensor(1));
    doc->MarkModified(true);
    QVERIFY(doc->OnFileSave());
    QVERIFY(dialogs.Log().empty());
  }

  // Another program edits a file of the save in place, keeping its size, while the save writes its
  // temporaries or once its record is in place: the network file, signal.txt (both written whole)
  // and flow.dat (edited) alike. The save replaces no file, names the edited one, and the document
  // keeps its edit and stays modified; the edit stays and nothing is left beside the files.
  void fileEditedDuringTheCommitIsNotWrittenOver() {
    for (const char* file : {"sample.dat", "signal.txt", "flow.dat"}) {
      for (const SaveStep step : {SaveStep::TemporaryWritten, SaveStep::RecordInPlace}) {
        const std::string name =
            std::string(file) + (step == SaveStep::TemporaryWritten ? ", as the temporaries are written" : ", record in place");
        const char* row = name.c_str();
        task_test::ScratchSample sample;
        const fs::path& root = sample.folder.Root();
        const fs::path path = root / file;
        ScriptedUserDialogs dialogs;
        std::unique_ptr<CZKTDoc> doc = Open(root, "sample.dat", dialogs);
        QVERIFY2(doc, row);
        doc->Network().DeleteSensor(doc->Network().FindSensor(1));
        doc->MarkModified(true);
        const FolderBytes before = Snapshot(root);
        const std::string edited = WithLastDigitChanged(before.at(file));
        platform::SetSaveFaultHookForTesting([&, done = std::make_shared<bool>(false)](SaveStep at, std::size_t) {
          if (at == step && !*done) *done = test_files::WriteBytes(path, edited);
          return true;
        });
        dialogs.ReplyMessageBox(Dialogs::kIdOk);
        const bool saved = doc->OnFileSave();
        platform::SetSaveFaultHookForTesting({});
        QVERIFY2(!saved, row);
        QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
        const std::vector<std::string> said = SaidSince(dialogs, 0);
        QVERIFY2(said.size() == 1 && said[0].rfind(kSaveFailed, 0) == 0 && Contains(said[0], path.string() + " ") &&
                     Contains(said[0], "被另一个程序或窗口改动过"),
                 Joined(said).c_str());
        QVERIFY2(doc->IsModified(), row);
        QCOMPARE(doc->Network().GetSensorCount(), 4);
        FolderBytes expected = before;
        expected[file] = edited;
        QVERIFY2(Snapshot(root) == expected, (name + ": " + Compare(Snapshot(root), expected, expected)).c_str());
        QVERIFY2(Leftovers(root).empty(), (name + ": left " + Joined(Leftovers(root))).c_str());
        platform::SetUserDialogs(nullptr);
      }
    }
  }

  // GradeLengthPCE.dat is the user's file, edited and never regenerated. One with its own spacing,
  // changed by another program after a run read it: a save leaves it byte for byte as the other
  // program left it; after a PCE系数设定 edit of one value, the save writes that value alone: the
  // other program's 2.5 and every blank stay.
  void pceFileIsEditedNeverRegenerated() {
    task_test::ScratchSample sample;
    const fs::path pce = sample.File("GradeLengthPCE.dat");
    // The shipped table, its numbers set apart by tabs or runs of blanks, lines ending in LF.
    std::string own;
    {
      std::istringstream lines(test_files::ReadBytes(pce));
      std::string line;
      for (int n = 0; std::getline(lines, line); ++n) {
        std::istringstream words(line);
        std::string word, joined;
        while (words >> word) joined += (joined.empty() ? "" : (n % 2 == 0 ? "\t" : "   ")) + word;
        own += " " + joined + "  \n";
      }
    }
    test_files::WriteBytes(pce, own);
    // Where each number of the first grade's first row lies: "0", then nine factors 1.5.
    std::vector<std::pair<std::size_t, std::size_t>> tokens;
    std::size_t row = 0;
    for (int line = 0; line < 3; ++line) row = own.find('\n', row) + 1;
    for (std::size_t at = row; own[at] != '\n';) {
      if (own[at] == ' ' || own[at] == '\t') {
        ++at;
        continue;
      }
      const std::size_t end = own.find_first_of(" \t\n", at);
      tokens.emplace_back(at, end - at);
      at = end;
    }
    QCOMPARE(tokens.size(), std::size_t{10});
    QCOMPARE(own.substr(tokens[0].first, tokens[0].second), std::string("0"));
    QCOMPARE(own.substr(tokens[1].first, tokens[1].second), std::string("1.5"));
    QCOMPARE(own.substr(tokens[2].first, tokens[2].second), std::string("1.5"));

    ScriptedUserDialogs dialogs;
    std::unique_ptr<CZKTDoc> doc = Open(sample.folder.Root(), "sample.dat", dialogs);
    QVERIFY(doc);
    QVERIFY(doc->PrepareDtaSystem(false).ok);
    std::vector<int> keys;
    CGradeLengthPceTable read;
    std::string error;
    QVERIFY(ParseGradeLengthPce(own, keys, read, error));
    QVERIFY(doc->Network().GetGradeLengthPceTable() == read);  // the run read the file

    // Another program: the first factor 1.5 -> 2.5.
    std::string outside = own;
    outside.replace(tokens[1].first, 3, "2.5");
    test_files::WriteBytes(pce, outside);
    doc->MarkModified(true);
    QVERIFY(doc->OnFileSave());
    QCOMPARE(test_files::ReadBytes(pce), outside);

    // PCE系数设定: the second factor 1.5 -> 1.75.
    EditPce(*doc, QStringLiteral("1.75"));
    QVERIFY(doc->IsModified());
    QVERIFY(doc->OnFileSave());
    QVERIFY(dialogs.Log().empty());
    const std::string written = test_files::ReadBytes(pce);
    const std::size_t head = tokens[2].first;
    const std::size_t tail = outside.size() - (tokens[2].first + tokens[2].second);
    QVERIFY2(written.size() > head + tail && written.compare(0, head, outside, 0, head) == 0 &&
                 written.compare(written.size() - tail, tail, outside, outside.size() - tail, tail) == 0,
             written.c_str());
    QCOMPARE(std::stod(written.substr(head, written.size() - head - tail)), 1.75);
    QVERIFY(!doc->IsModified());
  }

  // A PCE系数设定 edit GradeLengthPCE.dat cannot take as it is now: another program added a grade
  // table (and its count in the first line) since the run read the file, or a grade added on the
  // sheet (which only a whole write can make) meets a file another program changed. 保存 saves the
  // network and leaves the file byte for byte, names it and why, and keeps the edit: the document
  // stays modified, and once the file is back as it was read the next 保存 writes the edit. A grade
  // added to a file as read is written whole: the file reads back as the sheet's table.
  void pceEditTheFileCannotTakeIsKept() {
    enum class Edit { kValue, kGrade };
    const struct {
      const char* name;
      Edit edit;
      std::function<std::string(const std::string&)> outside;  // the file as another program leaves it
      const char* why;                                         // null: written
    } cases[] = {
        {"a value, the file given another grade table", Edit::kValue,
         [](const std::string& own) {
           const std::size_t third = own.find("\n", own.find("\n", own.find("\n") + 1) + 1) + 1;
           std::string grade = "   9\r\n" + own.substr(third, own.find("   3\r\n") - third);
           return Replaced(own, "   5   6   9", "   6   6   9") + grade;
         },
         " 第 1 行: 文件中的坡度数、每坡度的坡长行数和列数不是 5 6 9"},
        {"a grade, the file's values changed", Edit::kGrade,
         [](const std::string& own) { return Replaced(own, "     0.25       2    2", "     0.25     2.2    2"); },
         ": PCE系数设定增删或改动了坡度表, 只能整个重写该文件, 而文件已不是读入时的PCE系数表"},
        {"a grade, the file as read", Edit::kGrade, [](const std::string& own) { return own; }, nullptr},
    };
    for (const auto& c : cases) {
      task_test::ScratchSample sample;
      const fs::path pce = sample.File("GradeLengthPCE.dat");
      const std::string own = test_files::ReadBytes(pce);
      ScriptedUserDialogs dialogs;
      std::unique_ptr<CZKTDoc> doc = Open(sample.folder.Root(), "sample.dat", dialogs);
      QVERIFY2(doc, c.name);
      QVERIFY2(doc->PrepareDtaSystem(false).ok, c.name);
      if (c.edit == Edit::kValue) EditPce(*doc, QStringLiteral("1.75"));
      else AddPceGrade(*doc, 9);
      const std::vector<int> keys = doc->Network().GetPceColumnKeys();
      const CGradeLengthPceTable table = doc->Network().GetGradeLengthPceTable();
      const std::string outside = c.outside(own);
      test_files::WriteBytes(pce, outside);
      if (c.why != nullptr) dialogs.ReplyMessageBox(Dialogs::kIdOk);
      QVERIFY2(doc->OnFileSave(), c.name);
      QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
      const std::vector<std::string> told = SaidSince(dialogs, 0);
      if (c.why == nullptr) {
        QVERIFY2(told.empty(), Joined(told).c_str());
        std::vector<int> readKeys;
        CGradeLengthPceTable read;
        std::string error;
        QVERIFY2(ParseGradeLengthPce(test_files::ReadBytes(pce), readKeys, read, error), error.c_str());
        QVERIFY2(readKeys == keys && read == table && read.count(9) == 1, c.name);
        QVERIFY2(!doc->IsModified(), c.name);
        continue;
      }
      QVERIFY2(told.size() == 1 && told[0].rfind("网络已保存, 但以下文件未能写入:", 0) == 0 &&
                   Contains(told[0], pce.string() + c.why) &&
                   Contains(told[0], "PCE系数设定中修改的PCE系数没有写入, 仍保留在文档中"),
               Joined(told).c_str());
      QVERIFY2(test_files::ReadBytes(pce) == outside, c.name);
      QVERIFY2(doc->IsModified(), c.name);
      QVERIFY2(doc->Network().GetGradeLengthPceTable() == table, c.name);

      // The file as the run read it again: the edit goes in.
      test_files::WriteBytes(pce, own);
      const std::size_t logged = dialogs.Log().size();
      QVERIFY2(doc->OnFileSave(), c.name);
      QVERIFY2(SaidSince(dialogs, logged).empty(), Joined(SaidSince(dialogs, logged)).c_str());
      std::vector<int> readKeys;
      CGradeLengthPceTable read;
      std::string error;
      QVERIFY2(ParseGradeLengthPce(test_files::ReadBytes(pce), readKeys, read, error), error.c_str());
      QVERIFY2(readKeys == keys && read == table, c.name);
      QVERIFY2(!doc->IsModified(), c.name);
    }
  }

  // PCE系数设定's 确定 with a PCE no run can use (0) in a cell: refused where it is typed, with the
  // column's range, the cell keeping its value. With the text still in the cell's editor, 确定
  // leaves the sheet open on it and the next 确定 closes it; told at Return, the first 确定 closes
  // it. Either way the document takes nothing: it stays unmodified, and 保存 leaves
  // GradeLengthPCE.dat as it is.
  void pceSheetOkOnARefusedCellTakesNothing() {
    for (const bool told : {false, true}) {
      const char* row = told ? "told at Return" : "the text in the editor";
      task_test::ScratchSample sample;
      const fs::path pce = sample.File("GradeLengthPCE.dat");
      const std::string own = test_files::ReadBytes(pce);
      ScriptedUserDialogs dialogs;
      std::unique_ptr<CZKTDoc> doc = Open(sample.folder.Root(), "sample.dat", dialogs);
      QVERIFY2(doc, row);
      QVERIFY2(doc->PrepareDtaSystem(false).ok, row);
      const CGradeLengthPceTable table = doc->Network().GetGradeLengthPceTable();
      std::vector<int> results;  // of each 确定
      QString kept;
      doc->RunModal = [&](QDialog& d) {
        auto* sheet = qobject_cast<CPropertySheet*>(&d);
        Require(sheet != nullptr, "not the PCE sheet");
        sheet->SetActivePage(0);
        sheet->show();
        Require(QTest::qWaitForWindowActive(sheet), "the PCE sheet never became active");
        CGridCtrl& grid = static_cast<CGradeLengthPCEPage*>(sheet->GetPage(0))->Grid();
        dialogs.ReplyMessageBox(Dialogs::kIdOk);  // the range message
        grid.setFocus();
        grid.SetFocusCell(1, 2);
        QTest::keyClicks(&grid, QStringLiteral("0"));
        auto* editor = grid.viewport()->findChild<QLineEdit*>();
        Require(editor != nullptr, "no editor on the cell");
        if (told) {
          QTest::keyClick(editor, Qt::Key_Return);
          // The refusal is told once the grid's queued events run.
          for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
          }
        }
        for (int ok = 0; ok < 2 && sheet->result() != QDialog::Accepted; ++ok) {
          sheet->accept();
          results.push_back(sheet->result());
        }
        kept = grid.GetItemText(1, 2);
        return sheet->result();
      };
      doc->OnPceFactors();
      doc->RunModal = nullptr;
      QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
      const std::vector<std::string> said = SaidSince(dialogs, 0);
      QVERIFY2(said.size() == 1 && said[0] == "请填入一个在0.01和100000之间的数字。", Joined(said).c_str());
      QCOMPARE(results, (told ? std::vector<int>{QDialog::Accepted}
                              : std::vector<int>{QDialog::Rejected, QDialog::Accepted}));
      QCOMPARE(kept, QStringLiteral("1.50"));
      QVERIFY2(doc->Network().GetGradeLengthPceTable() == table, row);
      QVERIFY2(!doc->IsModified(), row);
      doc->MarkModified(true);
      QVERIFY2(doc->OnFileSave(), row);
      QVERIFY2(test_files::ReadBytes(pce) == own, row);
      QVERIFY2(!doc->IsModified(), row);
    }
  }

  // Save As into another project's folder B (b.dat, its dtaParam.dat naming b.dat, its calibrated
  // GradeLengthPCE.dat, its signal.txt): after 是 to the signal.txt question, the next question names
  // B's dtaParam.dat, and GradeLengthPCE.dat as changed only when a PCE edit is pending. 否 leaves
  // both byte for byte, and the save says which files it did not change for that (a pending PCE
  // edit stays the document's, and the next 保存 says the file is another network's); 是 changes
  // exactly the NetworkFile line, and writes the PCE edit.
  void saveAsIntoAnotherProjectAsksAboutItsFiles() {
    for (const bool pending : {false, true}) {
      for (const int answer : {Dialogs::kIdNo, Dialogs::kIdYes}) {
        const std::string name = std::string(pending ? "a PCE edit pending, " : "") + (answer == Dialogs::kIdYes ? "是" : "否");
        const char* row = name.c_str();
        task_test::ScratchSample sample;
        test_files::TempFolder b("docfiles-b");
        const auto inB = [&b](const char* file) { return b.Root() / file; };
        std::filesystem::copy(sample.File("sample.dat"), inB("b.dat"));
        std::filesystem::copy(sample.File("signal.txt"), inB("signal.txt"));
        const std::string params =
            Replaced(test_files::ReadBytes(sample.File("dtaParam.dat")), "NetworkFile = \"sample.dat\"", "NetworkFile = \"b.dat\"");
        test_files::WriteBytes(inB("dtaParam.dat"), params);
        const std::string calibrated = Replaced(Replaced(test_files::ReadBytes(sample.File("GradeLengthPCE.dat")),
                                                         "     0.25       2    2", "     0.25     2.2  2.1"),
                                                "      1.5       3    3", "      1.5     3.4  3.3");
        test_files::WriteBytes(inB("GradeLengthPCE.dat"), calibrated);

        ScriptedUserDialogs dialogs;
        std::unique_ptr<CZKTDoc> doc = Open(sample.folder.Root(), "sample.dat", dialogs);
        QVERIFY2(doc, row);
        if (pending) EditPce(*doc, QStringLiteral("1.75"));
        dialogs.ReplyFileName(inB("a.dat").string());
        dialogs.ReplyMessageBox(Dialogs::kIdYes);
        dialogs.ReplyMessageBox(answer);
        if (answer == Dialogs::kIdNo) dialogs.ReplyMessageBox(Dialogs::kIdOk);
        QVERIFY2(doc->OnFileSaveAs(), row);
        QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
        const std::vector<std::string> said = SaidSince(dialogs, 0);
        QVERIFY2(said.size() == (answer == Dialogs::kIdNo ? 3u : 2u), Joined(said).c_str());
        QVERIFY2(Contains(said[0], inB("signal.txt").string()), said[0].c_str());
        const std::string& question = said[1];
        QVERIFY2(Contains(question, inB("dtaParam.dat").string() + ": 其中的路网文件名(NetworkFile)将改为 a.dat。"),
                 question.c_str());
        QVERIFY2(Contains(question, inB("GradeLengthPCE.dat").string() + ": 将写入“PCE系数设定”中修改的PCE系数。") == pending,
                 question.c_str());
        QVERIFY2(fs::exists(inB("a.dat")), row);

        const std::string paramsNow = test_files::ReadBytes(inB("dtaParam.dat"));
        const std::string pceNow = test_files::ReadBytes(inB("GradeLengthPCE.dat"));
        if (answer == Dialogs::kIdNo) {
          QVERIFY2(paramsNow == params, row);
          QVERIFY2(pceNow == calibrated, row);
          // What the answer left unwritten is told once the network is saved.
          const std::string& unwritten = said[2];
          QVERIFY2(unwritten.rfind("网络已保存。\n以下文件属于另一个路网(另存为时选择了保留它们), 这次保存没有改动它们", 0) == 0,
                   unwritten.c_str());
          QVERIFY2(Contains(unwritten, inB("dtaParam.dat").string()), unwritten.c_str());
          QVERIFY2(Contains(unwritten, inB("GradeLengthPCE.dat").string()) == pending, unwritten.c_str());
          // The PCE edit no file took is the document's still.
          QCOMPARE(doc->IsModified(), pending);
          if (!pending) continue;
          // The next 保存 asks first, B holding b.dat, then leaves B's file as it is, and says whose
          // it is.
          dialogs.ReplyMessageBox(Dialogs::kIdYes);
          dialogs.ReplyMessageBox(Dialogs::kIdOk);
          const std::size_t logged = dialogs.Log().size();
          QVERIFY2(doc->OnFileSave(), row);
          const std::vector<std::string> told = SaidSince(dialogs, logged);
          QVERIFY2(told.size() == 2 && Contains(told[0], "中还有另一个路网的文件") && Contains(told[0], inB("b.dat").string()) &&
                       Contains(told[1], "以下文件属于另一个路网") && Contains(told[1], inB("GradeLengthPCE.dat").string()),
                   Joined(told).c_str());
          QVERIFY2(test_files::ReadBytes(inB("GradeLengthPCE.dat")) == calibrated, row);
          QVERIFY2(test_files::ReadBytes(inB("dtaParam.dat")) == params, row);
          QVERIFY2(doc->IsModified(), row);
        } else {
          QVERIFY2(paramsNow == Replaced(params, "NetworkFile = \"b.dat\"", "NetworkFile = \"a.dat\""), paramsNow.c_str());
          if (!pending) {
            QVERIFY2(pceNow == calibrated, row);
          } else {
            std::vector<int> keys;
            CGradeLengthPceTable table;
            std::string error;
            QVERIFY2(ParseGradeLengthPce(pceNow, keys, table, error), error.c_str());
            QCOMPARE(table.begin()->second.front().values.at(1), 1.75);
          }
          QVERIFY2(!doc->IsModified(), row);
        }
      }
    }
  }

  // After Save As into another project's folder with 否, the files kept as that network's stay out
  // of every later save: a sensor deleted and 保存 moves none of its varcov.dat, flow.dat, speed.dat
  // and est_lg_flow.dat, and each save names those it would have changed as another network's (the
  // lane groups' file once a link went).
  void filesKeptAsAnotherNetworksStayOutOfLaterSaves() {
    task_test::ScratchSample sample;
    test_files::TempFolder b("docfiles-b");
    const auto inB = [&b](const char* file) { return b.Root() / file; };
    std::filesystem::copy(sample.File("sample.dat"), inB("b.dat"));
    std::filesystem::copy(sample.File("signal.txt"), inB("signal.txt"));
    test_files::WriteBytes(inB("dtaParam.dat"), Replaced(test_files::ReadBytes(sample.File("dtaParam.dat")),
                                                         "NetworkFile = \"sample.dat\"", "NetworkFile = \"b.dat\""));
    const std::map<std::string, std::string> kept = {
        {"varcov.dat", "9 8 7 6 5"},
        {"flow.dat", Text({{25200, {"1", "2", "3", "4", "5"}}})},
        {"speed.dat", Text({{25200, {"11", "12", "13", "14", "15"}}})},
        {"est_lg_flow.dat", Text({{25200, {"21", "22"}}})},
    };
    for (const auto& [file, bytes] : kept) test_files::WriteBytes(inB(file.c_str()), bytes);

    ScriptedUserDialogs dialogs;
    std::unique_ptr<CZKTDoc> doc = Open(sample.folder.Root(), "sample.dat", dialogs);
    QVERIFY(doc);
    dialogs.ReplyFileName(inB("a.dat").string());
    dialogs.ReplyMessageBox(Dialogs::kIdYes);  // signal.txt
    dialogs.ReplyMessageBox(Dialogs::kIdNo);   // the other network's inputs stay its own
    dialogs.ReplyMessageBox(Dialogs::kIdOk);   // dtaParam.dat still names b.dat
    QVERIFY(doc->OnFileSaveAs());
    QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
    const std::vector<std::string> asked = SaidSince(dialogs, 0);
    QVERIFY2(asked.size() == 3, Joined(asked).c_str());
    for (const auto& [file, bytes] : kept) QVERIFY2(Contains(asked[1], inB(file.c_str()).string()), asked[1].c_str());

    // Sensor 1 deleted: the sensors' files would have followed; then link 0: the lane groups' too.
    for (const bool link : {false, true}) {
      CTrafficNetwork& net = doc->Network();
      if (link) net.DeleteLink(net.FindLink(0));
      else net.DeleteSensor(net.FindSensor(1));
      doc->MarkModified(true);
      // B holds b.dat: every save asks before it edits there.
      dialogs.ReplyMessageBox(Dialogs::kIdYes);
      dialogs.ReplyMessageBox(Dialogs::kIdOk);
      const std::size_t logged = dialogs.Log().size();
      QVERIFY(doc->OnFileSave());
      const std::vector<std::string> told = SaidSince(dialogs, logged);
      QVERIFY2(told.size() == 2 && Contains(told[0], inB("b.dat").string()) &&
                   Contains(told[1], "以下文件属于另一个路网(另存为时选择了保留它们), 这次保存没有改动它们"),
               Joined(told).c_str());
      for (const auto& [file, bytes] : kept) {
        QVERIFY2(Contains(told[1], inB(file.c_str()).string()) == (link || file != "est_lg_flow.dat"),
                 (file + ": " + told[1]).c_str());
        QVERIFY2(test_files::ReadBytes(inB(file.c_str())) == bytes, file.c_str());
      }
    }
  }

  // A folder C of someone's observation files for three sensors (flow.dat 11 22 33, speed.dat,
  // varcov.dat 7 8 9), without a network file or dtaParam.dat: Save As C/a.dat names each of them in
  // the question about another network's files. 否 leaves them, then and in every later save
  // (sensor 1 deleted and 保存: the owner's 22 and 8 stay, and the save says whose the files are);
  // 是 makes them a.dat's, and the same 保存 moves their values with the sensors.
  void saveAsIntoAFolderOfObservationsAsksFirst() {
    for (const int answer : {Dialogs::kIdNo, Dialogs::kIdYes}) {
      const char* row = answer == Dialogs::kIdNo ? "否" : "是";
      task_test::ScratchSample sample;
      test_files::TempFolder c("docfiles-c");
      const auto inC = [&c](const char* file) { return c.Root() / file; };
      const BlockTexts flows{{25200, {"11", "22", "33"}}};
      const BlockTexts speeds{{25200, {"41", "42", "43"}}};
      const std::map<std::string, std::string> owners = {
          {"flow.dat", Text(flows)}, {"speed.dat", Text(speeds)}, {"varcov.dat", "7 8 9\r\n"}};
      for (const auto& [file, bytes] : owners) test_files::WriteBytes(inC(file.c_str()), bytes);

      ScriptedUserDialogs dialogs;
      std::unique_ptr<CZKTDoc> doc = Open(sample.folder.Root(), "sample.dat", dialogs);
      QVERIFY2(doc, row);
      dialogs.ReplyFileName(inC("a.dat").string());
      dialogs.ReplyMessageBox(answer);
      dialogs.ReplyMessageBox(Dialogs::kIdOk);  // C has none of the network's other inputs
      QVERIFY2(doc->OnFileSaveAs(), row);
      QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
      const std::vector<std::string> asked = SaidSince(dialogs, 0);
      QVERIFY2(asked.size() == 2 && Contains(asked[0], "可能属于另一个路网") &&
                   Contains(asked[1], "另存到的文件夹中没有原来的路网的以下输入文件") && Contains(asked[1], "demand.dat"),
               Joined(asked).c_str());
      for (const auto& [file, bytes] : owners) {
        QVERIFY2(Contains(asked[0], inC(file.c_str()).string() + ": 这次保存不改动它。"), asked[0].c_str());
        QVERIFY2(test_files::ReadBytes(inC(file.c_str())) == bytes, file.c_str());
      }

      doc->Network().DeleteSensor(doc->Network().FindSensor(1));
      doc->MarkModified(true);
      if (answer == Dialogs::kIdNo) dialogs.ReplyMessageBox(Dialogs::kIdOk);
      const std::size_t logged = dialogs.Log().size();
      QVERIFY2(doc->OnFileSave(), row);
      QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
      const std::vector<std::string> told = SaidSince(dialogs, logged);
      if (answer == Dialogs::kIdNo) {
        QVERIFY2(told.size() == 1 && Contains(told[0], "以下文件属于另一个路网(另存为时选择了保留它们), 这次保存没有改动它们"),
                 Joined(told).c_str());
        for (const auto& [file, bytes] : owners) {
          QVERIFY2(Contains(told[0], inC(file.c_str()).string()), told[0].c_str());
          QVERIFY2(test_files::ReadBytes(inC(file.c_str())) == bytes, file.c_str());
        }
      } else {
        QVERIFY2(told.empty(), Joined(told).c_str());
        QCOMPARE(test_files::ReadBytes(inC("flow.dat")), Text(Dropped(flows, 1)));
        QCOMPARE(test_files::ReadBytes(inC("speed.dat")), Text(Dropped(speeds, 1)));
        QCOMPARE(test_files::ReadBytes(inC("varcov.dat")), std::string("7 9\r\n"));
      }
    }
  }

  // Another program edits flow.dat (sensor 3's first value, keeping the size) while the question of
  // Save As beside the original is up: the save, told 是, writes the file as it is then, the edit
  // kept and every value moved with its sensor.
  void outsideEditWhileAskedIsKept() {
    task_test::ScratchSample sample;
    const std::string flowPath = sample.File("flow.dat").string();
    const BlockTexts flows = CountTexts(flowPath);
    QCOMPARE(Text(flows), test_files::ReadBytes(flowPath));
    QCOMPARE(flows.front().second.at(3), std::string("179"));
    ActingDialogs dialogs;
    std::unique_ptr<CZKTDoc> doc = Open(sample.folder.Root(), "sample.dat", dialogs);
    QVERIFY(doc);
    doc->Network().DeleteSensor(doc->Network().FindSensor(1));
    doc->MarkModified(true);
    const BlockTexts edited = With(flows, flows.front().first, 3, "180");
    dialogs.when = platform::Utf8ToGbk("读入同一组输入文件");
    dialogs.act = [&] { test_files::WriteBytes(flowPath, Text(edited)); };
    dialogs.ReplyFileName(sample.File("variant.dat").string());
    dialogs.ReplyMessageBox(Dialogs::kIdYes);
    QVERIFY(doc->OnFileSaveAs());
    QVERIFY(!dialogs.act);  // the question came
    QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
    QCOMPARE(test_files::ReadBytes(flowPath), Text(Dropped(edited, 1)));
  }

  // 需求数据 and 系统参数设置 write into another network's files (kept so at a Save As) only after a
  // question. Another program that changes the file while the question is up makes the writer plan
  // again from the file as it is then and ask again: 是 writes the edit, the other program's change
  // kept. A file changed again while the second question is up is not written: the writer says so
  // and the file stays as the other program left it.
  void writersPlanAgainWhenAFileChangesWhileAsked() {
    enum class Writer { kDemand, kParams };
    for (const Writer writer : {Writer::kDemand, Writer::kParams}) {
      for (const bool twice : {false, true}) {
        const std::string name = std::string(writer == Writer::kDemand ? "需求数据" : "系统参数设置") +
                                 (twice ? ", changed at each question" : ", changed once");
        const char* row = name.c_str();
        // B: the sample as network b.dat.
        task_test::ScratchSample sample;
        test_files::TempFolder b("docfiles-b");
        for (const auto& e : fs::directory_iterator(sample.folder.Root()))
          if (e.is_regular_file())
            fs::copy(e.path(), b.Root() / (e.path().filename() == "sample.dat" ? fs::path("b.dat") : e.path().filename()));
        test_files::WriteBytes(b.Root() / "dtaParam.dat",
                               Replaced(test_files::ReadBytes(b.Root() / "dtaParam.dat"), "NetworkFile = \"sample.dat\"",
                                        "NetworkFile = \"b.dat\""));
        ActingDialogs dialogs;
        std::unique_ptr<CZKTDoc> doc = Open(sample.folder.Root(), "sample.dat", dialogs);
        QVERIFY2(doc, row);
        dialogs.ReplyFileName((b.Root() / "a.dat").string());
        dialogs.ReplyMessageBox(Dialogs::kIdYes);  // signal.txt
        dialogs.ReplyMessageBox(Dialogs::kIdNo);   // B's files stay b.dat's
        dialogs.ReplyMessageBox(Dialogs::kIdOk);   // what that left unwritten
        QVERIFY2(doc->OnFileSaveAs(), row);
        QVERIFY2(doc->PrepareDtaSystem(false).ok, row);
        QCOMPARE(dialogs.PendingReplies(), std::size_t{0});

        const fs::path file = b.Root() / (writer == Writer::kDemand ? "demand.dat" : "dtaParam.dat");
        const std::string was = test_files::ReadBytes(file);
        const std::string from = writer == Writer::kDemand ? "{2 1 149}" : "HorizonLength = 30";
        const std::string first = Replaced(was, from, writer == Writer::kDemand ? "{2 1 150}" : "HorizonLength = 45");
        const std::string second = Replaced(was, from, writer == Writer::kDemand ? "{2 1 151}" : "HorizonLength = 60");
        dialogs.when = platform::Utf8ToGbk("属于另一个路网");
        dialogs.act = [&] {
          test_files::WriteBytes(file, first);
          if (twice) dialogs.act = [&] { test_files::WriteBytes(file, second); };
        };
        dialogs.ReplyMessageBox(Dialogs::kIdYes);
        dialogs.ReplyMessageBox(Dialogs::kIdYes);
        if (twice) dialogs.ReplyMessageBox(Dialogs::kIdOk);  // not written
        const std::size_t logged = dialogs.Log().size();
        if (writer == Writer::kDemand) {
          doc->RunModal = [&](QDialog& d) {
            auto* sheet = qobject_cast<CDemandSheet*>(&d);
            Require(sheet != nullptr, "not the demand sheet");
            sheet->SetActivePage(0);
            sheet->TotalPage().Grid().SetItemText(1, 2, QStringLiteral("300"));  // 0 -> 1
            sheet->accept();
            if (sheet->result() != QDialog::Accepted) sheet->reject();
            return sheet->result();
          };
          doc->OnDemandData();
        } else {
          doc->RunModal = [](QDialog& d) {
            auto* dialog = qobject_cast<CDlgSystemParams*>(&d);
            Require(dialog != nullptr, "not the run-parameter dialog");
            dialog->OnInitDialog();
            dialog->findChild<QLineEdit*>(QStringLiteral("1157"))->setText(QStringLiteral("30"));
            dialog->accept();
            return dialog->result();
          };
          doc->OnSystemParameters();
        }
        doc->RunModal = nullptr;
        QVERIFY2(!dialogs.act, row);
        QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
        const std::vector<std::string> said = SaidSince(dialogs, logged);
        QVERIFY2(said.size() == (twice ? 3u : 2u), Joined(said).c_str());
        QVERIFY2(Contains(said[0], file.string()) && Contains(said[1], file.string()), Joined(said).c_str());
        const std::string now = test_files::ReadBytes(file);
        if (twice) {
          QVERIFY2(Contains(said[2], "在写入时被另一个程序改动"), said[2].c_str());
          QVERIFY2(now == second, row);
        } else if (writer == Writer::kDemand) {
          QVERIFY2(now == Replaced(first, "{0 1 273}", "{0 1 300}"), now.c_str());
        } else {
          QVERIFY2(now == Replaced(first, "OdInterval = 15", "OdInterval = 30"), now.c_str());
        }
      }
    }
  }

  // Typed values whose file cannot be written (flow.dat read-only): the save names the file and
  // the document stays modified. 新建, 打开 and 退出 then ask "文档已被修改, 是否保存?": 是 saves again,
  // which cannot write the values either, so the document stays as it is (its values typed); 否
  // lets them go.
  void typedValuesNoFileTookAreAskedAboutBeforeTheyGo() {
    enum class Command { kNew, kOpen, kExit };
    const struct {
      const char* name;
      Command command;
    } commands[] = {{"新建", Command::kNew}, {"打开", Command::kOpen}, {"退出", Command::kExit}};
    for (const auto& command : commands) {
      for (const int answer : {Dialogs::kIdYes, Dialogs::kIdNo}) {
        const std::string name = std::string(command.name) + (answer == Dialogs::kIdYes ? ", 是" : ", 否");
        const char* row = name.c_str();
        task_test::ScratchSample sample;
        // The network 打开 opens, in a folder of its own (beside the sample it would be another
        // network's file in the sample's input folder, which every save asks about).
        test_files::TempFolder elsewhere("docfiles-other");
        const fs::path other = elsewhere.Root() / "other.dat";
        std::filesystem::copy(sample.File("sample.dat"), other);
        std::filesystem::copy(sample.File("signal.txt"), elsewhere.Root() / "signal.txt");
        auto frame = task_test::OpenSample(sample);
        CZKTDoc& doc = frame->Document();
        ScriptedUserDialogs dialogs;
        platform::ScopedUserDialogs installed(dialogs);
        QVERIFY2(doc.PrepareDtaSystem(false).ok, row);
        std::vector<double> flows, speeds;
        doc.GetSensorObservations(0, flows, speeds);
        QVERIFY2(!flows.empty(), row);
        doc.SetSensorObservations(0, std::vector<double>(flows.size(), 321.0), {});
        const fs::path flow = sample.File("flow.dat");
        const std::string flowBytes = test_files::ReadBytes(flow);
        fs::permissions(flow, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const auto namesFlow = [&](const std::string& text) {
          return Contains(text, "网络已保存, 但以下文件未能写入") && Contains(text, flow.string());
        };
        dialogs.ReplyMessageBox(Dialogs::kIdOk);
        doc.MarkModified(true);
        QVERIFY2(doc.OnFileSave(), row);
        QVERIFY2(doc.IsModified(), row);
        QVERIFY2(namesFlow(SaidSince(dialogs, 0).at(0)), SaidSince(dialogs, 0).at(0).c_str());

        const std::size_t logged = dialogs.Log().size();
        if (command.command == Command::kOpen) dialogs.ReplyFileName(other.string());
        dialogs.ReplyMessageBox(answer);
        if (answer == Dialogs::kIdYes) dialogs.ReplyMessageBox(Dialogs::kIdOk);
        bool closed = false;
        switch (command.command) {
          case Command::kNew: frame->Action(cmd::kFileNew)->trigger(); break;
          case Command::kOpen: frame->Action(cmd::kFileOpen)->trigger(); break;
          case Command::kExit: closed = frame->close(); break;
        }
        QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
        const std::vector<std::string> said = SaidSince(dialogs, logged);
        QVERIFY2(!said.empty() && said[0] == "文档已被修改, 是否保存?", Joined(said).c_str());
        QVERIFY2(test_files::ReadBytes(flow) == flowBytes, row);
        if (answer == Dialogs::kIdYes) {
          QVERIFY2(said.size() == 2 && namesFlow(said[1]), Joined(said).c_str());
          QVERIFY2(!closed, row);
          QVERIFY2(doc.IsModified(), row);
          QCOMPARE(doc.GetPathName(), sample.File("sample.dat").string());
          QVERIFY2(doc.Dta().Observations.HasEnteredValues(), row);
        } else {
          QVERIFY2(said.size() == 1, Joined(said).c_str());
          switch (command.command) {
            case Command::kNew: QCOMPARE(doc.Network().GetNodeCount(), 0); break;
            case Command::kOpen: QCOMPARE(doc.GetPathName(), other.string()); break;
            case Command::kExit: QVERIFY2(closed, row); break;
          }
          if (command.command != Command::kExit) {
            QVERIFY2(!doc.IsModified(), row);
            QVERIFY2(!doc.Dta().Observations.HasEnteredValues(), row);
          }
        }
        fs::permissions(flow, fs::perms::owner_read | fs::perms::owner_write);
      }
    }
  }

  // 需求数据's 确定 when a file cannot follow the new OD pair (varcov.dat with a value that is no
  // number, an fmatrix.dat row one short): the sheet stays open with every cell as typed, the
  // message names the file and its line, nothing is written. The file mended, 确定 writes what was
  // typed.
  void demandSheetStaysOpenWhenAFileCannotFollow() {
    const struct {
      const char* name;
      const char* file;
      std::string bytes;
      const char* said;
    } cases[] = {
        {"a variance that is no number", "varcov.dat",
         "1e+06 100 1e+06 100 100\r\n1e+05 1e+05 abc 1e+05 1e+05 1e+05\r\n", " 第 2 行"},
        {"a coefficient row one short", "fmatrix.dat", "1\r\n0.8 0.8 0.8 0.8 0.8\r\n", " 第 2 行"},
    };
    for (const auto& c : cases) {
      task_test::ScratchSample sample;
      const fs::path bad = sample.File(c.file);
      const std::string good = test_files::ReadBytes(bad);
      test_files::WriteBytes(bad, c.bytes);
      ScriptedUserDialogs dialogs;
      std::unique_ptr<CZKTDoc> doc = Open(sample.folder.Root(), "sample.dat", dialogs);
      QVERIFY2(doc, c.name);
      QVERIFY2(doc->PrepareDtaSystem(false).ok, c.name);
      const FolderBytes before = Snapshot(sample.folder.Root());
      int tries = 0;
      std::vector<QString> shown;  // the typed cells after the refused 确定
      doc->RunModal = [&](QDialog& d) {
        auto* sheet = qobject_cast<CDemandSheet*>(&d);
        if (sheet == nullptr) qFatal("not the demand sheet");
        sheet->SetActivePage(0);
        CGridCtrl& grid = sheet->TotalPage().Grid();
        grid.SetItemText(2, 2, QStringLiteral("10"));   // 1 -> 1, a new pair
        grid.SetItemText(1, 2, QStringLiteral("300"));  // 0 -> 1
        sheet->SetActivePage(1);
        sheet->TruckPage().Grid().SetItemText(3, 1, QStringLiteral("9"));  // 2 -> 0
        ++tries;
        sheet->accept();
        if (sheet->result() == QDialog::Accepted) return sheet->result();
        shown = {sheet->TotalPage().Grid().GetItemText(2, 2), sheet->TotalPage().Grid().GetItemText(1, 2),
                 sheet->TruckPage().Grid().GetItemText(3, 1)};
        // Mended while the sheet is open.
        test_files::WriteBytes(bad, good);
        ++tries;
        sheet->accept();
        return sheet->result();
      };
      dialogs.ReplyMessageBox(Dialogs::kIdOk);
      doc->OnDemandData();
      QCOMPARE(tries, 2);
      QCOMPARE(shown, (std::vector<QString>{QStringLiteral("10"), QStringLiteral("300"), QStringLiteral("9")}));
      const std::vector<std::string> said = SaidSince(dialogs, 0);
      QVERIFY2(said.size() == 1, Joined(said).c_str());
      QVERIFY2(said[0].rfind("需求数据未保存, 各文件均保持原样:", 0) == 0, said[0].c_str());
      QVERIFY2(Contains(said[0], bad.string() + c.said), said[0].c_str());
      // The second 确定 wrote what was typed the first time.
      const FolderChanges changes = Diff(before, Snapshot(sample.folder.Root()));
      std::set<std::string> changed;
      for (const auto& [file, bytes] : changes) changed.insert(file);
      QVERIFY2(changed == (std::set<std::string>{"demand.dat", "truck_demand.dat", "varcov.dat", "fmatrix.dat"}),
               Joined({changed.begin(), changed.end()}).c_str());
      const std::string demand = test_files::ReadBytes(sample.File("demand.dat"));
      QVERIFY2(Contains(demand, "{0 1 300}") && Contains(demand, "{1 1 10}"), demand.c_str());
      QVERIFY2(Contains(test_files::ReadBytes(sample.File("truck_demand.dat")), "{2 0 9}"), c.name);
    }
  }

  // A demand.dat with a comment in Chinese (GBK): 需求数据 says at once which line its page cannot
  // edit and why, and that runs still read the file; a run does.
  void demandFileWithAChineseCommentIsNamedAtOnce() {
    task_test::ScratchSample sample;
    const fs::path demand = sample.File("demand.dat");
    const std::string text = test_files::ReadBytes(demand);
    const std::size_t second = text.find("\r\n") + 2;
    test_files::WriteBytes(demand, text.substr(0, second) + platform::Utf8ToGbk("# 早高峰的需求\r\n") + text.substr(second));
    ScriptedUserDialogs dialogs;
    std::unique_ptr<CZKTDoc> doc = Open(sample.folder.Root(), "sample.dat", dialogs);
    QVERIFY(doc);
    QVERIFY(doc->PrepareDtaSystem(false).ok);
    // The run read the file: pair 0 -> 1 of 07:00.
    const COdDemand* read = doc->Dta().GetOdDemand();
    QVERIFY(read != nullptr);
    const COdDemand::TableSet* historical = read->GetTableSet(COdDemand::kHistorical);
    QVERIFY(historical != nullptr && !historical->empty());
    const auto pair = read->GetPairToIndex().find({0, 1});
    QVERIFY(pair != read->GetPairToIndex().end());
    QCOMPARE(historical->begin()->second.at(static_cast<std::size_t>(pair->second)), 273.0);

    std::vector<std::string> saidOnOpening;
    doc->RunModal = [&](QDialog& d) {
      auto* sheet = qobject_cast<CDemandSheet*>(&d);
      if (sheet == nullptr) qFatal("not the demand sheet");
      sheet->SetActivePage(0);
      saidOnOpening = SaidSince(dialogs, 0);
      sheet->reject();
      return sheet->result();
    };
    dialogs.ReplyMessageBox(Dialogs::kIdOk);
    doc->OnDemandData();
    QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
    QVERIFY2(saidOnOpening.size() == 1, Joined(saidOnOpening).c_str());
    const std::string& said = saidOnOpening[0];
    QVERIFY2(Contains(said, demand.string() + " 第 2 行"), said.c_str());
    QVERIFY2(Contains(said, "该行有汉字等非ASCII字符"), said.c_str());
    QVERIFY2(Contains(said, "运行仍照常读入该文件"), said.c_str());
  }
};

CORVANE_APP_TEST(DocFilesTest);
#include "test_docfiles.moc"
