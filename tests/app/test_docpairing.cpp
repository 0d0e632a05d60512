// What the document does with files beside a network that are not simply its own: observation
// files that do not pair with the network read (named at every open, shown as such in 检测数据录入,
// told to runs, written nothing by position), files reached through a link out of the project's
// folders, an input folder that holds another network's project, and a folder a save left half
// done, out of which Save As goes.

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/MainFrame.h"
#include "app/NetworkView.h"
#include "app/ZKTDoc.h"
#include "dialogs/DemandSheet.h"
#include "dialogs/DlgSystemParams.h"
#include "dialogs/GridCtrl.h"
#include "dtainput/DtaParams.h"
#include "network/Node.h"
#include "network/Sensor.h"
#include "platform/AtomicSave.h"
#include "platform/ScriptedUserDialogs.h"
#include "platform/TextCodec.h"
#include "session/DtaSet.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/ObservationTexts.h"
#include "tests/app/TaskTestSupport.h"
#include "tests/support/NetworkBuilding.h"
#include "tests/support/QtModal.h"
#include "tests/support/ScopedUserSettings.h"
#include "tests/support/TempFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace observation_texts;
using platform::ScriptedUserDialogs;
using Dialogs = platform::IUserDialogs;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Joined(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) joined += (joined.empty() ? "" : "\n----\n") + text;
  return joined;
}

// Scripted answers that also take every message with nothing but OK to press, whatever else the
// open has to say: the questions are still answered as scripted.
class OkDialogs : public ScriptedUserDialogs {
 public:
  int MessageBox(std::string_view text, std::string_view caption, unsigned flags) override {
    if ((flags & kButtonsMask) == kOk && PendingReplies() == 0) ReplyMessageBox(kIdOk);
    // The open's question about the folders the network's files name outside its own: answered
    // `reach` (否 unless a case says otherwise: a folder received from someone).
    if (text.find(platform::Utf8ToGbk("这个路网的文件指向它的文件夹 ")) != std::string_view::npos) {
      ++reachAsked;
      return reach;
    }
    return ScriptedUserDialogs::MessageBox(text, caption, flags);
  }
  int reach = kIdNo;
  int reachAsked = 0;
};

// A document opened on the network file at `path`, talking to `dialogs`.
std::unique_ptr<CZKTDoc> Open(const fs::path& path, ScriptedUserDialogs& dialogs) {
  auto doc = std::make_unique<CZKTDoc>();
  platform::SetUserDialogs(&dialogs);  // the document installed its own
  if (!doc->OnOpenDocument(path.string())) return nullptr;
  return doc;
}

// The messages of `said` that hold `part`.
std::vector<std::string> Holding(const std::vector<std::string>& said, const std::string& part) {
  std::vector<std::string> holding;
  for (const std::string& text : said)
    if (Contains(text, part)) holding.push_back(text);
  return holding;
}

std::vector<double> FirstFlows(const fs::path& root) {
  const CObservationMap flows = ReadBlocks((root / "flow.dat").string(), ObservationValue::WholeCount);
  return flows.empty() ? std::vector<double>() : flows.begin()->second;
}

// The files of `root` by name with their bytes (not below it).
std::map<std::string, std::string> Files(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(root))
    if (e.is_regular_file()) files[e.path().filename().string()] = test_files::ReadBytes(e.path());
  return files;
}

// Copies `names` of `from` over those of `to`.
void CopyOver(const fs::path& from, const fs::path& to, std::initializer_list<const char*> names) {
  for (const char* name : names) fs::copy_file(from / name, to / name, fs::copy_options::overwrite_existing);
}

// The positional inputs of the sample (its lane groups' file aside) a text names as `root`'s.
std::set<std::string> NamedInputs(const std::string& text, const fs::path& root) {
  std::set<std::string> named;
  for (const char* name : {"flow.dat", "speed.dat", "varcov.dat", "est_lg_flow.dat"})
    if (Contains(text, (root / name).string() + ": ")) named.insert(name);
  return named;
}

// What the open said of the files that do not pair with the network (the one message that names
// them), "" when it said nothing of them.
std::string UnpairedAtOpen(const ScriptedUserDialogs& dialogs) {
  const std::vector<std::string> said = Holding(SaidSince(dialogs, 0), "以下文件与打开的路网文件不对应");
  if (said.size() > 1) qFatal("the open named the files that do not pair twice");
  return said.empty() ? std::string() : said.front();
}

// The files the document tells a run of, as not pairing with the network.
std::set<std::string> ToldToRuns(const CZKTDoc& doc, const fs::path& network) {
  std::set<std::string> told;
  for (const session::CInputFileProblem& input : doc.Dta().Files.MisalignedInputs(RunParamsOf(network.string()), doc.Network())) {
    const std::string text = platform::GbkToUtf8(input.text);
    if (!Contains(text, "该文件与路网文件不对应") || Contains(text, "重新打开")) qFatal("%s", text.c_str());
    told.insert(fs::path(input.file).filename().string());
  }
  return told;
}

// 检测数据录入 of `sensor` on the window's document: the flows of its first three periods as the
// grid shows them, and the note above the grid ("" when hidden). Cancelled.
struct SensorEntry {
  std::vector<QString> flows;
  QString note;
};

SensorEntry EnterSensorData(CMainFrame& frame, int sensor) {
  CZKTDoc& doc = frame.Document();
  doc.SelectedSensor = &test_net::Writable(*doc.Network().FindSensor(sensor));
  SensorEntry shown;
  WhenModal([&](QWidget* dialog) {
    auto* grid = dialog->findChild<CGridCtrl*>();
    for (int row = 1; row <= 3; ++row) shown.flows.push_back(grid->GetItemText(row, 1));
    const auto* note = dialog->findChild<QLabel*>(QStringLiteral("unpaired"));
    if (note != nullptr && !note->isHidden()) shown.note = note->text();
    qobject_cast<QDialog*>(dialog)->reject();
  });
  frame.View().OnEnterSensorData();
  return shown;
}

// The sample's folder after a save that deleted sensor 3 got only as far as the network file and
// signal.txt (and whatever made the rest not follow: a record refused, a copy of the folder): the
// network has four sensors, the observation files and the variances are for five. Returns the
// files of that save the rest would have been.
std::map<std::string, std::string> LeaveHalfASave(const fs::path& root) {
  task_test::ScratchSample side;
  OkDialogs dialogs;
  {
    std::unique_ptr<CZKTDoc> doc = Open(side.File("sample.dat"), dialogs);
    if (!doc) qFatal("the side copy did not open");
    doc->Network().DeleteSensor(doc->Network().FindSensor(3));
    doc->MarkModified(true);
    if (!doc->OnFileSave()) qFatal("the side copy was not saved");
  }
  platform::SetUserDialogs(nullptr);
  CopyOver(side.folder.Root(), root, {"sample.dat", "signal.txt"});
  std::map<std::string, std::string> rest;
  for (const char* name : {"flow.dat", "speed.dat", "varcov.dat"}) rest[name] = test_files::ReadBytes(side.File(name));
  return rest;
}

