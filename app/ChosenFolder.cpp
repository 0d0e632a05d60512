/*
 * Limits a write to the folder of the path the user chose and words the refusal when a link leads
 * elsewhere. DescribeFailure separates refusals from other problems, judges each refused file
 * again and passes the verdict to OutOfChosenFolderText, which puts WhereItLeadsText at the head
 * of its sentence.
 */
#include "app/ChosenFolder.h"

#include <vector>

#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"

namespace chosen_folder {

namespace {

// The literals are UTF-8 while the messages are GBK, so each piece is converted before it is
// joined.
std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

}  // namespace

std::shared_ptr<const platform::IWriteReach> ReachOf(const std::string& path) {
  return std::make_shared<platform::FoldersReach>(std::vector<std::string>{platform::FolderToOpen(path)});
}

std::string WhereItLeadsText(const std::string& path, const platform::DoorVerdict& verdict, const std::string& networkPath) {
  std::string text = Gbk("文件 ") + platform::PathText(path);
  if (!verdict.throughLink) return text + Gbk(" 在文件夹 ") + platform::NameText(verdict.realFolder) + Gbk(" 中");
  text += Gbk(" 是指向 ") + platform::NameText(verdict.real) + Gbk(" 的符号链接");
  if (!platform::FileExists(verdict.real)) text += Gbk(" (它指向的文件还不存在)");
  // The project folder is resolved before the comparison, so a network opened through a link is
  // still recognised. With no network open it stays empty and the general wording is used.
  const std::string project = networkPath.empty() ? std::string() : platform::RealPath(platform::FolderToOpen(networkPath));
  if (!project.empty() && platform::Within(verdict.realFolder, project))
    return text + Gbk(", 它指向打开的路网的文件夹 ") + platform::NameText(project) + Gbk(" 中的文件");
  return text + Gbk(", 它指向文件夹 ") + platform::NameText(verdict.realFolder) + Gbk(" 中的文件");
}

std::string OutOfChosenFolderText(const std::string& path, const platform::DoorVerdict& verdict,
                                  const std::string& networkPath, const char* operationUtf8) {
  const std::string operation = Gbk(operationUtf8);
  return WhereItLeadsText(path, verdict, networkPath) + Gbk(", 在") + operation + Gbk("所选的文件夹 ") +
         platform::NameText(platform::RealPath(platform::FolderToOpen(path))) + Gbk(" 以外。") + operation +
         Gbk("只写入所选的文件夹, 没有写入任何文件。请另选一个文件名。");
}

std::string DescribeFailure(const CWriteResult& written, const std::string& networkPath, const char* operationUtf8) {
  CWriteResult others = written;
  // The copy keeps the rest of the result and takes back only the problems that are not refusals.
  // Of three problems with the second refused, the refusal's sentence comes first and the other
  // two follow in their order.
  others.problems.clear();
  std::string text;
  for (const CWriteProblem& p : written.problems) {
    if (p.code == platform::kOutsideReach)
      text += (text.empty() ? "" : "\n") + OutOfChosenFolderText(p.file, platform::JudgeWrite(p.file), networkPath, operationUtf8);
    else
      others.problems.push_back(p);
  }
  const std::string rest = others.DescribeForUser();
  return text.empty() ? rest : rest.empty() ? text : text + "\n" + rest;
}

}  // namespace chosen_folder
