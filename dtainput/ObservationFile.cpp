#include "dtainput/ObservationFile.h"

#include <sys/stat.h>

#include <cstddef>

#include "CObservationFileLexer.hpp"
#include "CObservationFileParser.hpp"
#include "core/SimTime.h"
#include "dtainput/ObservationBlockSink.h"
#include "netfiles/NumberText.h"
#include "platform/AtomicSave.h"
#include "platform/CLocale.h"
#include "platform/Path.h"

namespace {

CObservationIndex::FileIdentity IdentityOf(const std::string& path) {
  CObservationIndex::FileIdentity id;
  struct stat st {};
  if (::stat(platform::ToLocalPath(path).c_str(), &st) != 0) return id;
  id.device = static_cast<unsigned long long>(st.st_dev);
  id.inode = static_cast<unsigned long long>(st.st_ino);
  id.size = static_cast<long long>(st.st_size);
  id.modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return id;
}

// Stores the kept blocks into the map and notes in the index where the clean blocks begin. A read
// that starts at the frontier extends the index; one that starts at a known block only reads it.
class CObservationReader final : public CObservationBlockSink {
 public:
  CObservationReader(ObservationValue conversion, CObservationMap& map, CObservationIndex& index,
                     const CInputPosition& from, bool extendsIndex, std::size_t elements)
      : conversion_(conversion), map_(map), index_(index), from_(from), blockStart_(from),
        extendsIndex_(extendsIndex), elements_(elements) {}

  void SetInput(const CStreamInputBuffer& input) { input_ = &input; }

  void BeginBlock(long key, bool keep) override {
    key_ = key;
    values_ = nullptr;
    if (!keep) return;
    index_.surplusLines.erase(key);
    keyInterval_ = CTimeInterval(midnight_.value + key, midnight_.value + key);
    // A block that is read replaces its entry's values; the entry itself waits for a value.
    const auto it = map_.find(keyInterval_);
    if (it != map_.end()) {
      it->second.clear();
      values_ = &it->second;
    }
  }

  void AddValue(std::string_view text, int line) override {
    if (values_ == nullptr) {
      // Blocks of one file are mostly of one length: room for as many values as the last one.
      values_ = &map_[keyInterval_];
      values_->reserve(lastBlockValues_);
    }
    values_->push_back(conversion_ == ObservationValue::WholeCount
                           ? static_cast<double>(NumberTextToLong(text))
                           : NumberTextToDouble(text));
    if (values_->size() == elements_ + 1) index_.surplusLines[key_] = line;
  }

  void EndBlock(int line, int column) override {
    if (values_ != nullptr) lastBlockValues_ = values_->size();
    if (!extendsIndex_) return;
    index_.blocks.emplace(key_, blockStart_);
    blockStart_ = {from_.offset + input_->Offset(), line, column};
    index_.frontier = blockStart_;
  }

 private:
  ObservationValue conversion_;
  CObservationMap& map_;
  CObservationIndex& index_;
  const CInputPosition from_;
  CInputPosition blockStart_;  // where the block being read began (after the previous one)
  const bool extendsIndex_;
  const std::size_t elements_;
  const CStreamInputBuffer* input_ = nullptr;
  const CSimTime midnight_;  // keys lie on the day of reading
  long key_ = 0;
  CTimeInterval keyInterval_;
  std::vector<double>* values_ = nullptr;
  std::size_t lastBlockValues_ = 0;
};

}  // namespace

void CObservationIndex::Clear() { *this = CObservationIndex(); }

CReadResult ReadObservationFile(const std::string& path, ObservationValue conversion, long windowKey,
                                bool readAll, CObservationMap& map, CObservationIndex& index, std::size_t elements) {
  const CObservationIndex::FileIdentity identity = IdentityOf(path);
  if (!(identity == index.identity)) {
    index.Clear();
    index.identity = identity;
  }

  // Where to start: a full read from the beginning; a window read at its block when the index
  // knows it, nowhere when the index knows the whole file and not the key, else at the frontier
  // (the blocks before it were parsed cleanly and are not the window's).
  CInputPosition from;
  bool extendsIndex = true;
  if (readAll) {
    index.Clear();
    index.identity = identity;
  } else if (const auto block = index.blocks.find(windowKey); block != index.blocks.end()) {
    from = block->second;
    extendsIndex = false;
  } else if (index.complete) {
    CReadResult nothing;
    nothing.opened = true;
    return nothing;
  } else {
    from = index.frontier;
  }

  CObservationReader reader(conversion, map, index, from, extendsIndex, elements);
  CReadResult result = ReadInputFile<CObservationFileLexer, CObservationFileParser>(
      path,
      [&](CObservationFileParser& p, const CStreamInputBuffer& input) {
        reader.SetInput(input);
        p.SetTarget(&reader);
        p.ParseObservationFile(windowKey, readAll);
      },
      from);
  // A read that went on to the end without a problem has seen every block.
  const bool stoppedAtWindow = !readAll && index.blocks.count(windowKey) > 0;
  if (extendsIndex && result.IsWhole() && !stoppedAtWindow) index.complete = true;
  if (!result.opened) index.Clear();
  return result;
}

CReadResult ReadObservationBlocks(const std::string& path, CObservationBlockSink& sink) {
  return ReadInputFile<CObservationFileLexer, CObservationFileParser>(path, [&](CObservationFileParser& p) {
    p.SetTarget(&sink);
    p.ParseObservationFile(0, true);
  });
}

CWriteResult WriteObservationFile(const std::string& path, ObservationValue conversion, const CObservationMap& map) {
  if (map.empty()) return {};
  platform::AtomicSave save;
  platform::TextFileWriter& file = save.Open(path);
  std::string text;
  for (const auto& [interval, values] : map) {
    text.clear();
    platform::AppendFormatC(text, "%d\n{\n", interval.GetStart().GetSecondsOfDay());
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (conversion == ObservationValue::WholeCount) {
        platform::AppendFormatC(text, "\t%d\t1\t%d\n", static_cast<int>(i), TruncatedForFile(values[i]));
      } else {
        platform::AppendFormatC(text, "\t%d\t1\t%.2f\n", static_cast<int>(i), values[i]);
      }
    }
    text += "}\n";
    file.Write(text);
  }
  return CommitSave(save);
}

CWriteResult WriteMatlabRows(const std::string& path, const CObservationMap& map) {
  if (map.empty()) return {};
  platform::AtomicSave save;
  platform::TextFileWriter& file = save.Open(path);
  std::string line;
  for (const auto& entry : map) {
    line.clear();
    for (double v : entry.second) platform::AppendFormatC(line, "%g\t", v);
    line += '\n';
    file.Write(line);
  }
  return CommitSave(save);
}

std::string GbkSiblingPath(const std::string& path, const std::string& name) {
  std::size_t separator = std::string::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (c >= 0x81 && c <= 0xFE && i + 1 < path.size()) {
      ++i;  // a double-byte character: its second byte may look like '\'
    } else if (platform::IsPathSeparator(static_cast<char>(c))) {
      separator = i;
    }
  }
  if (separator == std::string::npos) return std::string();
  return platform::JoinPath(path.substr(0, separator + 1), name);
}
