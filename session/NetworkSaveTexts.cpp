/*
 * Builds the GBK texts that tell the user how a save of the network ended. Literals are written in
 * UTF-8 and converted by Gbk; numbers are plain ASCII and join unconverted, and paths go through
 * platform::PathText. The text of a CInputFileProblem is appended as it stands, so it must be in
 * GBK already. The functions keep no state, so they may be called in any order. List entries begin
 * with a line break, so a list can follow its heading directly.
 */
#include "session/NetworkSaveTexts.h"

#include "platform/Folders.h"
#include "platform/TextCodec.h"

namespace session {

namespace {

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

}  // namespace

std::string RemovedNodesText(const std::vector<int>& ids) {
  // The cap limits the ids listed, not the count told: with 25 ids the text says 25, lists the
  // first 20 and ends in ", ...". Exactly 20 ids are listed without the dots.
  constexpr std::size_t kListed = 20;
  std::string list;
  for (std::size_t i = 0; i < ids.size() && i < kListed; ++i) list += (i == 0 ? "" : ", ") + std::to_string(ids[i]);
  if (ids.size() > kListed) list += ", ...";
  return Gbk("没有节点连接线的孤立节点不保存, 已从路网中删除 ") + std::to_string(ids.size()) + Gbk(" 个 (节点号 ") +
         list + Gbk(")。");
}

std::string DescribeCannotFollow(const std::vector<CInputFileProblem>& files) {
  std::string text = Gbk("没有保存, 路网文件和其他文件都保持不变: 检测器或车道组有增删或重新编号, "
                         "按位置与它们对应的以下文件必须随之改写, 但无法改写:");
  for (const CInputFileProblem& file : files) text += "\n" + file.text;
  return text + Gbk("\n在此之前, 这些文件仍与磁盘上的路网文件对应, 文档中的修改都还保留。");
}

std::string DescribeLeftOut(const std::vector<CInputFileProblem>& kept, const std::vector<std::string>& unwritten,
                            const std::vector<std::string>& othersKept) {
  std::string typedUnwritten;
  std::string typedForeign;
  // The conditional chooses the string that is appended to, so one pass sorts the problems into
  // two lists, each in the order given.
  for (const CInputFileProblem& input : kept) (input.foreign ? typedForeign : typedUnwritten) += "\n" + input.text;
  std::string text;
  if (!typedUnwritten.empty() || !unwritten.empty()) {
    text = Gbk("网络已保存, 但以下文件未能写入:");
    for (const std::string& line : unwritten) text += "\n" + line;
    // The promise that typed data stays in the document belongs to the typed entries; with
    // `unwritten` alone the message ends after its paths.
    if (!typedUnwritten.empty())
      text += typedUnwritten + Gbk("\n输入的检测数据仍保留在文档中, 下次保存时再写入。");
  }
  if (!typedForeign.empty())
    text += (text.empty() ? Gbk("网络已保存, ") : std::string("\n")) + Gbk("输入的检测数据没有写入以下文件:") +
            typedForeign +
            Gbk("\n这些数据仍保留在文档中; 以后的保存也不会把它们写入另一个路网的文件。要保存它们, 请另存到另一个文件夹。");
  if (!othersKept.empty()) {
    // Here the line break comes in both cases, after the opening sentence or after the earlier
    // parts. With all three lists empty nothing is added and the result is an empty string.
    text += (text.empty() ? Gbk("网络已保存。") : std::string()) + "\n" +
            Gbk("以下文件属于另一个路网(另存为时选择了保留它们), 这次保存没有改动它们, 本路网的运行仍读入它们:");
    for (const std::string& path : othersKept) text += "\n" + platform::PathText(path);
  }
  return text;
}

std::string DescribeNoLongerRead(const std::string& network, const std::vector<std::string>& files) {
  std::string text = Gbk("没有保存, 原来的文件保持不变: 本文档读入路网之后, 另一个窗口或程序保存了这个路网, "
                         "以下文件已不是本文档读入时的文件:\n") +
                     platform::PathText(network);
  // The network's own path already heads the list, so the heading has an entry below it even when
  // `files` is empty.
  for (const std::string& file : files) text += "\n" + platform::PathText(file);
  return text + Gbk("\n其中的数据按位置与检测器或车道组对应, 本文档所知的对应已经过时, 按它改写会把数据配给别的检测器。"
                    "请重新打开这个路网, 再做修改并保存(本文档中的修改不会写入); 要留下本文档中的路网, "
                    "可以把它另存到另一个文件夹。");
}

std::string DescribeWrittenBeside(const COtherProject& others, const std::vector<std::string>& files) {
  std::string text = Gbk("没有保存, 原来的文件保持不变: 本文档读入路网之后, 以下文件被改动过:");
  for (const std::string& file : files) text += "\n" + platform::PathText(file);
  // Without known files of another network the sentence says there may be some; with them it says
  // there are. DescribeReadElsewhere makes the same choice.
  text += others.files.empty() ? Gbk("\n它们所在的输入文件夹中可能有另一个路网的文件:")
                               : Gbk("\n它们所在的输入文件夹中还有另一个路网的文件:");
  text += others.Lines();
  return text + Gbk("\n改动可能是那个路网的保存, 其中的数据已不一定按本文档所知的位置与检测器或车道组对应, "
                    "按它改写会把数据配给别的检测器。请重新打开这个路网, 再做修改并保存(本文档中的修改不会写入); "
                    "要留下本文档中的路网, 可以把它另存到另一个文件夹。");
}

std::string DescribeReadElsewhere(const std::string& inputFolder, const COtherProject& others,
                                  const std::vector<std::string>& files) {
  std::string text = Gbk("没有保存, 原来的文件保持不变: 运行参数中的输入文件夹已改为 ") + platform::PathText(inputFolder) +
                     Gbk(", 以下按位置排列数据的文件是那个文件夹中的文件, 不是本文档读入路网时读入的文件 (它们没有被改动过):");
  for (const std::string& file : files) text += "\n" + platform::PathText(file);
  text += others.files.empty() ? Gbk("\n那个文件夹中可能有另一个路网的文件:") : Gbk("\n那个文件夹中还有另一个路网的文件:");
  text += others.Lines();
  return text + Gbk("\n其中的数据按位置属于那个路网的检测器或车道组, 不一定与本文档的检测器或车道组对应, "
                    "按本文档的编号改写会把数据配给别的检测器。\n请在“系统参数设置”中把输入文件夹改回原来的文件夹, 再保存; "
                    "或把本文档中的路网另存到另一个文件夹。要让本路网改用那个文件夹中的文件, 请在保存之后再改输入文件夹, "
                    "然后关闭并重新打开路网: 打开时会核对它们是否与路网对应。");
}

}  // namespace session