// Every block of flow.dat with a sixth value after the sample's five.
std::string WithSixthCount(std::string text) {
  for (std::size_t at = 0; (at = text.find("\t4\t1\t", at)) != std::string::npos;) {
    const std::size_t end = text.find("\r\n", at);
    text.insert(end + 2, "\t5\t1\t17\r\n");
    at = end;
  }
  return text;
}

// The sample's dtaParam.dat naming `network` and taking its inputs from `inputs` (as written).
std::string RunParamsNaming(const fs::path& sample, const std::string& network, const std::string& inputs) {
  std::string text = test_files::ReadBytes(sample / "dtaParam.dat");
  const std::string named = "NetworkFile = \"sample.dat\"";
  const std::size_t at = text.find(named);
  if (at == std::string::npos) qFatal("the sample's dtaParam.dat names no sample.dat");
  std::string replacement = "NetworkFile = \"" + network + "\"";
  if (!inputs.empty()) replacement += "\r\nInputDirectory = \"" + inputs + "\"";
  return text.replace(at, named.size(), replacement);
}

// 系统参数设置 with the OD interval typed as 30 minutes, then OK.
void ChangeOdInterval(CZKTDoc& doc) {
  doc.RunModal = [](QDialog& d) {
    auto* dialog = qobject_cast<CDlgSystemParams*>(&d);
    if (dialog == nullptr) qFatal("not the run-parameter dialog");
    dialog->OnInitDialog();
    dialog->findChild<QLineEdit*>(QStringLiteral("1157"))->setText(QStringLiteral("30"));
    dialog->accept();
    return dialog->result();
  };
  doc.OnSystemParameters();
  doc.RunModal = nullptr;
}

// 系统参数设置 with the input folder typed as `folder`, then 确定.
void SetInputFolder(CZKTDoc& doc, const fs::path& folder) {
  doc.RunModal = [folder](QDialog& d) {
    auto* dialog = qobject_cast<CDlgSystemParams*>(&d);
    if (dialog == nullptr) qFatal("not the run-parameter dialog");
    dialog->OnInitDialog();
    dialog->findChild<QLineEdit*>(QStringLiteral("1150"))->setText(QFile::decodeName(folder.c_str()));
    dialog->accept();
    return dialog->result();
  };
  doc.OnSystemParameters();
  doc.RunModal = nullptr;
}

// 需求数据 on the set of a run with a demand typed for a pair no file has (1 -> 1), then 确定;
// whether the sheet closed.
bool TypeNewPair(CZKTDoc& doc) {
  bool accepted = false;
  doc.RunModal = [&](QDialog& d) {
    auto* sheet = qobject_cast<CDemandSheet*>(&d);
    if (sheet == nullptr) qFatal("not the demand sheet");
    sheet->SetActivePage(0);
    sheet->TotalPage().Grid().SetItemText(2, 2, QStringLiteral("10"));
    sheet->accept();
    accepted = sheet->result() == QDialog::Accepted;
    if (!accepted) sheet->reject();
    return sheet->result();
  };
  doc.OnDemandData();
  doc.RunModal = nullptr;
  return accepted;
}


// The sample's network file with the sensors of ids `from` given the ids `to` (as a file of
// another tool, or one edited by hand, may number them).
std::string RenumberedSensors(std::string network, std::initializer_list<std::pair<int, long long>> ids) {
  for (const auto& [from, to] : ids) {
    const std::string was = "\t\t{" + std::to_string(from) + "\t";
    const std::size_t at = network.find(was, network.find("[Sensors]"));
    if (at == std::string::npos) qFatal("the sample has no sensor %d", from);
    network.replace(at, was.size(), "\t\t{" + std::to_string(to) + "\t");
  }
  return network;
}

// The values of every block of an observation file, in file order.
std::vector<std::vector<double>> AllBlocks(const fs::path& file, ObservationValue conversion) {
  std::vector<std::vector<double>> blocks;
  for (const auto& [interval, values] : ReadBlocks(file.string(), conversion)) blocks.push_back(values);
  return blocks;
}

// Each block cut to its first `n` values.
std::vector<std::vector<double>> FirstOfEach(std::vector<std::vector<double>> blocks, std::size_t n) {
  for (std::vector<double>& values : blocks) values.resize(std::min(values.size(), n));
  return blocks;
}

// Two networks P and Q in folders of their own beside IN, whose runs both read IN (dtaParam.dat:
// "../IN", no network file there): the sample's inputs.
struct SharedInputs {
  test_files::TempFolder base{"docpairing-shared"};
  fs::path p = base.Root() / "P";
  fs::path q = base.Root() / "Q";
  fs::path in = base.Root() / "IN";
  SharedInputs() {
    task_test::ScratchSample sample;
    for (const fs::path& folder : {p, q, in}) fs::create_directory(folder);
    for (const auto& e : fs::directory_iterator(sample.folder.Root())) {
      const std::string name = e.path().filename().string();
      if (name == "sample.dat" || name == "signal.txt") {
        fs::copy(e.path(), p / name);
        fs::copy(e.path(), q / name);
      } else if (name != "dtaParam.dat" && e.is_regular_file()) {
        fs::copy(e.path(), in / name);
      }
    }
    const std::string params = RunParamsNaming(sample.folder.Root(), "sample.dat", "../IN");
    test_files::WriteBytes(p / "dtaParam.dat", params);
    test_files::WriteBytes(q / "dtaParam.dat", params);
  }
};
}  // namespace

class DocPairingTest : public QObject {
  Q_OBJECT
 private:
  std::optional<test_settings::ScopedUserSettings> settings_;

 private slots:
  void init() { settings_.emplace(); }
  void cleanup() {
    platform::SetUserDialogs(nullptr);
    platform::SetSaveFaultHookForTesting({});
    settings_.reset();
  }

