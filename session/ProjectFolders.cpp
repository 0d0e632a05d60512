/*
 * Looks through a folder for files of another network's project and words what a writer shows
 * about them. OtherProjectFilesIn lists the folder and picks files by name, reading the start of a
 * .dat or .txt file through BeginsAsNetworkFile before counting it. Its result goes to
 * AskEditingBeside, which puts the Lines() of it into a Yes/No question. OutsideTargetLines stands
 * apart and words targets its caller already has.
 */
#include "session/ProjectFolders.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/AtomicSave.h"
#include "platform/FolderEntries.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/RegularFile.h"
#include "platform/SystemErrorText.h"
#include "platform/TextCodec.h"
#include "platform/UserDialogs.h"
#include "session/ProjectReach.h"
#include "session/RunOutputs.h"

namespace session {

namespace {

std::string Gbk(const char* utf8) { return platform::Utf8ToGbk(utf8); }

using Dialogs = platform::IUserDialogs;

// Strictly longer: a name that is just ".dat" does not match, and the subtraction cannot wrap
// below zero.
bool EndsIgnoringCase(const std::string& name, std::string_view tail) {
  return name.size() > tail.size() && IsNamedIgnoringCase(name.substr(name.size() - tail.size()), tail);
}

// The start of a file, read a piece at a time as far as it is looked at.
class CLeadingBytes {
 public:
  explicit CLeadingBytes(const std::string& path) : in_(path) {}

  // The byte `ahead` places on (0: the next), or -1 past the end of the file.
  int Peek(std::size_t ahead = 0) {
    // Both sides are read again after each Fill, which moves next_ back to 0; one piece may still
    // be too short for `ahead`, hence a loop.
    while (next_ + ahead >= text_.size())
      if (!Fill()) return -1;
    // The cast keeps bytes from 0x80 up positive, so 0xFF reads as 255 and not as the -1 that
    // marks the end.
    return static_cast<unsigned char>(text_[next_ + ahead]);
  }
  bool Ahead(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
      if (Peek(i) != static_cast<unsigned char>(bytes[i])) return false;
    return true;
  }
  // Skip no more than Peek or Ahead has already found: Fill sets next_ to 0, so a count beyond the
  // buffered bytes would be lost.
  void Skip(std::size_t count = 1) { next_ += count; }

 private:
  bool Fill() {
    if (!in_) return false;
    // Dropping the consumed bytes keeps the buffer near one piece, even through a long comment.
    text_.erase(0, std::min(next_, text_.size()));
    next_ = 0;
    char piece[4096];
    in_.read(piece, sizeof piece);
    const std::streamsize got = in_.gcount();
    if (got <= 0) return false;
    text_.append(piece, static_cast<std::size_t>(got));
    return true;
  }

  platform::RegularFileStream in_;  // a FIFO in the folder is not waited on
  std::string text_;
  std::size_t next_ = 0;
};

}  // namespace

bool BeginsAsNetworkFile(const std::string& path) {
  CLeadingBytes in(path);
  if (in.Ahead("\xEF\xBB\xBF")) in.Skip(3);
  // For "# a\n[Title]" the comment branch stops at the line end, the next pass skips that as a
  // blank, and the third finds the title.
  for (;;) {
    const int c = in.Peek();
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      in.Skip();
    } else if (c == '!' || c == '#' || c == '%' || in.Ahead("//")) {
      while (in.Peek() >= 0 && in.Peek() != '\r' && in.Peek() != '\n') in.Skip();
    } else if (in.Ahead("/*")) {
      in.Skip(2);
      while (!in.Ahead("*/")) {
        if (in.Peek() < 0) return false;  // never closed: the reader stops there
        in.Skip();
      }
      in.Skip(2);
    } else {
      return in.Ahead("[Title]");
    }
  }
}

std::string COtherProject::Lines() const {
  std::string lines;
  for (const std::string& file : files) lines.append("\n").append(platform::PathText(file));
  if (unlisted != 0)
    lines += "\n" + platform::PathText(folder) + Gbk(": 其中的文件无法列出 (") + platform::SystemErrorText(unlisted) +
             Gbk("), 不能判断其中是否有另一个路网的文件");
  return lines;
}

COtherProject OtherProjectFilesIn(const std::string& folder, const std::vector<std::string>& own) {
  COtherProject other{folder, {}, 0};
  std::vector<std::string>& found = other.files;
  // Without a network file of its own, whose the files are cannot be told.
  if (folder.empty() || std::all_of(own.begin(), own.end(), [](const std::string& o) { return o.empty(); })) return other;
  std::vector<std::string> names;
  // A failure that comes without a code is kept as EIO, because 0 in `unlisted` means the listing
  // worked.
  if (int code = 0; !platform::SortedFileNames(folder, names, &code)) {
    // No folder there holds nothing; one that is there but cannot be listed cannot be told.
    if (code != ENOENT && code != ENOTDIR) other.unlisted = code != 0 ? code : EIO;
    return other;
  }
  const auto isOwn = [&](const std::string& path) {
    return std::any_of(own.begin(), own.end(), [&](const std::string& o) { return !o.empty() && platform::SamePath(o, path); });
  };
  const bool ownFolder = std::any_of(own.begin(), own.end(), [&](const std::string& o) {
    return !o.empty() && platform::SamePath(platform::FolderToOpen(o), folder);
  });
  // Named as messages show them: "P1/../P2" as ".../P2".
  const std::string shown = ShownPath(folder);
  for (const std::string& name : names) {
    const std::string path = platform::JoinPath(shown, name);
    // Settled by name before the test of .dat and .txt files, so its content is not read. With
    // /a/net.dat alone in `own`, it counts in /b but not in /a.
    if (IsNamedIgnoringCase(name, "dtaParam.dat")) {
      if (!ownFolder) found.push_back(path);
    } else if ((EndsIgnoringCase(name, ".dat") || EndsIgnoringCase(name, ".txt")) && !isOwn(path) &&
               BeginsAsNetworkFile(path)) {
      found.push_back(path);
    }
  }
  return other;
}

std::string OutsideTargetLines(const std::vector<COutsideTarget>& targets) {
  std::string lines;
  for (const COutsideTarget& target : targets) {
    lines += lines.empty() ? "" : "\n";
    const std::string shown = ShownPath(target.path);
    lines += platform::NameText(shown);
    // The empty path is tested first; it would otherwise differ from `shown` and leave an arrow
    // that leads nowhere.
    if (target.real.empty())
      lines += platform::Utf8ToGbk("  (无法读出它的真实路径, 不能判断它在哪里)");
    else if (shown != target.real)
      lines += " -> " + platform::NameText(target.real);
  }
  return lines;
}

bool AskEditingBeside(const std::string& folder, const COtherProject& others, const std::vector<std::string>& files) {
  if (!others.Shown() || files.empty()) return true;
  std::string text = platform::PathText(folder) +
                     (others.files.empty() ? Gbk(" 中可能有另一个路网的文件:") : Gbk(" 中还有另一个路网的文件:"));
  text += others.Lines();
  text += Gbk("\n以下文件将被改动, 那个路网可能也读入它们:");
  for (const std::string& file : files) text.append("\n").append(platform::PathText(file));
  text += Gbk("\n\n选“是”: 照此写入。\n选“否”: 不写入, 这些文件保持不变。");
  // Any answer but Yes counts as a refusal.
  return platform::UserDialogs().MessageBox(text, Gbk("提示"),
                                            Dialogs::kYesNo | Dialogs::kIconWarning | Dialogs::kDefaultButton2) ==
         Dialogs::kIdYes;
}

}  // namespace session
