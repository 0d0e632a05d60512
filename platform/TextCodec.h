#pragma once

#include <string>
#include <string_view>

// Conversion between the engine's GBK text (names in files, messages) and the UTF-8 the
// user interface shows. Both directions are total: they never fail and never drop the text
// that follows a bad spot.
//  - GbkToUtf8: a byte that does not start a valid character becomes U+FFFD and conversion
//    resumes at the next byte, so ASCII after a broken character survives unchanged. It reads
//    GB18030, which is GBK with four-byte forms for every other character (and the single byte
//    0x80 as GBK's euro sign): a name a message shows (NameText) keeps characters GBK lacks.
//  - Utf8ToGbk: a character GBK cannot represent becomes '?'; a malformed UTF-8 byte
//    becomes '?' and conversion resumes at the next byte.
// Safe to call from any thread.
namespace platform {

std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);

// ---- names of the file system ------------------------------------------------------------
// The file system's names are UTF-8 bytes; the system's own files (dtaParam.dat) hold names in
// GBK, and its messages are GBK text. Each name crosses once, where it enters or leaves.

// A name (a path, a file or folder name) as text the window builds in UTF-8 shows it (a log line,
// a field): a byte that is not UTF-8 as U+FFFD, as file dialogs show it, and every character that
// would make the text around it lie as "<U+XXXX>": the control characters (a newline would start a
// line of its own in a question), the bidirectional formatting characters (U+202E shows the rest of
// the line reversed), the line and paragraph separators and the invisible ones (U+200B, U+2060 to
// U+2064, U+FEFF, U+FFF9 to U+FFFB). Every other character stays as it is.
std::string ShownName(std::string_view name);
// The same name in a message: GBK, ShownName's text with the characters GBK lacks in their GB18030
// forms (so that the user sees the name as the system shows it).
std::string NameText(std::string_view name);
// A name a GBK file holds as the file system's name (UTF-8). False when the bytes are no GBK
// (nor GB18030) text: `name` then gets them as they are, the only name they can stand for.
bool NameFromGbk(std::string_view gbk, std::string& name);
// Whether `text` is UTF-8 throughout (well formed: no overlong form, no surrogate).
bool IsUtf8(std::string_view text);
// The file system's name as a GBK file holds it. False when GBK cannot hold one of its characters:
// nothing is to be written for it then, never a '?' that names another file. A name that is no
// UTF-8 text (bytes a GBK file held that were no GBK either, which NameFromGbk kept) comes back as
// it is: those bytes are the only name it has.
bool NameToGbk(std::string_view name, std::string& gbk);

}  // namespace platform
