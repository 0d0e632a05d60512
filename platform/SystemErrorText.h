#pragma once

#include <string>

// Why the system refused a file operation, as the user is told it: a short Chinese phrase in GBK
// for an errno value ("磁盘空间已满" for ENOSPC), to stand in a sentence that names the file. The
// system's own English text (strerror) stays the technical detail.
namespace platform {

std::string SystemErrorText(int code);

}  // namespace platform
