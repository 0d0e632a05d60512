#include "app/ZKTDoc.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

#include "netfiles/NetworkFileReader.h"
#include "platform/TextCodec.h"

namespace {

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

}  // namespace

CZKTDoc::CZKTDoc() {
  const UserDefinedSettings& s = *settings_;
  m_nGridPixels = s.GridPixels.value;
  m_dSnapGranularity = s.SnapGranularity.value;
  m_crBackground = s.DefaultBackgroundColor.value;
  platform::SetUserDialogs(&dialogs_);
}

CZKTDoc::~CZKTDoc() {
  if (&platform::UserDialogs() == &dialogs_) platform::SetUserDialogs(nullptr);
}

bool CZKTDoc::IsNetworkFile(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return extension == ".dat" || extension == ".txt";
}

void CZKTDoc::OnNewDocument() {
  network_.ResetNetwork();
  pathName_.clear();
  networkPath_.clear();
  lastRead_ = CReadResult{};
  lastRead_.opened = true;  // nothing was read, so nothing is missing
  networkLoaded_ = true;
  modified_ = false;
}

bool CZKTDoc::OnOpenDocument(const std::string& path) {
  const auto cannotOpen = [&](const std::string& reason) {
    platform::UserDialogs().MessageBox(Gbk("无法打开文件: ") + path + reason, Gbk("提示"),
                                       platform::IUserDialogs::kOk | platform::IUserDialogs::kIconWarning);
    return false;
  };
  if (IsNetworkFile(path)) {
    // The reader opens the file once and swaps what it read in only when it could.
    CReadResult read = ReadNetworkFile(network_, path);
    if (!read.opened) return cannotOpen(read.problems.empty() ? std::string() : "\n" + read.problems.front().message);
    lastRead_ = std::move(read);
    networkPath_ = path;
  } else {
    // A background picture, which this version does not show: the document starts empty.
    if (!std::ifstream(path, std::ios::binary).is_open()) return cannotOpen({});
    network_.ResetNetwork();
    lastRead_ = CReadResult{};
    lastRead_.opened = true;
  }
  pathName_ = path;
  modified_ = false;
  networkLoaded_ = true;
  return true;
}

std::string CZKTDoc::DescribeReadProblems(const CReadResult& result, std::size_t maxListed) {
  if (result.IsWhole()) return {};
  std::string text = Gbk("网络文件未能完整读取, 显示的是已读入的部分。");
  if (!result.opened) text += Gbk("\n文件无法打开。");
  const std::size_t listed = std::min(maxListed, result.problems.size());
  for (std::size_t i = 0; i < listed; ++i) {
    const CReadProblem& p = result.problems[i];
    text.append("\n").append(p.file).append(":").append(std::to_string(p.line)).append(":");
    text.append(std::to_string(p.column)).append(": ").append(p.message);
  }
  if (result.problems.size() > listed) {
    // Appended piece by piece: GCC's -Wrestrict misreads "literal" + temporary in Release builds.
    text.append("\n").append(Gbk("……共 ")).append(std::to_string(result.problems.size())).append(Gbk(" 个问题"));
  }
  return text;
}

void CZKTDoc::ReportReadProblems() {
  const std::string text = DescribeReadProblems(lastRead_, 8);
  if (text.empty()) return;
  platform::UserDialogs().MessageBox(text, Gbk("提示"),
                                     platform::IUserDialogs::kOk | platform::IUserDialogs::kIconWarning);
}
