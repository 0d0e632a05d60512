#pragma once

#include <exception>
#include <string>

// What the user is told of a run that an exception stopped (GBK), in Chinese alone: that the run
// failed, why as far as the exception tells (the system refused memory, refused another resource,
// the data outgrew what the program can hold), and that the network and the edits not saved are
// as they were. The exception's own English text goes to standard error as the technical detail,
// once per call.
namespace platform {

// "系统未能提供运行所需的内存 (内存不足), 运行已中止..." for std::bad_alloc; a sentence of the same
// shape for any other exception (an empty pointer counts as an unknown one).
std::string RunFailureText(const std::exception_ptr& error);
// Whether `error` is the system refusing memory.
bool IsMemoryRefusal(const std::exception_ptr& error);

}  // namespace platform
