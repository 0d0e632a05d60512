#include "app/ZKTDoc.h"

#include <algorithm>
#include <fstream>

#include "netfiles/NetworkFileReader.h"
#include "platform/TextCodec.h"

namespace {

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

}  // namespace

CZKTDoc::CZKTDoc() { platform::SetUserDialogs(&dialogs_); }

CZKTDoc::~CZKTDoc() {
  if (&platform::UserDialogs() == &dialogs_) platform::SetUserDialogs(nullptr);
}

bool CZKTDoc::OnOpenDocument(const std::string& path) {
  if (!std::ifstream(path, std::ios::binary).is_open()) {
    platform::UserDialogs().MessageBox(Gbk("无法打开文件: ") + path, Gbk("提示"),
                                       platform::IUserDialogs::kOk | platform::IUserDialogs::kIconWarning);
    return false;
  }
  SetPathName(path);
  SetModifiedFlag(false);
  lastRead_ = CReadResult{};
  network_.ResetNetwork();
  if (path.find(".txt") != std::string::npos || path.find(".dat") != std::string::npos) {
    lastRead_ = ReadNetworkFile(network_, path);
    networkPath_ = path;
  } else {
    picture_.Load(path);
  }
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
    text.append("\n").append(Gbk("……另有 ")).append(std::to_string(result.problems.size() - listed));
    text.append(Gbk(" 个问题未列出 (共 ")).append(std::to_string(result.problems.size()));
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
