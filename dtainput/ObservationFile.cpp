#include "dtainput/ObservationFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "CObservationFileLexer.hpp"
#include "CObservationFileParser.hpp"
#include "core/SimTime.h"
#include "dtainput/ObservationBlockSink.h"
#include "netfiles/NumberText.h"
#include "netfiles/ReadProblemLog.h"
#include "platform/CLocale.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"
#include "platform/TextFile.h"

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
//
// Of two blocks of one key a run's window read takes the first and never sees the second; a full
// read keeps the first as well, so that what the document shows and edits is what the runs read,
// and notes the others where they stand.
class CObservationReader final : public CObservationBlockSink {
 public:
  // A block of a key read before, and where it and the first block of its key stand.
  struct Repeat {
    long key = 0;
    int line = 0;
    int firstLine = 0;
  };

  CObservationReader(ObservationValue conversion, CObservationMap& map, CObservationIndex& index,
                     const CInputPosition& from, bool extendsIndex, std::size_t elements)
      : conversion_(conversion), map_(map), index_(index), from_(from), blockStart_(from),
        extendsIndex_(extendsIndex), elements_(elements) {}

  void SetInput(const CStreamInputBuffer& input) { input_ = &input; }
  const std::vector<Repeat>& Repeats() const { return repeats_; }

  void BeginBlock(long key, bool keep, int line) override {
    key_ = key;
    values_ = nullptr;
    skipping_ = false;
    if (!keep) return;
    if (const auto [first, fresh] = firstLines_.emplace(key, line); !fresh) {
      repeats_.push_back({key, line, first->second});
      skipping_ = true;
      return;
    }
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
    if (skipping_) return;
    if (values_ == nullptr) {
      // Blocks of one file are mostly of one length: room for as many values as the last one.
      values_ = &map_[keyInterval_];
      values_->reserve(lastBlockValues_);
    }
    values_->push_back(ObservationValueOf(text, conversion_));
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
  bool skipping_ = false;              // a block of a key read before
  std::map<long, int> firstLines_;     // the keys read, each with the line of its first block
  std::vector<Repeat> repeats_;
};

std::string ClockOfDay(long seconds) {
  const long s = ((seconds % 86400) + 86400) % 86400;
  return platform::FormatC("%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
}

// What a full read tells of the blocks it did not keep because an earlier block has their key:
// once per file, at the first of them, with the first few times and lines.
CReadProblem RepeatedBlocksProblem(const std::string& path, const std::vector<CObservationReader::Repeat>& repeats) {
  constexpr std::size_t kListed = 5;
  std::string list;
  std::string zhList;
  for (std::size_t i = 0; i < repeats.size() && i < kListed; ++i) {
    const CObservationReader::Repeat& r = repeats[i];
    const std::string time = std::to_string(r.key);
    list += (i == 0 ? "" : "; ") + time + " s (" + ClockOfDay(r.key) + ") at line " + std::to_string(r.line) +
            ", the first at line " + std::to_string(r.firstLine);
    zhList += (i == 0 ? "" : "; ") + time + platform::Utf8ToGbk(" 秒 (") + ClockOfDay(r.key) + platform::Utf8ToGbk(") 第 ") +
              std::to_string(r.line) + platform::Utf8ToGbk(" 行, 第一个在第 ") + std::to_string(r.firstLine) +
              platform::Utf8ToGbk(" 行");
  }
  if (repeats.size() > kListed) {
    list += "; ...";
    zhList += "; ...";
  }
  const std::string count = std::to_string(repeats.size());
  return {path, repeats.front().line, 0,
          count + (repeats.size() == 1 ? " block repeats" : " blocks repeat") + " the time of an earlier block (" + list +
              "): a run reads the first block of a time, the later ones are not read",
          CReadProblem::Kind::kContent,
          count + platform::Utf8ToGbk(" 个数据块与前面的数据块时间相同 (") + zhList +
              platform::Utf8ToGbk("): 运行只读取同一时间的第一个数据块, 后面的不读")};
}

}  // namespace

double ObservationValueOf(std::string_view text, ObservationValue conversion) {
  return conversion == ObservationValue::WholeCount ? static_cast<double>(NumberTextToLong(text))
                                                    : NumberTextToDouble(text);
}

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
  if (!reader.Repeats().empty()) {
    LogReadProblem(result.problems, RepeatedBlocksProblem(path, reader.Repeats()));
    if (result.status == ReadStatus::Whole) result.status = ReadStatus::Recovered;
  }
  if (!result.opened) index.Clear();
  return result;
}

CReadResult ReadObservationBlocks(const std::string& path, CObservationBlockSink& sink) {
  return ReadInputFile<CObservationFileLexer, CObservationFileParser>(path, [&](CObservationFileParser& p) {
    p.SetTarget(&sink);
    p.ParseObservationFile(0, true);
  });
}

void WriteMatlabRows(const CObservationMap& map, platform::TextFileWriter& file) {
  std::string line;
  for (const auto& entry : map) {
    line.clear();
    for (double v : entry.second) platform::AppendFormatC(line, "%g\t", v);
    line += '\n';
    file.Write(line);
  }
}

std::string SiblingPath(const std::string& path, const std::string& name) {
  if (std::none_of(path.begin(), path.end(), platform::IsPathSeparator)) return std::string();
  return platform::PathBeside(path, name);
}
