#include "session/ProjectReach.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <filesystem>
#include <system_error>
#include <utility>

#include "dtainput/DtaParamFile.h"
#include "dtainput/DtaParams.h"
#include "platform/AtomicSave.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"
#include "session/ProjectGrants.h"
#include "session/SensorInputFiles.h"

namespace session {

namespace {

namespace fs = std::filesystem;
using Dialogs = platform::IUserDialogs;

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

// Moves at every grant: the reaches the door asks (WriteReachOf) look at the grants again.
std::atomic<unsigned>& GrantsMade() {
  static std::atomic<unsigned> made{0};
  return made;
}

// The reach of one project as the door asks it, on any thread: the network's folder by the one
// rule of lying within, the grants as the user's settings hold them, read again after a grant.
class CReachAtWork final : public platform::IWriteReach {
 public:
  explicit CReachAtWork(const std::string& networkFolder) : folder_(RealPath(networkFolder)) {}
  bool Reaches(const std::string& realFolder) const override {
    if (platform::Within(realFolder, folder_)) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    const unsigned made = GrantsMade().load();
    if (!read_ || made != seen_) {
      reach_ = CProjectReach::OfFolder(folder_);
      read_ = true;
      seen_ = made;
    }
    return reach_.Reaches(realFolder);
  }
  // A grant may widen it: the door's verdicts on folders hold until the next.
  std::uint64_t Version() const override { return GrantsMade().load(); }

