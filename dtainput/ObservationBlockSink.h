#pragma once

#include <string_view>

// What the observation-file parser hands on as it reads: the blocks, each a key (seconds since
// midnight) and the value texts of its triples. The parser decides which blocks are kept (Begin's
// `keep`) and when reading stops; the sink stores and notes where the blocks end.
class CObservationBlockSink {
 public:
  virtual ~CObservationBlockSink() = default;

  // `line`: where the key stands.
  virtual void BeginBlock(long key, bool keep, int line) = 0;
  // The third number of a triple of a kept block, and the line it stands on.
  virtual void AddValue(std::string_view text, int line) = 0;
  // The block's "}" was read; the next character stands at `line`, `column`.
  virtual void EndBlock(int line, int column) = 0;
};
