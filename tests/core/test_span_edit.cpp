// A file edited in place: the original's bytes with spans replaced, as a string, into a sink and
// into a file, byte for byte alike.

#include "core/SpanEdit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TextFile.h"
#include "tests/support/TempFiles.h"

namespace {

struct Span {
  std::size_t begin;
  std::size_t end;
  const char* text;
};

TEST(SpanEdit, ReplacesEachSpanAndKeepsEveryOtherByte) {
  struct Case {
    const char* name;
    std::string original;
    std::vector<Span> spans;  // in the order they are made
    std::string expected;
  };
  const Case cases[] = {
      {"nothing replaced", "a\r\nb", {}, "a\r\nb"},
      {"at the start", "12 34", {{0, 2, "7"}}, "7 34"},
      {"at the end", "12 34", {{3, 5, "567"}}, "12 567"},
      {"the whole text", "12 34", {{0, 5, ""}}, ""},
      {"adjacent spans", "abcdef", {{1, 3, "X"}, {3, 4, "Y"}, {4, 6, ""}}, "aXY"},
      {"made out of the order of the text", "abcdef", {{4, 5, "E"}, {0, 1, "A"}, {2, 3, "C"}}, "AbCdEf"},
      {"an insertion at the start, the middle and the end", "ab", {{0, 0, "<"}, {1, 1, "|"}, {2, 2, ">"}},
       "<a|b>"},
      {"insertions at one place keep their order", "ab", {{1, 1, "1"}, {1, 1, "2"}, {1, 1, "3"}}, "a123b"},
      {"an insertion before a replacement at its begin", "abc", {{1, 1, "+"}, {1, 2, "B"}}, "a+Bc"},
      {"a replacement before an insertion at its end", "abc", {{1, 2, "B"}, {2, 2, "+"}}, "aB+c"},
      {"an empty original", "", {{0, 0, "new"}}, "new"},
      {"an empty original, nothing inserted", "", {}, ""},
      {"bytes of any value", std::string("\0\xC2\xB7\r", 4), {{1, 3, "\xCD\xF8"}}, std::string("\0\xCD\xF8\r", 4)},
  };
  test_files::TempFolder dir("span-edit");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSpanEdit edit(c.original);
    for (const Span& s : c.spans) edit.Replace(s.begin, s.end, s.text);
    EXPECT_EQ(edit.Text(), c.expected);
    EXPECT_EQ(edit.GetEditedSize(), c.expected.size());
    EXPECT_EQ(edit.IsEmpty(), c.spans.empty());
    // Piece by piece, no piece empty.
    std::string pieces;
    edit.WriteTo([&pieces](std::string_view piece) {
      EXPECT_FALSE(piece.empty());
      pieces.append(piece);
    });
    EXPECT_EQ(pieces, c.expected);
    // Into a file, byte for byte: no line end is translated.
    const std::string path = dir.Path("edited.dat");
    platform::TextFileWriter file(path);
    edit.WriteTo(file);
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(test_files::ReadBytes(path), c.expected);
    // An edit that owns its text gives the same.
    CSpanEdit owning = CSpanEdit::Owning(c.original);
    for (const Span& s : c.spans) owning.Replace(s.begin, s.end, s.text);
    EXPECT_EQ(owning.Text(), c.expected);
    // Made in the order of the text, and joined where close together, the same.
    bool inOrder = true;
    for (std::size_t k = 1; k < c.spans.size(); ++k) inOrder = inOrder && c.spans[k].begin >= c.spans[k - 1].end;
    if (!inOrder) continue;
    for (const std::size_t gap : {std::size_t(0), std::size_t(1), std::size_t(64)}) {
      CSpanEdit joined(c.original);
      for (const Span& s : c.spans) joined.ReplaceJoined(s.begin, s.end, s.text, gap);
      EXPECT_EQ(joined.Text(), c.expected) << "joined across " << gap;
      EXPECT_EQ(joined.GetEditedSize(), c.expected.size()) << "joined across " << gap;
    }
    // Written part by part as the replacements are made, then the rest: the same.
    CSpanEdit parts(c.original);
    std::string written;
    const auto append = [&written](std::string_view piece) { written.append(piece); };
    for (const Span& s : c.spans) {
      parts.Replace(s.begin, s.end, s.text);
      parts.FlushTo(s.end, append);
      EXPECT_TRUE(parts.GetReplacementCount() == 0 || s.begin == s.end);  // an insertion at the end stays
    }
    EXPECT_EQ(written.size() + parts.GetEditedSize(), c.expected.size());
    written += parts.Text();
    EXPECT_EQ(written, c.expected) << "part by part";
  }
}

// Replacements close together made in the order of the text become one; those further apart, or
// after a replacement made out of the order, stay apart.
TEST(SpanEdit, JoinsReplacementsCloseTogether) {
  const std::string original = "\t0\t1\t5\r\n\t1\t1\t6\r\n\t2\t1\t7\r\n";
  CSpanEdit edit(original);
  edit.ReplaceJoined(9, 10, "0", 7);   // the second line's number
  edit.ReplaceJoined(17, 18, "1", 7);  // the third's, 7 bytes further
  EXPECT_EQ(edit.GetReplacementCount(), 1u);
  edit.ReplaceJoined(24, 24, "\t3\t1\t8\r\n", 5);  // 6 bytes further
  EXPECT_EQ(edit.GetReplacementCount(), 2u);
  edit.Replace(0, 0, "#\r\n");  // out of the order: on its own, first
  edit.ReplaceJoined(24, 24, "\t4\t1\t9\r\n", 64);  // not after the one made just before
  EXPECT_EQ(edit.GetReplacementCount(), 4u);
  EXPECT_EQ(edit.Text(), "#\r\n\t0\t1\t5\r\n\t0\t1\t6\r\n\t1\t1\t7\r\n\t3\t1\t8\r\n\t4\t1\t9\r\n");
}

// An edit that owns its text keeps it through moves and copies (a short text lives inside the
// string object, which a view into the moved-from object would lose).
TEST(SpanEdit, AnOwnedTextMovesWithTheEdit) {
  std::vector<CSpanEdit> edits;
  for (int i = 0; i < 20; ++i) {
    CSpanEdit edit = CSpanEdit::Owning("ab" + std::to_string(i));
    edit.Insert(1, "-");
    edits.push_back(std::move(edit));  // the vector moves the ones before as it grows
  }
  const CSpanEdit copy = edits[7];
  edits.clear();
  EXPECT_EQ(copy.Text(), "a-b7");
  EXPECT_EQ(copy.Original(), "ab7");
}

}  // namespace