  // Observation files that do not pair with the network read, whatever made them so: the network
  // file of a save that deleted sensor 3 without the rest (its record there, refused: the folder
  // was copied), or a sixth count in every block of flow.dat typed by hand. Every open names them
  // with where their shape does not fit, not only the first; 检测数据录入 shows none of their
  // values as a sensor's own (not sensor 3 the deleted one's 179, 243, 273) and says why; a run is
  // told of them; a save writes nothing into them by position and says so. Once the files pair
  // again, the open names nothing and the values show.
  void unpairedInputsAreNamedAtEveryOpen() {
    const struct {
      const char* name;
      std::function<std::map<std::string, std::string>(const fs::path&)> make;  // gives the files that pair
      std::set<std::string> unpaired;
    } cases[] = {
        {"the network file of a save, the rest before it", LeaveHalfASave, {"flow.dat", "speed.dat", "varcov.dat"}},
        {"the same with the save's record refused",
         [](const fs::path& root) {
           test_files::WriteBytes(root / ".save-4194000-1.journal", std::string(3000, '\x5a'));
           return LeaveHalfASave(root);
         },
         {"flow.dat", "speed.dat", "varcov.dat"}},
        {"a sixth count in flow.dat typed by hand",
         [](const fs::path& root) {
           const std::string flows = test_files::ReadBytes(root / "flow.dat");
           test_files::WriteBytes(root / "flow.dat", WithSixthCount(flows));
           return std::map<std::string, std::string>{{"flow.dat", flows}};
         },
         {"flow.dat"}},
    };
    for (const auto& c : cases) {
      task_test::ScratchSample sample;
      const fs::path& root = sample.folder.Root();
      const fs::path network = root / "sample.dat";
      const std::map<std::string, std::string> pairing = c.make(root);
      const std::string flows = test_files::ReadBytes(root / "flow.dat");
      for (int open = 1; open <= 3; ++open) {
        const std::string row = std::string(c.name) + ", open " + std::to_string(open);
        auto frame = std::make_unique<CMainFrame>();
        OkDialogs dialogs;
        platform::ScopedUserDialogs installed(dialogs);
        QVERIFY2(frame->OpenDocument(QString::fromStdString(network.string())), row.c_str());
        CZKTDoc& doc = frame->Document();
        const std::string told = UnpairedAtOpen(dialogs);
        QVERIFY2(NamedInputs(told, root) == c.unpaired, (row + ": " + Joined(SaidSince(dialogs, 0))).c_str());
        QVERIFY2(Contains(told, "数据块中的数值多于路网的") && !Contains(told, "重新打开"), told.c_str());
        QVERIFY2(ToldToRuns(doc, network) == c.unpaired, row.c_str());
        if (open == 1) {
          const SensorEntry entry = EnterSensorData(*frame, 3);
          QVERIFY2(std::all_of(entry.flows.begin(), entry.flows.end(), [](const QString& f) { return f.isEmpty(); }),
                   (row + ": " + entry.flows.front().toStdString()).c_str());
          QVERIFY2(entry.note.contains(QString::fromStdString((root / "flow.dat").string())), entry.note.toStdString().c_str());
        }
        if (open == 2) {
          // A value typed for sensor 0 and 保存: the network is saved, flow.dat not, and the user
          // hears why; the value stays typed.
          QVERIFY2(doc.PrepareDtaSystem(false).ok, row.c_str());
          std::vector<double> typed, speeds;
          doc.GetSensorObservations(0, typed, speeds);
          QVERIFY2(!typed.empty(), row.c_str());
          std::fill(typed.begin(), typed.end(), 777.0);
          QVERIFY2(doc.SetSensorObservations(0, typed, speeds), row.c_str());
          doc.MarkModified(true);
          const std::size_t logged = dialogs.Log().size();
          QVERIFY2(doc.OnFileSave(), row.c_str());
          const std::vector<std::string> said = SaidSince(dialogs, logged);
          QVERIFY2(said.size() == 1 && Contains(said[0], (root / "flow.dat").string() + ": 该文件与路网文件不对应") &&
                       Contains(said[0], "输入的检测数据没有写入"),
                   Joined(said).c_str());
          QVERIFY2(test_files::ReadBytes(root / "flow.dat") == flows, row.c_str());
          QVERIFY2(doc.IsModified(), row.c_str());
        }
      }
      // Put right: the open names nothing, runs hear nothing, the values show.
      for (const auto& [name, bytes] : pairing) test_files::WriteBytes(root / name, bytes);
      auto frame = std::make_unique<CMainFrame>();
      OkDialogs dialogs;
      platform::ScopedUserDialogs installed(dialogs);
      QVERIFY2(frame->OpenDocument(QString::fromStdString(network.string())), c.name);
      QVERIFY2(UnpairedAtOpen(dialogs).empty(), c.name);
      QVERIFY2(ToldToRuns(frame->Document(), network).empty(), c.name);
      const SensorEntry entry = EnterSensorData(*frame, 3);
      QVERIFY2(!entry.flows.front().isEmpty() && entry.note.isEmpty(), c.name);
    }
  }

