#pragma once

#include <string>
#include <string_view>

// Conversion between the engine's GBK text (names in files, messages) and the UTF-8 the
// user interface shows. Both directions are total: they never fail and never drop the text
// that follows a bad spot.
//  - GbkToUtf8: a byte that does not start a valid GBK character (including a lead byte
//    cut off at the end of the text) becomes U+FFFD and conversion resumes at the next
//    byte, so ASCII after a broken character survives unchanged.
//  - Utf8ToGbk: a character GBK cannot represent becomes '?'; a malformed UTF-8 byte
//    becomes '?' and conversion resumes at the next byte.
// Safe to call from any thread.
namespace platform {

std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);

}  // namespace platform
