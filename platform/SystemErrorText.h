#pragma once

#include <string>

// Why the system refused a file operation, as the user is told it: a short Chinese phrase in GBK
// for an errno value ("磁盘空间已满" for ENOSPC), to stand in a sentence that names the file. The
// system's own English text (strerror) stays the technical detail.
namespace platform {

std::string SystemErrorText(int code);
// The system's own English text for `code` (strerror), also for the values of our own such as
// kNotRegularFile (RegularFile.h).
std::string SystemErrorDetail(int code);

// A file the system would not let a run write, as one line the user reads (GBK), in Chinese alone:
// "文件 <path> 未能写入: 磁盘空间已满". The system's own text, `detail` ("cannot write <path>: No space
// left on device"), goes to standard error as the technical detail, once per call. Without an errno
// value (0) the reason is "写入时出错".
// A refusal of the write door (kOutsideReach, WriteDoor.h) names the link and where it leads, and
// what the user can do (OutsideReachText); one the door could not judge says so (kPlaceUnknown,
// PlaceUnknownText).
std::string WriteFailureText(const std::string& path, int code, const std::string& detail);
// Why the write door refused `path`, as a sentence (GBK): "文件 <path> 未能写入: 它是指向 <real> 的符号
// 链接, 而该文件夹 <folder> 没有允许本路网使用 ...", or the folder not granted that it lies in.
std::string OutsideReachText(const std::string& path);
// Why the write door refused `path` as one it cannot judge (kPlaceUnknown, WriteDoor.h), as a
// sentence (GBK): "文件 <path> 未能写入: 无法读出它 (或它所在的文件夹) 的真实路径 ...", with what the
// user can do.
std::string PlaceUnknownText(const std::string& path);
// What a file of the type in `mode` (st_mode) is that is no regular file, as a message says it
// (GBK): "一个命名管道 (FIFO)", "一个套接字 (socket)", "一个字符设备", "一个块设备 (磁盘)", "一个文件夹",
// "一个符号链接"; "一个不是普通文件的文件" for any other.
std::string NoFileKindText(unsigned mode);
// Why `path`, no regular file, was not written (kNotRegularFile), as a sentence (GBK) that says
// what it is: "文件 <path> 未能写入: 它是一个命名管道 (FIFO), 不是普通文件, 没有向它写入。" (a socket, a
// character or block device, or one of these through a link, likewise).
std::string NotRegularFileText(const std::string& path);

}  // namespace platform