  // A file the owner writes that is a symbolic link out of the network's folder and its input
  // folder (to the user's own file, or to a file not there yet): every writer asks first, naming
  // the file it leads to, 否 being the default. 否 leaves it as it is and the writer says so: the
  // network file, signal.txt and a file that must follow a renumbering keep the whole save back, a
  // file that takes typed values only stays out of it. 是 writes through the link. A link to a file
  // inside the project is written through without a question.
  void linksOutOfTheProjectAreAskedAbout() {
    enum class Act { kMoveNode, kDeleteSensor, kTypeValue, kRunParams, kDemand };
    const struct {
      const char* name;
      const char* link;    // the file beside the network that is a link
      const char* target;  // where it leads: a name in the folder outside, or (inside) "data/..."
      bool inside;
      bool exists;  // the file it leads to is there (with the link's own contents)
      Act act;
      int answer;  // 0: no question
      bool written;  // the file it leads to changes
      bool saved;    // the command did what was asked
    } cases[] = {
        {"signal.txt to the user's file, 否", "signal.txt", "plans.txt", false, true, Act::kMoveNode, Dialogs::kIdNo, false, false},
        {"signal.txt to a file not there, 否", "signal.txt", "autostart.sh", false, false, Act::kMoveNode, Dialogs::kIdNo, false, false},
        {"signal.txt to the user's file, 是", "signal.txt", "plans.txt", false, true, Act::kMoveNode, Dialogs::kIdYes, true, true},
        {"the network file, 否", "sample.dat", "net.dat", false, true, Act::kMoveNode, Dialogs::kIdNo, false, false},
        {"flow.dat taking a typed value, 否", "flow.dat", "counts.dat", false, true, Act::kTypeValue, Dialogs::kIdNo, false, true},
        {"flow.dat following a deleted sensor, 否", "flow.dat", "counts.dat", false, true, Act::kDeleteSensor, Dialogs::kIdNo, false, false},
        {"flow.dat following a deleted sensor, 是", "flow.dat", "counts.dat", false, true, Act::kDeleteSensor, Dialogs::kIdYes, true, true},
        {"flow.dat inside the folder", "flow.dat", "data/flow.dat", true, true, Act::kDeleteSensor, 0, true, true},
        {"dtaParam.dat by 系统参数设置, 否", "dtaParam.dat", "params.dat", false, true, Act::kRunParams, Dialogs::kIdNo, false, false},
        {"demand.dat by 需求数据, 否", "demand.dat", "od.dat", false, true, Act::kDemand, Dialogs::kIdNo, false, false},
    };
    for (const auto& c : cases) {
      task_test::ScratchSample sample;
      test_files::TempFolder outside("docpairing-outside");
      const fs::path& root = sample.folder.Root();
      const fs::path target = c.inside ? root / c.target : outside.Root() / c.target;
      fs::create_directories(target.parent_path());
      // A signal.txt of the user's own, which a save's would not be byte for byte.
      const std::string contents =
          test_files::ReadBytes(root / c.link) + (std::string(c.link) == "signal.txt" ? "// the user's own\r\n" : "");
      if (c.exists) test_files::WriteBytes(target, contents);
      fs::remove(root / c.link);
      fs::create_symlink(target, root / c.link);
      const std::string real = fs::weakly_canonical(target).string();

      OkDialogs dialogs;
      std::unique_ptr<CZKTDoc> doc = Open(root / "sample.dat", dialogs);
      QVERIFY2(doc, c.name);
      // The set of a run, which writes paths.dat, before the folder is looked at.
      if (c.act == Act::kTypeValue || c.act == Act::kDemand) QVERIFY2(doc->PrepareDtaSystem(false).ok, c.name);
      const std::size_t logged = dialogs.Log().size();
      const std::map<std::string, std::string> before = Files(root);
      if (c.answer != 0) dialogs.ReplyMessageBox(c.answer);
      bool done = false;
      switch (c.act) {
        case Act::kMoveNode: {
          CNode* node = doc->Network().FindNode(0);
          doc->Network().MoveNode(node, {node->x + 50.0, node->y + 50.0});
          doc->MarkModified(true);
          done = doc->OnFileSave();
          break;
        }
        case Act::kDeleteSensor:
          doc->Network().DeleteSensor(doc->Network().FindSensor(1));
          doc->MarkModified(true);
          done = doc->OnFileSave();
          break;
        case Act::kTypeValue: {
          std::vector<double> flows, speeds;
          doc->GetSensorObservations(4, flows, speeds);
          flows[1] = 555.0;
          QVERIFY2(doc->SetSensorObservations(4, flows, speeds), c.name);
          doc->MarkModified(true);
          done = doc->OnFileSave();
          break;
        }
        case Act::kRunParams:
          ChangeOdInterval(*doc);
          done = Contains(test_files::ReadBytes(root / "dtaParam.dat"), "OdInterval = 30");
          break;
        case Act::kDemand: done = TypeNewPair(*doc); break;
      }
      QCOMPARE(dialogs.PendingReplies(), std::size_t{0});
      const std::vector<std::string> said = SaidSince(dialogs, logged);
      const std::vector<std::string> asked = Holding(said, "符号链接");
      QVERIFY2(asked.size() == (c.answer == 0 ? 0u : c.answer == Dialogs::kIdNo ? 2u : 1u), (std::string(c.name) + ": " + Joined(said)).c_str());
      if (c.answer != 0) {
        QVERIFY2(Contains(asked.front(), (root / c.link).string() + " -> " + real), asked.front().c_str());
        QVERIFY2((dialogs.Log()[logged].flags & Dialogs::kDefaultButtonMask) == Dialogs::kDefaultButton2, c.name);
      }
      // 否: what was left as it is, named.
      if (c.answer == Dialogs::kIdNo) QVERIFY2(Contains(asked.back(), real), asked.back().c_str());
      QCOMPARE(done, c.saved);
      QVERIFY2(fs::is_symlink(root / c.link), c.name);
      if (c.written) {
        QVERIFY2(test_files::ReadBytes(target) != contents, c.name);
      } else {
        QVERIFY2(c.exists ? test_files::ReadBytes(target) == contents : !fs::exists(target), c.name);
      }
      if (!c.saved) QVERIFY2(Files(root) == before, c.name);
      if (c.act == Act::kTypeValue) QVERIFY2(doc->IsModified(), c.name);  // the value stays typed
      doc.reset();
      platform::SetUserDialogs(nullptr);
    }
  }

  // A received dtaParam.dat naming "../P2", the user's own project unpacked beside it: the open
  // asks for P2 (否); a run's preparation asks for P2 as a folder it writes into (是 grants it), then
  // before it writes beside P2's network. Deleting sensor 1 and 保存 asks before anything of P2 is
  // edited, naming P2's network file and run parameters; 否 writes nothing anywhere and says so.
  // So does 需求数据's 确定, which edits P2's demand files. Every path is named normalised, never
  // as "P1/../P2".
  void inputFolderOfAnotherProjectIsAskedAbout() {
    test_files::TempFolder base("docpairing-received");
    task_test::ScratchSample own;
    const fs::path p1 = base.Root() / "P1";
    const fs::path p2 = base.Root() / "P2";
    fs::create_directory(p1);
    fs::copy(own.folder.Root(), p2);
    CopyOver(p2, p1, {"sample.dat", "signal.txt"});
    test_files::WriteBytes(p1 / "dtaParam.dat", RunParamsNaming(p2, "sample.dat", "../P2"));

    OkDialogs dialogs;
    std::unique_ptr<CZKTDoc> doc = Open(p1 / "sample.dat", dialogs);
    QVERIFY(doc);
    QCOMPARE(dialogs.reachAsked, 1);
    // A run's preparation, which would write its path sets into P2: asked before it touches a file.
    dialogs.ReplyMessageBox(Dialogs::kIdYes);
    dialogs.ReplyMessageBox(Dialogs::kIdYes);
    std::size_t logged = dialogs.Log().size();
    QVERIFY(doc->PrepareDtaSystem(false).ok);
    std::vector<std::string> said = SaidSince(dialogs, logged);
    QVERIFY2(said.size() == 2 && Contains(said[0], fs::canonical(p2).string() + "  (") &&
                 Contains(said[1], (p2 / "sample.dat").string()) && Contains(said[1], (p2 / "paths.dat").string()) &&
                 !Contains(said[1], ".."),
             Joined(said).c_str());
    // 需求数据's 确定 on the set of a run, which edits P2's demand files: asked the same; 否 keeps
    // the sheet open, and nothing goes into them.
    const std::string demand = test_files::ReadBytes(p2 / "demand.dat");
    dialogs.ReplyMessageBox(Dialogs::kIdNo);
    logged = dialogs.Log().size();
    QVERIFY(!TypeNewPair(*doc));
    said = SaidSince(dialogs, logged);
    QVERIFY2(said.size() == 1 && Contains(said[0], (p2 / "sample.dat").string()) &&
                 Contains(said[0], (p2 / "dtaParam.dat").string()) && Contains(said[0], (p2 / "demand.dat").string()),
             Joined(said).c_str());
    QVERIFY(test_files::ReadBytes(p2 / "demand.dat") == demand);
    const std::map<std::string, std::string> p2Before = Files(p2);
    const std::map<std::string, std::string> p1Before = Files(p1);

    doc->Network().DeleteSensor(doc->Network().FindSensor(1));
    doc->MarkModified(true);
    dialogs.ReplyMessageBox(Dialogs::kIdNo);
    logged = dialogs.Log().size();
    QVERIFY(!doc->OnFileSave());
    said = SaidSince(dialogs, logged);
    QVERIFY2(said.size() == 2 && Contains(said[0], "中还有另一个路网的文件") &&
                 Contains(said[0], (p2 / "sample.dat").string()) && Contains(said[0], (p2 / "dtaParam.dat").string()) &&
                 Contains(said[0], (p2 / "flow.dat").string()) && !Contains(said[0], ".."),
             Joined(said).c_str());
    // 否 is told, as the other questions' 否 is.
    QVERIFY2(Contains(said[1], "没有保存, 原来的文件保持不变") && Contains(said[1], fs::canonical(p2).string()),
             said[1].c_str());
    QVERIFY(Files(p2) == p2Before && Files(p1) == p1Before);
    QVERIFY(doc->IsModified());

    // 是: the user's word.
    dialogs.ReplyMessageBox(Dialogs::kIdYes);
    QVERIFY(doc->OnFileSave());
    QCOMPARE(FirstFlows(p2), (std::vector<double>{60, 71, 179, 181}));
  }

