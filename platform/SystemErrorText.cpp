#include "platform/SystemErrorText.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/AtomicSave.h"
#include "platform/FolderLock.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/RegularFile.h"
#include "platform/TextCodec.h"
#include "platform/WriteDoor.h"

namespace platform {

namespace {

// Why the door could not judge a file (kPlaceUnknown).
constexpr const char* kPlaceUnknownWhy =
    "无法读出它 (或它所在的文件夹) 的真实路径 (真实路径长于系统能读出的 4096 字节, 符号链接层次太多, "
    "或路上某一级文件夹不能查看), 不能判断它是否在本路网的文件夹和允许它使用的文件夹以内, 没有写入";

}  // namespace

std::string SystemErrorText(int code) {
  const char* text = nullptr;
  switch (code) {
    case ENOENT: text = "文件或文件夹不存在"; break;
    case EACCES: text = "没有访问权限"; break;
    case EPERM: text = "系统不允许这一操作"; break;
    case ENOSPC: text = "磁盘空间已满"; break;
    case EDQUOT: text = "已超出磁盘配额"; break;
    case EROFS: text = "文件所在的磁盘只能读不能写"; break;
    case EISDIR: text = "这是一个文件夹, 不是文件"; break;
    case ENOTDIR: text = "路径中的某一级不是文件夹"; break;
    case ENAMETOOLONG: text = "文件名太长"; break;
    case EEXIST: text = "文件已存在"; break;
    case EMFILE:
    case ENFILE: text = "同时打开的文件太多"; break;
    case EIO: text = "磁盘读写出错"; break;
    case EBUSY:
    case ETXTBSY: text = "文件正被其他程序占用"; break;
    case ELOOP: text = "符号链接层次太多"; break;
    case EXDEV: text = "不能在不同的磁盘之间移动文件"; break;
    case EFBIG: text = "文件太大"; break;
    case ENOMEM: text = "内存不足"; break;
    // What a save says of a file another program changed after it was read.
    case ESTALE: text = "文件在读入后被另一个程序或窗口改动过, 没有覆盖它"; break;
    case kNotRegularFile: text = "这不是普通文件 (而是管道、设备或套接字), 不能读取"; break;
    // A commit whose folder's lock file another writer took over as stale (FolderLock.h).
    case kLockTakenOver:
      text = "文件夹的锁文件已被另一个窗口或另一台电脑的保存接手 (它把这次保存当作已经中断), 没有覆盖它, 请再保存一次";
      break;
    // A commit whose temporary file another account replaced meanwhile (AtomicSave.h).
    case kTemporarySwapped:
      text = "保存期间, 它旁边的临时文件被另一个程序或用户换成了别的文件 (或符号链接), 没有用它覆盖原文件; "
             "请查看还有谁能写入这个文件夹, 然后再保存一次";
      break;
    // A change the write door refused (WriteDoor.h).
    case kOutsideReach:
      text = "文件 (或符号链接所指向的文件) 在本路网的文件夹和允许它使用的文件夹以外, 没有写入";
      break;
    case kPlaceUnknown: text = kPlaceUnknownWhy; break;
    default: break;
  }
  if (text != nullptr) return Utf8ToGbk(text);
  return Utf8ToGbk("系统报告了错误 (错误码 ") + std::to_string(code) + ")";
}

std::string SystemErrorDetail(int code) {
  if (code == kNotRegularFile) return "not a regular file";
  if (code == kOutsideReach) return "outside the folders the project reaches";
  if (code == kPlaceUnknown) return "where it really lies cannot be read";
  if (code == kTemporarySwapped) return "the temporary file was replaced by another file while the save ran";
  return std::strerror(code);
}

std::string WriteFailureText(const std::string& path, int code, const std::string& detail) {
  // The user reads Chinese in the window; the system's own words are for whoever reads standard
  // error (a report, a log of the program), as the readers' technical texts are.
  if (!detail.empty()) std::fprintf(stderr, "%s\n", detail.c_str());
  if (code == kPlaceUnknown) return PlaceUnknownText(path);
  if (code == kOutsideReach)
    return OutsideReachText(path) +
           Utf8ToGbk("运行中不能询问: 要让运行写入它, 请再运行一次, 在运行开始前的询问中选“是”允许本路网使用那个文件夹; "
                     "或把它换成本路网的文件夹中的文件。");
  if (code == kNotRegularFile) return NotRegularFileText(path);
  return Utf8ToGbk("文件 ") + PathText(path) + Utf8ToGbk(" 未能写入: ") + (code != 0 ? SystemErrorText(code) : Utf8ToGbk("写入时出错"));
}

std::string PlaceUnknownText(const std::string& path) {
  return Utf8ToGbk("文件 ") + PathText(path) + Utf8ToGbk(" 未能写入: ") + Utf8ToGbk(kPlaceUnknownWhy) +
         Utf8ToGbk("。请把它所在的文件夹 (或符号链接所指向的文件夹) 移到路径较短、可以查看的地方, 或另设输出路径。");
}

std::string OutsideReachText(const std::string& path) {
  const DoorVerdict verdict = JudgeWrite(path);
  // Refused as out of reach once, and now not to be judged at all: that is what the user hears.
  if (!verdict.placeKnown) return PlaceUnknownText(path);
  std::string text = Utf8ToGbk("文件 ") + PathText(path) + Utf8ToGbk(" 未能写入: ");
  if (verdict.throughLink)
    text += Utf8ToGbk("它是指向 ") + NameText(verdict.real) + Utf8ToGbk(" 的符号链接, 而该文件夹 ") + NameText(verdict.realFolder) +
            Utf8ToGbk(" 没有允许本路网使用 (在本路网的文件夹和允许它使用的文件夹以外), 没有写入。");
  else
    text += Utf8ToGbk("它所在的文件夹 ") + NameText(verdict.realFolder) +
            Utf8ToGbk(" 没有允许本路网使用 (在本路网的文件夹和允许它使用的文件夹以外), 没有写入。");
  return text;
}

std::string NoFileKindText(unsigned mode) {
  const char* what = "一个不是普通文件的文件";
  if (S_ISFIFO(mode)) what = "一个命名管道 (FIFO)";
  else if (S_ISSOCK(mode)) what = "一个套接字 (socket)";
  else if (S_ISCHR(mode)) what = "一个字符设备";
  else if (S_ISBLK(mode)) what = "一个块设备 (磁盘)";
  else if (S_ISDIR(mode)) what = "一个文件夹";
  else if (S_ISLNK(mode)) what = "一个符号链接";
  return Utf8ToGbk(what);
}

std::string NotRegularFileText(const std::string& path) {
  struct stat st {};
  const bool looked = ::stat(ToLocalPath(path).c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  const std::string what = looked ? Utf8ToGbk("是") + NoFileKindText(st.st_mode) + Utf8ToGbk(", 不是普通文件")
                                  : Utf8ToGbk("不是普通文件 (而是管道、设备或套接字)");
  return Utf8ToGbk("文件 ") + PathText(path) + Utf8ToGbk(" 未能写入: 它") + what +
         Utf8ToGbk(", 没有向它写入。请把它删除或改名, 或另设输出路径。");
}

}  // namespace platform
