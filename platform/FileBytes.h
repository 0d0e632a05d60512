#pragma once

#include <cstddef>
#include <string_view>

// The one write loop of the program's files: every writer that puts bytes on a descriptor itself
// (the save records, a record appended, the door's copier) goes through it, so that an interrupted
// or short write is handled once, the same way.
namespace platform {

// Writes all of `bytes` at the descriptor's position: 0, or the errno value of the write that
// failed (EIO for one that made no progress). `written`, when given, receives how many bytes did
// reach the file.
int WriteAll(int fd, std::string_view bytes, std::size_t* written = nullptr);

}  // namespace platform
