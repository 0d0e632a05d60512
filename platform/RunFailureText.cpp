/*
 * Turns the exception that stopped a run into a Chinese sentence in GBK. ReasonOf sorts it by type
 * into words and detail; RunFailureText logs the detail, then returns the fixed memory sentence or
 * one built around the words.
 */
#include "platform/RunFailureText.h"

#include <cstdio>
#include <ios>
#include <new>
#include <stdexcept>
#include <system_error>

#include "platform/SystemErrorText.h"
#include "platform/TextCodec.h"

namespace platform {

namespace {

// What the run's failure is, in words the user reads (UTF-8), and the technical detail.
struct Reason {
  std::string words;
  std::string detail;
};

Reason ReasonOf(const std::exception_ptr& error) {
  if (!error) return {"原因不明", "unknown"};
  // Rethrowing reveals the type behind the pointer; std::exception is caught after its derived
  // classes, which it would otherwise take.
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc& e) {
    return {"内存不足", e.what()};
  } catch (const std::system_error& e) {
    // A refusal of the system's (threads, files): its own phrase for the code.
    const bool system = e.code().category() == std::generic_category() || e.code().category() == std::system_category();
    // Only values of these two categories are looked up as system codes; a std::ios_base::failure
    // with the iostream category gets the general words.
    return {system ? GbkToUtf8(SystemErrorText(e.code().value())) : "系统报告了错误", e.what()};
  } catch (const std::length_error& e) {
    return {"数据量超出了程序能处理的范围", e.what()};
  } catch (const std::exception& e) {
    return {"程序内部出错", e.what()};
  } catch (...) {
    return {"原因不明", "an exception of an unknown type"};
  }
}

}  // namespace

bool IsMemoryRefusal(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::string RunFailureText(const std::exception_ptr& error) {
  const Reason reason = ReasonOf(error);
  std::fprintf(stderr, "run stopped by an exception: %s\n", reason.detail.c_str());
  if (IsMemoryRefusal(error))
    return Utf8ToGbk(
        "系统未能提供运行所需的内存 (内存不足), 运行已中止; 路网和未保存的修改保持原样。"
        "请关闭一些程序或窗口, 或缩短运行时段后再试。");
  // The words are UTF-8, so the sentence is joined first and converted once.
  return Utf8ToGbk("运行出错而中止 (" + reason.words + "); 路网和未保存的修改保持原样。");
}

}  // namespace platform
