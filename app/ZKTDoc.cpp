#include "app/ZKTDoc.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "app/NetworkView.h"
#include "dialogs/DlgProgress.h"
#include "dialogs/DlgPrompt.h"
#include "dtainput/DtaParams.h"
#include "netfiles/NetworkFileReader.h"
#include "network/UserDefinedSettings.h"
#include "platform/FolderLock.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/SingletonPtr.h"
#include "platform/SystemErrorText.h"
#include "platform/TextCodec.h"
#include "session/ProjectReach.h"

namespace {

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

}  // namespace

CZKTDoc::CZKTDoc() : RunPrompt([](CDlgPrompt& prompt) { prompt.exec(); }) {
  const UserDefinedSettings& s = SingletonPtr<UserDefinedSettings>::Instance();
  ArterialColour = s.DefaultArterialColor.value;
  FreewayColour = s.DefaultFreewayColor.value;
  RampColour = s.DefaultRampColor.value;
  HighwayColour = s.DefaultHwyColor.value;
  HovColour = s.DefaultHOVColor.value;
  ZoneColour = s.DefaultZoneColor.value;
  SegmentDefaults = s.SegmentTypeRecords;
  DelLinkForPathSet = s.DelLinkForPathSet.value != 0;
  dta_.DelLinkForPathSet = DelLinkForPathSet;
  // Questions the engine asks from the worker reach the user on the GUI thread.
  dialogs_.SetGuiCall([this](const std::function<void()>& fn) { taskThread_.CallOnGui(fn); });
  feedback_.SetMessageSink([this](const CRunFeedback::Message& m) { taskThread_.CallOnGui([&] { LogReport(m); }); });
  platform::SetUserDialogs(&dialogs_);
}

CZKTDoc::~CZKTDoc() {
  feedback_.RequestCancel();
  taskThread_.Wait();
  feedback_.SetMessageSink({});
  if (&platform::InstalledUserDialogs() == &dialogs_) platform::SetUserDialogs(nullptr);
  // The dialog a parent window owns goes with it.
  if (!progressDialog_.isNull() && progressDialog_->parentWidget() == nullptr) delete progressDialog_.data();
}

CDlgPrompt& CZKTDoc::ClosingPrompt() {
  if (!closingPrompt_) {
    closingPrompt_ = std::make_unique<CDlgPrompt>();
    closingPrompt_->SetDoneQuery([this] { return TaskDone(); });
  }
  return *closingPrompt_;
}

void CZKTDoc::OnCloseDocument() {
  // Always waits: a task owns the network and the DTA set until it ends. The prompts show while
  // a task runs, and for any document opened from a file (as they always have).
  if (IsTaskRunning() || networkLoaded_) {
    CDlgPrompt& prompt = ClosingPrompt();
    prompt.SetMessage(QStringLiteral("正在等待各子任务结束, 请稍候..."));
    prompt.SetCloseTimer1(100);
    RunPrompt(prompt);
    taskThread_.Wait();
    prompt.SetMessage(QStringLiteral("任务结束, 收工!"));
    prompt.SetCloseTimer2(500);
    RunPrompt(prompt);
  }
  taskThread_.Wait();
  DeleteContents();
}

CZKTView* CZKTDoc::NetworkView() const {
  for (CEditorView* view : Views())
    if (auto* network = dynamic_cast<CZKTView*>(view)) return network;
  return nullptr;
}

bool CZKTDoc::IsNetworkFile(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return extension == ".dat" || extension == ".txt";
}

void CZKTDoc::DeleteContents() {
  ReleaseDtaObjects();
  network_.ResetNetwork();
  dta_.NetworkPath.clear();
  Replaying = false;
  PathOrigin = PathDestination = -1;
  lastRead_ = CReadResult{};
  lastRead_.opened = true;  // nothing was read, so nothing is missing
  dta_.Files.Clear();
  dta_.FolderReadings.Forget();
  dta_.Observations = CObservationTables();  // typed for the network that goes
  paramsRead_.reset();
}

bool CZKTDoc::OnNewDocument() {
  if (!SaveModified()) return false;
  CEditorDoc::OnNewDocument();
  networkLoaded_ = true;
  return true;
}

bool CZKTDoc::OnOpenDocument(const std::string& path) {
  openFailure_.clear();
  // Whatever the file turns out to be, the simulation of the network open goes.
  CDocumentEdit edit(*this, CDocumentEdit::Kind::kWhole);
  if (!edit) return false;
  if (!(IsNetworkFile(path) ? OpenNetworkFile(path) : OpenPicture(path))) return false;
  SetPathName(path);
  MarkModified(false);
  networkLoaded_ = true;
  profile_.AddToRecentFileList(path);
  return true;
}

bool CZKTDoc::CannotOpen(const std::string& path, const CReadProblem& problem) {
  // The user is told in a sentence; standard error (a file named on the command line) gets the
  // system's words.
  openFailure_ = path + ": " + (problem.message.empty() ? std::string("cannot open the file") : problem.message);
  platform::UserDialogs().MessageBox(Gbk("未能打开文件, 打开的文档保持不变。\n") + ReadProblemText(problem), Gbk("提示"),
                                     platform::IUserDialogs::kOk | platform::IUserDialogs::kIconWarning);
  return false;
}