  // 系统参数设置 sets the input folder to Q, another network's project, after P was read; a save
  // that renumbers P's sensors is refused, saying what is true: Q's positional files are another
  // folder's, never read with P (not changed since), and what the user can do. Nothing is written.
  void inputFolderChangedSinceTheOpenIsSaidSo() {
    test_files::TempFolder base("docpairing-elsewhere");
    task_test::ScratchSample own;
    const fs::path p = base.Root() / "P";
    const fs::path q = base.Root() / "Q";
    fs::copy(own.folder.Root(), p);
    fs::copy(own.folder.Root(), q);
    OkDialogs dialogs;
    std::unique_ptr<CZKTDoc> doc = Open(p / "sample.dat", dialogs);
    QVERIFY(doc);
    SetInputFolder(*doc, q);
    QVERIFY(Contains(test_files::ReadBytes(p / "dtaParam.dat"), q.string()));
    const std::map<std::string, std::string> qBefore = Files(q);
    doc->Network().DeleteSensor(doc->Network().FindSensor(1));
    doc->MarkModified(true);
    const std::size_t logged = dialogs.Log().size();
    QVERIFY(!doc->OnFileSave());
    const std::vector<std::string> said = SaidSince(dialogs, logged);
    QVERIFY2(!said.empty(), "nothing said");
    const std::string& told = said.back();
    QVERIFY2(Contains(told, "没有保存, 原来的文件保持不变") && Contains(told, "输入文件夹已改为 " + q.string()) &&
                 Contains(told, (q / "flow.dat").string()) && Contains(told, "不是本文档读入路网时读入的文件") &&
                 Contains(told, "改回原来的文件夹") && !Contains(told, "被改动过:"),
             told.c_str());
    QVERIFY(Files(q) == qBefore);
    QVERIFY(doc->IsModified());
  }

  // Two network files in one folder on one set of inputs, sample.dat and v2.dat (a copy), each in a
  // window. B, on v2.dat, deletes sensor 3; A, on sample.dat, deletes sensor 1 and saves: A is
  // asked, naming v2.dat; 否 writes nothing. B's save then is asked, naming sample.dat, and 是
  // writes flow.dat for v2's sensors: 60 225 71 181. Had A said 是, flow.dat would be sample.dat's
  // new numbering (60 71 179 181): B's save, which read it before, then writes nothing and names
  // it, where it would have written 60 71 179.
  void twoNetworksOnOneSetOfInputsAskEachSave() {
    for (const int first : {Dialogs::kIdNo, Dialogs::kIdYes}) {
      const char* row = first == Dialogs::kIdNo ? "A: 否" : "A: 是";
      task_test::ScratchSample sample;
      const fs::path& root = sample.folder.Root();
      fs::copy_file(root / "sample.dat", root / "v2.dat");
      OkDialogs a;
      std::unique_ptr<CZKTDoc> docA = Open(root / "sample.dat", a);
      OkDialogs b;
      std::unique_ptr<CZKTDoc> docB = Open(root / "v2.dat", b);
      QVERIFY2(docA && docB, row);
      docB->Network().DeleteSensor(docB->Network().FindSensor(3));
      docB->MarkModified(true);

      platform::SetUserDialogs(&a);
      docA->Network().DeleteSensor(docA->Network().FindSensor(1));
      docA->MarkModified(true);
      a.ReplyMessageBox(first);
      std::size_t logged = a.Log().size();
      QCOMPARE(docA->OnFileSave(), first == Dialogs::kIdYes);
      std::vector<std::string> said = SaidSince(a, logged);
      QVERIFY2(!said.empty() && Contains(said[0], "中还有另一个路网的文件") && Contains(said[0], (root / "v2.dat").string()) &&
                   Contains(said[0], (root / "flow.dat").string()),
               Joined(said).c_str());
      QCOMPARE(FirstFlows(root),
               first == Dialogs::kIdNo ? (std::vector<double>{60, 225, 71, 179, 181}) : (std::vector<double>{60, 71, 179, 181}));
      const std::map<std::string, std::string> afterA = Files(root);

      platform::SetUserDialogs(&b);
      if (first == Dialogs::kIdNo) {
        b.ReplyMessageBox(Dialogs::kIdYes);
        logged = b.Log().size();
        QVERIFY2(docB->OnFileSave(), row);
        said = SaidSince(b, logged);
        QVERIFY2(said.size() == 1 && Contains(said[0], "中还有另一个路网的文件") && Contains(said[0], (root / "sample.dat").string()),
                 Joined(said).c_str());
        QCOMPARE(FirstFlows(root), (std::vector<double>{60, 225, 71, 181}));
      } else {
        logged = b.Log().size();
        QVERIFY2(!docB->OnFileSave(), row);
        said = SaidSince(b, logged);
        QVERIFY2(said.size() == 1 && Contains(said[0], "没有保存, 原来的文件保持不变") &&
                     Contains(said[0], (root / "flow.dat").string()) && Contains(said[0], (root / "sample.dat").string()),
                 Joined(said).c_str());
        QVERIFY2(Files(root) == afterA, row);
        QVERIFY2(docB->IsModified(), row);
      }
      docA.reset();
      docB.reset();
      platform::SetUserDialogs(nullptr);
    }
  }

