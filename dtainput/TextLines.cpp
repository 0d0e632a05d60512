/*
 * Finds lines and tokens in a text by byte offsets, copying none of it; a lone CR ends a line for
 * LineNumberAt but stays inside a token for Split.
 */
#include "dtainput/TextLines.h"

#include "platform/TextCodec.h"

namespace text_lines {

int LineNumberAt(std::string_view text, std::size_t offset) {
  int line = 1;
  const std::size_t end = std::min(offset, text.size());
  for (std::size_t i = 0; i < end; ++i) {
    const char c = text[i];
    if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
  }
  return line;
}

void CBlankTokens::Split(std::string_view text) {
  lines.clear();
  tokens.clear();
  lineOfToken.clear();
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t lf = text.find('\n', start);
    Line line;
    line.begin = start;
    line.contentEnd = lf == std::string_view::npos ? text.size() : lf;
    line.end = lf == std::string_view::npos ? text.size() : lf + 1;
    // Only a CR before an LF goes: "7\r\n" gets contentEnd 1 and end 3, while a CR ending the text
    // stays on its token.
    if (lf != std::string_view::npos && line.contentEnd > start && text[line.contentEnd - 1] == '\r') --line.contentEnd;
    line.firstToken = tokens.size();
    for (std::size_t i = start; i < line.contentEnd;) {
      while (i < line.contentEnd && IsSpaceOrTab(text[i])) ++i;
      const std::size_t b = i;
      while (i < line.contentEnd && !IsSpaceOrTab(text[i])) ++i;
      if (i > b) {
        tokens.push_back({b, i});
        // The current line is pushed after its tokens, so lines.size() is already its index.
        lineOfToken.push_back(lines.size());
      }
    }
    line.tokenEnd = tokens.size();
    start = line.end;
    lines.push_back(line);
  }
}

std::string NotANumberText(std::string_view token) {
  return platform::Utf8ToGbk("“") + std::string(token) + platform::Utf8ToGbk("”不是数值");
}

}  // namespace text_lines