bool CZKTDoc::OpenNetworkFile(const std::string& path) {
  // The DTA set points into the network the reader may replace: it goes first (every run builds
  // its own anyway).
  ReleaseDtaObjects();
  Replaying = false;
  // The run parameters are read once: what they name is asked about, locked, recovered and stamped
  // (read again only where a recovery changed them).
  CDtaParams params = RunParamsOf(path);
  // A folder name of dtaParam.dat whose two readings both name a folder stands for the one the user
  // says, before anything there is asked about or looked at.
  session::CFolderReadings readings;
  const bool otherReading = readings.Ask(params);
  if (otherReading) params = RunParamsOf(path, readings.Choices());
  // The folders the network's files name outside its own folder are asked about before anything
  // there is looked at: a received folder's dtaParam.dat or links may name the user's.
  session::CProjectReach reach(path, params);
  reach.AskAtOpen();
  // From here the open writes (a recovery) only where the project it opens reaches.
  const platform::WriteReachScope opening(session::WriteReachOf(path));
  // No other window's save starts while the files are read; one under way is waited for a while,
  // then the user hears that the files read may be half of it.
  platform::FolderLock reading(platform::FolderLock::Mode::kShared);
  const std::string underway = session::CProjectFiles::HoldForReading(reading, path, params, reach);
  if (!underway.empty())
    platform::UserDialogs().MessageBox(underway, Gbk("提示"),
                                       platform::IUserDialogs::kOk | platform::IUserDialogs::kIconWarning);
  // A save there that a crash cut short is finished or undone before anything is read.
  const session::CRecoveryAtOpen recovered = session::CProjectFiles::RecoverInterruptedSaves(path, params, reach);
  if (!recovered.message.empty()) {
    const unsigned icon =
        recovered.warning ? platform::IUserDialogs::kIconWarning : platform::IUserDialogs::kIconInformation;
    platform::UserDialogs().MessageBox(recovered.message, Gbk("提示"), platform::IUserDialogs::kOk | icon);
  }
  // What the document reads, stamped before it does: a later save finds out whether another
  // window saved over it.
  session::CFilesRead stamps = session::CProjectFiles::StampFilesBeside(path, params, underway.empty());
  if (!ReadNetworkInto(path)) return false;
  dta_.NetworkPath = path;
  dta_.Files.NoteRead(path, network_, std::move(stamps));
  dta_.Files.NoteUnpaired(recovered.unpaired);
  dta_.Observations = CObservationTables();
  TellInputsNotPairing(params, recovered);
  // The answers hold for this window; the reading as written, chosen, goes into the file once the
  // recovery has put the file right and the owner knows the project, and the files are read (the
  // file's editor takes the folders for itself).
  dta_.FolderReadings = std::move(readings);
  if (otherReading) {
    reading.Release();
    TellFolderReadingsWritten(dta_.FolderReadings.WriteBack(dta_.Files, path));
  }
  paramsReadFor_ = path;
  paramsRead_ = std::make_unique<CDtaParams>(std::move(params));
  return true;
}

void CZKTDoc::TellFolderReadingsWritten(const session::CFolderReadingsWritten& written) {
  if (written.told.empty()) return;
  if (written.failed) {
    ShowRunMessage(written.told);
    return;
  }
  if (CZKTView* view = NetworkView()) view->LogLine(platform::GbkToUtf8(written.told));
}

bool CZKTDoc::ReadNetworkInto(const std::string& path) {
  // The reader opens the file once and swaps what it read in only when it could.
  CNetworkReadResult read = ReadNetworkFile(network_, path);
  if (!read.opened)
    return CannotOpen(path, read.problems.empty() ? CReadProblem{path, 0, 0, {}, Gbk("文件无法打开")} : read.problems.front());
  if (!read.replaced) {
    // Nothing of a network before the first problem: the network open stays, and the user learns
    // why the file was not taken.
    openFailure_ = path + ": no network could be read";
    if (!read.problems.empty()) openFailure_ += "; " + read.problems.front().message;
    const std::string problems = DescribeReadProblems(read, kListedReadProblems);
    const std::size_t firstBreak = problems.find('\n');
    platform::UserDialogs().MessageBox(
        Gbk("文件中没有可读入的路网, 打开的路网保持不变: ") + platform::PathText(path) +
            (firstBreak == std::string::npos ? std::string() : problems.substr(firstBreak)),
        Gbk("提示"), platform::IUserDialogs::kOk | platform::IUserDialogs::kIconWarning);
    return false;
  }
  lastRead_ = std::move(read);
  return true;
}