 private:
  std::string folder_;
  mutable std::mutex mutex_;
  mutable CProjectReach reach_;
  mutable bool read_ = false;
  mutable unsigned seen_ = 0;
};

// A file of the project that is a link, as a label shows it: the link, and where it leads.
std::string LinkLabel(const std::string& path, const std::string& real) {
  return platform::PathText(path) + " -> " + platform::RealPathText(real);
}

// Whether two folders are one: by their real paths, or, for two whose real paths cannot be read,
// by the paths as shown.
bool SameFolder(const std::string& a, const std::string& b) {
  const std::string realA = RealPath(a);
  const std::string realB = RealPath(b);
  if (realA.empty() != realB.empty()) return false;
  return realA.empty() ? ShownPath(a) == ShownPath(b) : realA == realB;
}

// What a folder whose real path cannot be read is said to be (GBK).
std::string PlaceUnknownNote() {
  return Gbk("无法读出它的真实路径 (长于系统能读出的 4096 字节, 或路上某一级文件夹不能查看), 不能判断它在哪里");
}

}  // namespace

CProjectReach::CProjectReach(const std::string& networkPath) : CProjectReach(networkPath, RunParamsOf(networkPath)) {}

CProjectReach::CProjectReach(const std::string& networkPath, const CDtaParams& params) {
  if (networkPath.empty()) return;
  networkFolder_ = RealPath(platform::FolderToOpen(networkPath));
  LoadGrants();
  Derive(networkPath, params);
}

CProjectReach CProjectReach::OfFolder(const std::string& networkFolder) {
  CProjectReach reach;
  if (networkFolder.empty()) return reach;
  reach.networkFolder_ = RealPath(networkFolder);
  reach.LoadGrants();
  return reach;
}

std::set<std::string, std::less<>> CProjectReach::FileNames(const std::string& networkPath, const CDtaParams& params) {
  std::set<std::string, std::less<>> names{"signal.txt", "GradeLengthPCE.dat", "dtaParam.dat", "demand.dat",
                                           "truck_demand.dat", "varcov.dat", "fmatrix.dat", "flow.dat", "speed.dat",
                                           "est_lg_flow.dat", "paths.dat", "linktime.dat", "flow_Matlab.dat",
                                           "speed_Matlab.dat"};
  const auto add = [&names](const std::string& path) {
    if (std::string name = platform::FileNameOf(path); !name.empty()) names.insert(std::move(name));
  };
  add(networkPath);
  add(params.NetworkFile);
  add(params.SensorsFile);
  add(params.GetParamFilePath());
  for (PositionalInput input : kPositionalInputs) add(InputPathOf(params, input));
  return names;
}

void CProjectReach::LoadGrants() { grants_ = GrantedFolders(networkFolder_); }

void CProjectReach::Name(const std::string& folder, std::string namedBy) {
  if (folder.empty()) return;
  if (std::none_of(derived_.begin(), derived_.end(), [&](const std::string& f) { return SameFolder(f, folder); }))
    derived_.push_back(folder);
  const std::string real = RealPath(folder);
  if (platform::Within(real, networkFolder_)) return;
  // One whose real path cannot be read is known by its path as shown, and never granted.
  const bool known = !real.empty();
  const std::string key = known ? real : ShownPath(folder);
  auto it = std::find_if(named_.begin(), named_.end(),
                         [&](const CReachFolder& f) { return f.placeKnown == known && f.folder == key; });
  if (it == named_.end()) {
    named_.push_back({key, {}, known && grants_.count(real) > 0, known});
    it = std::prev(named_.end());
  }
  if (std::find(it->namedBy.begin(), it->namedBy.end(), namedBy) == it->namedBy.end()) it->namedBy.push_back(std::move(namedBy));
}

void CProjectReach::Derive(const std::string& networkPath, const CDtaParams& params) {
  const std::string networkFolder = platform::FolderToOpen(networkPath);
  Name(networkFolder, {});
  // A folder named by neither reading of its name in dtaParam.dat is named under both.
  Name(params.InputDirectory, Gbk("输入目录 (InputDirectory)") + OtherReadingText(params, &CDtaParams::InputDirectory));
  const std::string flows = params.InputPath(params.SensorsFile);
  if (!flows.empty()) Name(platform::FolderToOpen(flows), Gbk("检测器流量文件 (SensorsFile) 所在的文件夹"));
  // The files of the project that are links, where they really lie: in the network's folder, the
  // input folder and the sensor flows' folder.
  const std::set<std::string, std::less<>> names = FileNames(networkPath, params);
  const std::string networkName = platform::FileNameOf(networkPath);
  const std::size_t looked = derived_.size();
  for (std::size_t f = 0; f < looked; ++f) {
    const std::string folder = derived_[f];
    const bool networks = !networkFolder_.empty() && RealPath(folder) == networkFolder_;
    for (const std::string& name : names) {
      const std::string path = platform::JoinPath(platform::ToLocalPath(folder), name);
      const std::string real = platform::SaveTargetOf(path);
      if (real == path) continue;
      const std::string realFolder = platform::FolderToOpen(real);
      if (networks && (name == networkName || name == "signal.txt")) {
        // Beside the network by their kind: never granted, asked about at every save.
        if (!platform::Within(RealPath(realFolder), networkFolder_))
          linksBeside_.push_back({path, RealPath(real), RealPath(realFolder), false});
        continue;
      }
      Name(realFolder, LinkLabel(path, real));
    }
  }
  Name(params.OutputDirectory, Gbk("输出目录 (OutputDirectory)") + OtherReadingText(params, &CDtaParams::OutputDirectory));
  Name(params.TmpDirectory, Gbk("临时文件目录 (TmpDirectory)") + OtherReadingText(params, &CDtaParams::TmpDirectory));
  for (const std::string& folder : derived_)
    if (Reaches(folder)) reached_.push_back(folder);
}

bool CProjectReach::IsInside(const std::string& folder) const { return platform::Within(RealPath(folder), networkFolder_); }

bool CProjectReach::Reaches(const std::string& folder) const {
  if (networkFolder_.empty() || folder.empty()) return false;
  const std::string real = RealPath(folder);
  return platform::Within(real, networkFolder_) || grants_.count(real) > 0;
}

std::vector<std::string> CProjectReach::UngrantedFolders() const {
  std::vector<std::string> folders;
  for (const CReachFolder& f : named_)
    if (!f.granted) folders.push_back(f.folder);
  return folders;
}

void CProjectReach::Grant(const std::vector<std::string>& folders) {
  if (networkFolder_.empty()) return;
  std::vector<std::string> granted;
  for (const std::string& folder : folders) {
    const std::string real = RealPath(folder);
    if (real.empty() || platform::Within(real, networkFolder_)) continue;
    grants_.insert(real);
    for (CReachFolder& f : named_)
      if (f.folder == real) f.granted = true;
    granted.push_back(real);
  }
  RememberGrants(networkFolder_, granted);
  // Once kept where every reach reads it.
  GrantsMade().fetch_add(1);
  reached_.clear();
  for (const std::string& folder : derived_)
    if (Reaches(folder)) reached_.push_back(folder);
}

bool CProjectReach::AskAtOpen() {
  const std::vector<std::string> ungranted = UngrantedFolders();
  if (ungranted.empty()) return true;
  std::string text = Gbk("这个路网的文件指向它的文件夹 ") + platform::NameText(networkFolder_) + Gbk(" 以外的以下文件夹:");
  bool unknown = false;
  for (const CReachFolder& f : named_) {
    if (f.granted) continue;
    text += "\n" + (f.placeKnown ? platform::NameText(f.folder) : platform::PathText(f.folder)) + Gbk("  (");
    for (std::size_t i = 0; i < f.namedBy.size(); ++i) text += (i == 0 ? "" : "; ") + f.namedBy[i];
    if (!f.placeKnown) text += Gbk("; ") + PlaceUnknownNote();
    text += Gbk(")");
    unknown = unknown || !f.placeKnown;
  }
  text += Gbk("\n打开、保存和运行这个路网会在这些文件夹中写入文件, 打开时还会在其中完成或撤销中断的保存。"
              "如果这个路网是从别人那里得到的, 这些文件夹中可能是你自己的文件。");
  if (unknown)
    text += Gbk("\n标明无法读出真实路径的文件夹不能允许使用: 无论怎样回答, 都不会在其中写入、恢复或清理任何文件。");
  if (!linksBeside_.empty()) {
    text += Gbk("\n另外, 以下文件是通向路网文件夹以外的符号链接; 路网文件和 signal.txt 只属于路网的文件夹, "
                "每次保存写入它们之前都会询问:");
    // Appended piece by piece: GCC's -Wrestrict misreads "literal" + temporary in Release builds.
    text.append("\n").append(OutsideTargetLines(linksBeside_));
  }
  text += Gbk("\n\n选“是”: 允许这个路网使用这些文件夹, 并记住 (以后打开不再询问)。"
              "\n选“否”: 打开时不查看这些文件夹; 以后写入其中的文件之前会再询问。");
  const int answer = platform::UserDialogs().MessageBox(
      text, Gbk("提示"), Dialogs::kYesNo | Dialogs::kIconWarning | Dialogs::kDefaultButton2);
  if (answer != Dialogs::kIdYes) return false;
  Grant(ungranted);
  return !unknown;
}

std::vector<COutsideTarget> CProjectReach::Unreached(const std::vector<std::string>& paths,
                                                     const std::vector<std::string>& besideNetwork) const {
  std::vector<COutsideTarget> outside;
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    const std::string real = platform::SaveTargetOf(platform::ToLocalPath(path));
    const std::string realFolder = platform::FolderToOpen(real);
    // No folder there: nothing can be written, and the writer says so.
    if (platform::FolderMissing(realFolder)) continue;
    const std::string folder = RealPath(realFolder);
    // Where it lies cannot be read: the door refuses it, whatever the answer to a question.
    if (folder.empty() || RealPath(real).empty()) {
      outside.push_back({path, {}, {}, false});
      continue;
    }
    const bool beside = std::any_of(besideNetwork.begin(), besideNetwork.end(), [&](const std::string& b) {
      return !b.empty() && ShownPath(b) == ShownPath(path);
    });
    const auto reached = [&](const std::string& f) { return platform::Within(f, networkFolder_) || grants_.count(f) > 0; };
    if (beside) {
      if (!platform::Within(folder, networkFolder_)) outside.push_back({path, RealPath(real), folder, false});
    } else if (!reached(folder)) {
      outside.push_back({path, RealPath(real), folder, true});
    } else if (const std::string lies = RealPath(platform::FolderToOpen(platform::ToLocalPath(path))); lies.empty()) {
      outside.push_back({path, {}, {}, false});
    } else if (lies != folder && !reached(lies)) {
      // A link that lies where the project does not reach, leading into it: the door judges a link
      // by where it lies as well as where it leads.
      outside.push_back({path, RealPath(real), lies, true});
    }
  }
  return outside;
}