  // A network whose sensor ids are not 0..n-1 (sensors 3 and 4 numbered 5 and 9 by hand, or sensor
  // 4 numbered 2,000,000,000 by another tool): the open says which positions of flow.dat,
  // speed.dat and varcov.dat hold values no sensor takes and which sensors have none. 保存 with
  // no edit numbers the sensors 0, 1, 2 ... and asks before those values go, naming each file and
  // position, 否 the default: 否 writes nothing and says so; 是 keeps every other value, the OD
  // pairs' variances all, and the next open has nothing to say.
  void idsThatLeavePositionsToNoElementAreSaidAndAsked() {
    const struct {
      const char* name;
      std::initializer_list<std::pair<int, long long>> ids;
      const char* unclaimed;  // the positions no sensor takes
      const char* without;    // the sensors without values
      std::size_t kept;       // the values of each block that stay
      const char* variances;  // the sensor variances written
    } cases[] = {
        {"sensors 3, 4 numbered 5, 9", {{3, 5}, {4, 9}}, "位置 3, 4 ", "检测器 5, 9 ", 3, "1e+06 100 1e+06 1 1"},
        {"sensor 4 numbered 2000000000", {{4, 2000000000}}, "位置 4 ", "检测器 2000000000 ", 4, "1e+06 100 1e+06 100 1"},
    };
    for (const auto& c : cases) {
      for (const int answer : {Dialogs::kIdNo, Dialogs::kIdYes}) {
        const std::string row = std::string(c.name) + (answer == Dialogs::kIdYes ? ", 是" : ", 否");
        task_test::ScratchSample sample;
        const fs::path& root = sample.folder.Root();
        test_files::WriteBytes(root / "sample.dat", RenumberedSensors(test_files::ReadBytes(root / "sample.dat"), c.ids));
        const std::map<std::string, std::string> before = Files(root);
        const std::vector<std::vector<double>> flows = AllBlocks(root / "flow.dat", ObservationValue::WholeCount);
        const std::vector<std::vector<double>> speeds = AllBlocks(root / "speed.dat", ObservationValue::Real);

        OkDialogs dialogs;
        std::unique_ptr<CZKTDoc> doc = Open(root / "sample.dat", dialogs);
        QVERIFY2(doc, row.c_str());
        std::vector<std::string> said = SaidSince(dialogs, 0);
        QVERIFY2(said.size() == 1, (row + ": " + Joined(said)).c_str());
        for (const char* name : {"flow.dat", "speed.dat", "varcov.dat"}) {
          const std::size_t at = said[0].find((root / name).string() + ": ");
          QVERIFY2(at != std::string::npos, (row + ": " + said[0]).c_str());
          const std::string line = said[0].substr(at, said[0].find('\n', at) - at);
          QVERIFY2(Contains(line, c.unclaimed) && Contains(line, std::string(c.without)), line.c_str());
        }
        QVERIFY2(Files(root) == before, row.c_str());

        doc->MarkModified(true);
        dialogs.ReplyMessageBox(answer);
        const std::size_t logged = dialogs.Log().size();
        QCOMPARE(doc->OnFileSave(), answer == Dialogs::kIdYes);
        said = SaidSince(dialogs, logged);
        QVERIFY2(!said.empty() && Contains(said[0], "不属于任何检测器") && Contains(said[0], "改写后将被删去"),
                 (row + ": " + Joined(said)).c_str());
        QCOMPARE(dialogs.Log()[logged].flags & Dialogs::kDefaultButtonMask, Dialogs::kDefaultButton2);
        for (const char* name : {"flow.dat", "speed.dat", "varcov.dat"})
          QVERIFY2(Contains(said[0], (root / name).string() + ": " + c.unclaimed), said[0].c_str());
        if (answer == Dialogs::kIdNo) {
          QVERIFY2(said.size() == 2 && Contains(said[1], "没有保存"), (row + ": " + Joined(said)).c_str());
          QVERIFY2(Files(root) == before, row.c_str());
          QVERIFY2(doc->IsModified(), row.c_str());
          continue;
        }
        QVERIFY2(said.size() == 1, (row + ": " + Joined(said)).c_str());
        QVERIFY(AllBlocks(root / "flow.dat", ObservationValue::WholeCount) == FirstOfEach(flows, c.kept));
        QVERIFY(AllBlocks(root / "speed.dat", ObservationValue::Real) == FirstOfEach(speeds, c.kept));
        QCOMPARE(test_files::ReadBytes(root / "varcov.dat"),
                 std::string(c.variances) + "\r\n1e+05 1e+05 1e+05 1e+05 1e+05 1e+05\r\n");
        // The next open: no value stands where no sensor takes it; the sensors that had no values
        // (numbered after the others now) have none still, which is said.
        doc.reset();
        OkDialogs again;
        QVERIFY2(Open(root / "sample.dat", again), row.c_str());
        said = SaidSince(again, 0);
        QVERIFY2(said.size() == 1 && !Contains(said[0], "的数值不属于任何") && !Contains(said[0], "varcov.dat") &&
                     Contains(said[0], (root / "flow.dat").string() + ": 检测器 " + std::to_string(c.kept)) &&
                     Contains(said[0], (root / "speed.dat").string() + ": 检测器 " + std::to_string(c.kept)),
                 (row + ": " + Joined(said)).c_str());
        platform::SetUserDialogs(nullptr);
      }
    }
  }

