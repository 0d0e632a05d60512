#include "netfiles/NetworkFileReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <system_error>
#include <vector>

#include "CNetworkFileLexer.hpp"
#include "CNetworkFileParser.hpp"
#include "netfiles/NetworkFileBuilder.h"
#include "netfiles/FastLexerInput.h"
#include "netfiles/ReaderDriver.h"
#include "netfiles/SignalFile.h"
#include "network/TrafficNetwork.h"
#include "platform/Path.h"
#include "platform/TextCodec.h"

namespace {

// The worse of two read outcomes.
ReadStatus Worse(ReadStatus a, ReadStatus b) { return static_cast<int>(a) >= static_cast<int>(b) ? a : b; }

}  // namespace

CNetworkReadResult ReadNetworkFile(CTrafficNetwork& network, const std::string& path) {
  // Read aside and swapped in only when the file could be opened.
  auto fresh = std::make_unique<CTrafficNetwork>();
  bool metRecords = false;
  // Outlives the parse: what it set aside gets its ids once the records end, however they end.
  CNetworkFileBuilder builder(*fresh, path);
  CNetworkReadResult result;
  static_cast<CReadResult&>(result) =
      RunGrammarReader(path, [&](std::istream& input, std::vector<CReadProblem>& problems) {
        CStreamInputBuffer buffer(input);
        CFastLexer<CNetworkFileLexer> lexer(buffer);
        lexer.setFilename(path);
        CNetworkFileParser parser(lexer);
        parser.setFilename(path);
        parser.SetProblemSink(&problems);
        builder.SetProblemSink(&problems);
        // Once the file has shown a record it is a network file, and what it holds replaces the
        // network whatever the read meets: the old elements go then, so that the new ones take
        // their memory rather than a second network's worth.
        builder.SetFirstRecordHook([&] {
          metRecords = true;
          network.ResetNetwork();
        });
        std::error_code noSize;
        const std::uintmax_t bytes = std::filesystem::file_size(platform::ToLocalPath(path), noSize);
        builder.SetFileSize(noSize ? 0 : bytes);
        parser.SetTarget(&builder);
        parser.ParseNetworkFile();  // a lexical error ends it with an exception
      });
  builder.SetProblemSink(nullptr);
  // A file that cannot be opened, or one that broke off before its first record (no network file,
  // most likely), leaves the open network exactly as it was.
  if (!result.opened || (!metRecords && result.status != ReadStatus::Whole)) return result;

  builder.GiveIds(result.notes);
  fresh->CompleteLoadedNetwork();
  fresh->ComputeNetworkExtents();

  const std::string signalPath = platform::PathBeside(path, "signal.txt");
  CReadResult signals = ReadSignalFile(*fresh, signalPath, &builder.WrittenIds());
  if (!signals.opened) {
    // Every save writes it: without it the network has silently lost its signal timing.
    signals.problems = {{signalPath, 0, 0, "cannot open the signal timing file; the network has no signal controllers",
                         platform::Utf8ToGbk("信号配时文件无法打开, 路网中没有信号控制器")}};
    signals.status = ReadStatus::Recovered;
  }
  result.status = Worse(result.status, signals.status);
  std::move(signals.problems.begin(), signals.problems.end(), std::back_inserter(result.problems));

  fresh->ProcessSignalPlans();
  fresh->RebuildIdPools();
  network.SwapContents(*fresh);
  result.replaced = true;
  return result;
}