std::shared_ptr<const platform::IWriteReach> WriteReachOf(const std::string& networkPath) {
  if (networkPath.empty()) return nullptr;
  return WriteReachOfFolder(platform::FolderToOpen(networkPath));
}

std::shared_ptr<const platform::IWriteReach> WriteReachOfFolder(const std::string& networkFolder) {
  if (networkFolder.empty()) return nullptr;
  return std::make_shared<CReachAtWork>(networkFolder);
}

bool AskReaching(CProjectReach& reach, const std::vector<COutsideTarget>& targets) {
  if (targets.empty()) return true;
  // No answer makes the door judge what it cannot: nothing is asked, and nothing written.
  if (std::any_of(targets.begin(), targets.end(), [](const COutsideTarget& t) { return t.folder.empty(); })) return false;
  std::string text = Gbk("写入将改动本路网的文件夹 ") + platform::NameText(reach.NetworkFolder()) +
                     Gbk(" 以外的以下文件 (符号链接所指向的文件, 或没有允许本路网使用的文件夹中的文件), "
                         "它们可能是别的程序或别人的文件:\n") +
                     OutsideTargetLines(targets);
  const bool beside = std::any_of(targets.begin(), targets.end(), [](const COutsideTarget& t) { return !t.grantable; });
  text += Gbk("\n\n选“是”: 照此写入");
  text += beside ? Gbk(", 并记住允许使用其中的文件夹 (路网文件和 signal.txt 的链接除外)。")
                 : Gbk(", 并记住允许这个路网使用这些文件夹 (以后不再询问)。");
  text += Gbk("\n选“否”: 不写入, 这些文件保持原样。");
  if (platform::UserDialogs().MessageBox(text, Gbk("提示"),
                                         Dialogs::kYesNo | Dialogs::kIconWarning | Dialogs::kDefaultButton2) !=
      Dialogs::kIdYes)
    return false;
  std::vector<std::string> folders;
  for (const COutsideTarget& target : targets)
    if (target.grantable) folders.push_back(target.folder);
  reach.Grant(folders);
  return true;
}

std::string UnreachedKeptText(const std::vector<COutsideTarget>& targets, bool canAsk) {
  std::string text = Gbk("以下文件在本路网的文件夹和允许它使用的文件夹以外 (符号链接所指向的文件, 或没有允许使用的"
                         "文件夹中的文件), 没有写入, 它们保持原样:\n") +
                     OutsideTargetLines(targets);
  const bool grantable = std::any_of(targets.begin(), targets.end(), [](const COutsideTarget& t) { return t.grantable; });
  if (std::any_of(targets.begin(), targets.end(), [](const COutsideTarget& t) { return t.folder.empty(); }))
    text += Gbk("\n其中无法读出真实路径的文件不能判断它在哪里, 不会写入: 请把它所在的文件夹 (或符号链接所指向的文件夹) "
                "移到路径较短、可以查看的地方。");
  if (!canAsk)
    text += Gbk("\n运行中不能询问: 要让运行写入它们, 请把它们换成本路网的文件夹 (或允许它使用的文件夹) 中的文件。");
  else if (grantable)
    text += Gbk("\n要写入它们, 请再做一次, 在询问时选“是”允许本路网使用它们所在的文件夹。");
  return text;
}

}  // namespace session