  // P and Q read one input folder of their own beside them (../IN), and a received P reads a folder
  // of the user's P2 ("../P2/obs", P2 keeping its flows there: SensorsFile "obs/flow.dat"). A save
  // that renumbers the sensors asks before it rewrites the files there by position, naming the
  // folder and that the other networks reading them would no longer pair; 否, the default, writes
  // nothing anywhere and says so, naming the folder and what the user can do. 是 renumbers IN, and
  // P, opened afterwards, hears that its last sensor has no value in IN's files.
  void sharedInputFolderIsRenumberedOnlyWhenAsked() {
    for (const int answer : {Dialogs::kIdNo, Dialogs::kIdYes}) {
      SharedInputs shared;
      const std::map<std::string, std::string> inBefore = Files(shared.in);
      const std::map<std::string, std::string> qBefore = Files(shared.q);
      // The user's own layout: ../IN is granted at the open, and still every save that renumbers
      // its files asks.
      OkDialogs dialogs;
      dialogs.reach = Dialogs::kIdYes;
      std::unique_ptr<CZKTDoc> q = Open(shared.q / "sample.dat", dialogs);
      QVERIFY(q && SaidSince(dialogs, 0).empty() && dialogs.reachAsked == 1);
      q->Network().DeleteSensor(q->Network().FindSensor(1));
      q->MarkModified(true);
      dialogs.ReplyMessageBox(answer);
      QCOMPARE(q->OnFileSave(), answer == Dialogs::kIdYes);
      const std::vector<std::string> said = SaidSince(dialogs, 0);
      QVERIFY2(said.size() == (answer == Dialogs::kIdNo ? 2u : 1u), Joined(said).c_str());
      QVERIFY2(Contains(said[0], shared.in.string() + "\n") && Contains(said[0], (shared.in / "flow.dat").string()) &&
                   Contains(said[0], "不再对应"),
               said[0].c_str());
      QCOMPARE(dialogs.Log()[0].flags & Dialogs::kDefaultButtonMask, Dialogs::kDefaultButton2);
      // 否: told what was not written, and what the user can do.
      if (answer == Dialogs::kIdNo)
        QVERIFY2(Contains(said[1], "没有保存") && Contains(said[1], fs::canonical(shared.in).string() + "\n") &&
                     Contains(said[1], "另存到另一个文件夹"),
                 said[1].c_str());
      q.reset();
      platform::SetUserDialogs(nullptr);
      if (answer == Dialogs::kIdNo) {
        QVERIFY(Files(shared.in) == inBefore && Files(shared.q) == qBefore);
        continue;
      }
      QCOMPARE(FirstFlows(shared.in), (std::vector<double>{60, 71, 179, 181}));
      OkDialogs opening;
      opening.reach = Dialogs::kIdYes;
      std::unique_ptr<CZKTDoc> p = Open(shared.p / "sample.dat", opening);
      QVERIFY(p);
      // P's open names the files Q renumbered: the variances, one fewer sensor's before the OD
      // pairs', as not pairing (whose are missing cannot be told), the observations by the sensor
      // that has no value in any block.
      const std::vector<std::string> toldP = SaidSince(opening, 0);
      const fs::path in = shared.in;
      QVERIFY2(toldP.size() == 1 &&
                   Contains(toldP[0], (in / "varcov.dat").string() + ": 文件中有 10 个数值, 少于路网的 5 个检测器") &&
                   Contains(toldP[0], (in / "flow.dat").string() + ": 检测器 4 在所有数据块中都没有数值"),
               Joined(toldP).c_str());
      const std::string unpaired = UnpairedAtOpen(opening);
      QCOMPARE(NamedInputs(unpaired.substr(0, unpaired.find("以下按位置排列数据的文件")), in),
               (std::set<std::string>{"varcov.dat"}));
      // And so does the log of P's runs, in place of blaming the last OD pair.
      QCOMPARE(ToldToRuns(*p, shared.p / "sample.dat"), (std::set<std::string>{"varcov.dat"}));
      p.reset();
      platform::SetUserDialogs(nullptr);
    }

    // The received P on the user's P2/obs.
    test_files::TempFolder base("docpairing-received");
    task_test::ScratchSample own;
    const fs::path p1 = base.Root() / "P";
    const fs::path p2 = base.Root() / "P2";
    fs::copy(own.folder.Root(), p2);
    fs::create_directory(p2 / "obs");
    fs::rename(p2 / "flow.dat", p2 / "obs" / "flow.dat");
    std::string p2Params = test_files::ReadBytes(p2 / "dtaParam.dat");
    const std::size_t sensorsFile = p2Params.find("SensorsFile");
    QVERIFY(sensorsFile != std::string::npos);
    p2Params.replace(sensorsFile, p2Params.find('\n', sensorsFile) - sensorsFile, "SensorsFile = \"obs/flow.dat\"\r");
    test_files::WriteBytes(p2 / "dtaParam.dat", p2Params);
    fs::create_directory(p1);
    CopyOver(p2, p1, {"sample.dat", "signal.txt"});
    test_files::WriteBytes(p1 / "dtaParam.dat", RunParamsNaming(own.folder.Root(), "sample.dat", "../P2/obs"));
    const std::map<std::string, std::string> obsBefore = Files(p2 / "obs");
    const std::map<std::string, std::string> p2Before = Files(p2);
    // 否 at the open (a folder received from someone): the save asks before it writes there at all;
    // 是 (granted): it still asks before it renumbers the files there. 否 to either writes nothing.
    for (const int reach : {Dialogs::kIdNo, Dialogs::kIdYes}) {
      OkDialogs dialogs;
      dialogs.reach = reach;
      std::unique_ptr<CZKTDoc> doc = Open(p1 / "sample.dat", dialogs);
      QVERIFY(doc && dialogs.reachAsked == 1);
      doc->Network().DeleteSensor(doc->Network().FindSensor(1));
      doc->MarkModified(true);
      const std::size_t logged = dialogs.Log().size();
      dialogs.ReplyMessageBox(Dialogs::kIdNo);
      QVERIFY(!doc->OnFileSave());
      const std::vector<std::string> said = SaidSince(dialogs, logged);
      const fs::path obs = fs::weakly_canonical(p2 / "obs");
      QVERIFY2(said.size() == 2 && Contains(said[0], (obs / "flow.dat").string()) &&
                   Contains(said[0], reach == Dialogs::kIdNo ? "以外的以下文件" : "不再对应") &&
                   Contains(said[1], "没有保存"),
               Joined(said).c_str());
      QVERIFY(Files(p2 / "obs") == obsBefore && Files(p2) == p2Before);
      QVERIFY(doc->IsModified());
      doc.reset();
      platform::SetUserDialogs(nullptr);
    }
  }