void CZKTDoc::TellInputsNotPairing(const CDtaParams& params, const session::CRecoveryAtOpen& recovered) {
  // Whatever made them so (a save cut short, an edit by hand, another network's save), the
  // positional inputs that do not pair with the network read are named now; those the recovery
  // named already are not named twice.
  std::vector<session::CUnpairedInput> unpaired = dta_.Files.CheckPairing(params);
  std::erase_if(unpaired, [&](const session::CUnpairedInput& input) {
    return recovered.unpaired[static_cast<std::size_t>(input.input)];
  });
  // Those that pair, but whose positions the network's ids leave to no element, or that hold no
  // value of some elements: said in the same message.
  std::string told = unpaired.empty() ? std::string() : UnpairedAtOpenText(unpaired);
  if (const std::vector<session::CUnpairedInput> notes = dta_.Files.PositionNotes(params, network_); !notes.empty())
    told += (told.empty() ? std::string() : std::string("\n\n")) + PositionNotesAtOpenText(notes);
  if (!told.empty())
    platform::UserDialogs().MessageBox(told, Gbk("提示"), platform::IUserDialogs::kOk | platform::IUserDialogs::kIconWarning);
}

bool CZKTDoc::OpenPicture(const std::string& path) {
  // A background picture: the network is emptied and the picture shown under the grid, once the
  // file has shown to be a picture.
  CPicture picture;
  errno = 0;
  if (!picture.Load(path)) {
    const int code = errno;
    return CannotOpen(path, {path, 0, 0, code != 0 ? platform::SystemErrorDetail(code) : std::string(),
                             Gbk("文件无法打开") + (code != 0 ? Gbk(", ") + platform::SystemErrorText(code) : std::string())});
  }
  if (!picture.IsLoaded()) {
    openFailure_ = path + ": not a picture that can be read";
    platform::UserDialogs().MessageBox(
        Gbk("未能打开文件, 打开的文档保持不变。\n") + platform::PathText(path) +
            Gbk(": 这不是可以读取的图片 (可以打开 JPEG、BMP、PNG、GIF 和 ICO 图片), 或图片已损坏。"),
        Gbk("提示"), platform::IUserDialogs::kOk | platform::IUserDialogs::kIconWarning);
    return false;
  }
  DeleteContents();
  picture_.Swap(picture);
  return true;
}

std::string CZKTDoc::UnpairedAtOpenText(const std::vector<session::CUnpairedInput>& unpaired) {
  std::string text = Gbk("以下文件与打开的路网文件不对应, 其中的数据不一定属于对应的检测器或车道组:");
  for (const session::CUnpairedInput& input : unpaired) text += "\n" + platform::PathText(input.file) + ": " + input.why;
  return text + Gbk("\n在它们与路网文件对应之前, 运行时会提示这一点, “检测数据录入”不把其中的数值显示为检测器的数据, "
                    "保存也不按位置改写它们。请改正这些文件, 或换上与路网文件对应的文件。");
}

std::string CZKTDoc::PositionNotesAtOpenText(const std::vector<session::CUnpairedInput>& notes) {
  std::string text = Gbk("以下按位置排列数据的文件与路网的编号对不上:");
  for (const session::CUnpairedInput& note : notes) text += "\n" + platform::PathText(note.file) + ": " + note.why;
  return text + Gbk("\n运行照样读入它们: 编号为 p 的检测器或车道组读入位置 p 的数据。保存时路网按列表次序重新编号 (0, 1, 2 ...), "
                    "这些文件随之改写; 其中不属于任何检测器或车道组的数据在删去之前会先询问。");
}

std::string CZKTDoc::DescribeReadProblems(const CReadResult& result, std::size_t maxListed) {
  if (result.IsWhole() && result.notes.empty()) return {};
  std::string text;
  std::size_t listed = 0;
  const std::size_t all = result.problems.size() + result.notes.size();
  const auto list = [&](const std::vector<CReadProblem>& problems) {
    for (const CReadProblem& problem : problems) {
      if (listed == maxListed) return;
      text.append("\n").append(ReadProblemText(problem));
      ++listed;
    }
  };
  if (!result.IsWhole()) {
    text = Gbk("网络文件未能完整读取, 显示的是已读入的部分。");
    if (!result.opened) text += Gbk("\n文件无法打开。");
    list(result.problems);
  }
  if (!result.notes.empty()) {
    if (!text.empty()) text.append("\n");
    // Nothing is lost: the elements are in the network, and a save writes them as it numbers
    // every element.
    text.append(Gbk("以下元素的编号在路网中无法照原样使用 (是负数, 与前面同类元素的编号重复, "
                    "或是超出了节点连接条数的节点连接编号), 读入时另给了编号; "
                    "它们都已读入, 保存时照常写入:"));
    list(result.notes);
  }
  if (all > listed) {
    // Appended piece by piece: GCC's -Wrestrict misreads "literal" + temporary in Release builds.
    text.append("\n").append(Gbk("……另有 ")).append(std::to_string(all - listed));
    text.append(Gbk(" 个问题未列出 (共 ")).append(std::to_string(all));
    text.append(Gbk(" 个, 全部已写到标准错误输出)"));
  }
  return text;
}

void CZKTDoc::ReportReadProblems() {
  const std::string text = DescribeReadProblems(lastRead_, kListedReadProblems);
  if (text.empty()) return;
  platform::UserDialogs().MessageBox(text, Gbk("提示"),
                                     platform::IUserDialogs::kOk | platform::IUserDialogs::kIconWarning);
}