  // varcov.dat with a variance more than the sensors' and the OD pairs' (in its OD part): the open
  // names it as not pairing, and a save that renumbers the sensors edits nothing of it by position:
  // it writes nothing at all and names the file, at every try.
  void variancesNotPairingAreNotRenumbered() {
    task_test::ScratchSample sample;
    const fs::path& root = sample.folder.Root();
    const std::string variances = "1e+06 100 1e+06 100 100\r\n1e+05 1e+05 1e+05 1e+05 1e+05 1e+05 7\r\n";
    test_files::WriteBytes(root / "varcov.dat", variances);
    OkDialogs dialogs;
    std::unique_ptr<CZKTDoc> doc = Open(root / "sample.dat", dialogs);
    QVERIFY(doc);
    QCOMPARE(NamedInputs(UnpairedAtOpen(dialogs), root), (std::set<std::string>{"varcov.dat"}));
    const std::map<std::string, std::string> before = Files(root);
    doc->Network().DeleteSensor(doc->Network().FindSensor(1));
    doc->MarkModified(true);
    for (int save = 0; save < 2; ++save) {
      const std::size_t logged = dialogs.Log().size();
      QVERIFY(!doc->OnFileSave());
      const std::vector<std::string> said = SaidSince(dialogs, logged);
      QVERIFY2(said.size() == 1 && Contains(said[0], "没有保存") && Contains(said[0], (root / "varcov.dat").string()),
               Joined(said).c_str());
      QVERIFY(Files(root) == before);
      QVERIFY(doc->IsModified());
    }
  }

  // Two windows on one folder: A deletes sensor 1 and saves; B deletes sensor 3 and its save is
  // refused; B's way out, 另存为 into an empty folder, never advises copying flow.dat, speed.dat
  // and varcov.dat, which follow A's numbering now: it says they follow another numbering, and
  // advises copying only the inputs that do not pair by position.
  void saveAsAfterARefusalAdvisesNoCopyOfRenumberedFiles() {
    task_test::ScratchSample sample;
    const fs::path& root = sample.folder.Root();
    test_files::TempFolder elsewhere("docpairing-elsewhere");
    OkDialogs a;
    std::unique_ptr<CZKTDoc> docA = Open(root / "sample.dat", a);
    OkDialogs b;
    std::unique_ptr<CZKTDoc> docB = Open(root / "sample.dat", b);
    QVERIFY(docA && docB);
    platform::SetUserDialogs(&a);
    docA->Network().DeleteSensor(docA->Network().FindSensor(1));
    docA->MarkModified(true);
    QVERIFY(docA->OnFileSave());
    platform::SetUserDialogs(&b);
    docB->Network().DeleteSensor(docB->Network().FindSensor(3));
    docB->MarkModified(true);
    QVERIFY(!docB->OnFileSave());
    b.ReplyFileName((elsewhere.Root() / "kept.dat").string());
    const std::size_t logged = b.Log().size();
    QVERIFY(docB->OnFileSaveAs());
    const std::vector<std::string> said = SaidSince(b, logged);
    QVERIFY2(said.size() == 1, Joined(said).c_str());
    const std::string& text = said[0];
    const std::size_t copy = text.find("需要时请把它们复制到");
    const std::size_t other = text.find("按另一个编号排列");
    QVERIFY2(copy != std::string::npos && other != std::string::npos && copy < other, text.c_str());
    // The names listed on the line after each sentence.
    const auto listed = [&](std::size_t from) {
      std::set<std::string> names;
      const std::size_t begin = text.find('\n', from) + 1;
      std::stringstream line(text.substr(begin, text.find('\n', begin) - begin));
      for (std::string name; std::getline(line >> std::ws, name, ',');) names.insert(name);
      return names;
    };
    const std::set<std::string> advised = listed(copy);
    QCOMPARE(listed(other), (std::set<std::string>{"flow.dat", "speed.dat", "varcov.dat"}));
    for (const char* name : {"flow.dat", "speed.dat", "varcov.dat"}) {
      QVERIFY2(advised.count(name) == 0, text.c_str());
      QVERIFY(!fs::exists(elsewhere.Root() / name));
    }
    QVERIFY2(advised.count("demand.dat") == 1 && advised.count("est_lg_flow.dat") == 1 && Contains(text, "请不要复制"),
             text.c_str());
    QCOMPARE(FirstFlows(root), (std::vector<double>{60, 71, 179, 181}));
  }

  // A save whose commit could put nothing back leaves its folder half new: until an open puts it
  // right no write of this process goes there, and the refusal's way out, 另存为 into another
  // folder, saves the window's network there, writing nothing into the folder left half done. That
  // folder had no run parameters or inputs: the save says which inputs of the network read it lacks.
  void saveAsOutOfAFolderLeftHalfDone() {
    task_test::ScratchSample sample;
    const fs::path& root = sample.folder.Root();
    test_files::TempFolder elsewhere("docpairing-elsewhere");
    OkDialogs dialogs;
    std::unique_ptr<CZKTDoc> doc = Open(root / "sample.dat", dialogs);
    QVERIFY(doc);
    doc->Network().DeleteSensor(doc->Network().FindSensor(1));
    doc->MarkModified(true);
    auto failed = std::make_shared<bool>(false);
    platform::SetSaveFaultHookForTesting([failed](platform::SaveStep step, std::size_t index) {
      if (*failed) return true;
      if (step == platform::SaveStep::Rename && index == 1) return false;
      if (step == platform::SaveStep::PutBack && index == 0) {
        *failed = true;
        return false;
      }
      return true;
    });
    QVERIFY(!doc->OnFileSave());
    platform::SetSaveFaultHookForTesting({});
    QVERIFY(*failed);
    const std::map<std::string, std::string> halfDone = Files(root);
    // 保存 again is refused, with the way out.
    std::size_t logged = dialogs.Log().size();
    QVERIFY(!doc->OnFileSave());
    std::vector<std::string> said = SaidSince(dialogs, logged);
    QVERIFY2(said.size() == 1 && Contains(said[0], "没有保存"), Joined(said).c_str());

    dialogs.ReplyFileName((elsewhere.Root() / "kept.dat").string());
    logged = dialogs.Log().size();
    QVERIFY(doc->OnFileSaveAs());
    said = SaidSince(dialogs, logged);
    QVERIFY2(said.size() == 1 && Contains(said[0], "另存到的文件夹中没有原来的路网的以下输入文件") &&
                 Contains(said[0], "dtaParam.dat") && Contains(said[0], "demand.dat") && Contains(said[0], "flow.dat"),
             Joined(said).c_str());
    QVERIFY(Files(root) == halfDone);
    QVERIFY(fs::exists(elsewhere.Root() / "kept.dat") && fs::exists(elsewhere.Root() / "signal.txt"));
    QVERIFY(!doc->IsModified());
    std::unique_ptr<CZKTDoc> reread = Open(elsewhere.Root() / "kept.dat", dialogs);
    QVERIFY(reread);
    QCOMPARE(reread->Network().GetSensorCount(), 4);
  }
};

CORVANE_APP_TEST(DocPairingTest);
#include "test_docpairing.moc"
