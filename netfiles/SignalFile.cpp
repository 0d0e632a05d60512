/*
 * Writes a network's signal controllers as text and reads them back. Both writing paths, straight
 * to a file or into a byte string for a larger save, use the same template and record writers, so
 * their content agrees. Reading drops the present controllers, then runs the generated parser,
 * which hands what it finds to a builder working on the network.
 */
#include "netfiles/SignalFile.h"

#include <utility>
#include <vector>

#include "CSignalFileLexer.hpp"
#include "CSignalFileParser.hpp"
#include "netfiles/FastLexerInput.h"
#include "netfiles/ReaderDriver.h"
#include "netfiles/SignalFileBuilder.h"
#include "network/TrafficNetwork.h"
#include "platform/AtomicSave.h"
#include "platform/CLocale.h"
#include "platform/TextFile.h"

using platform::AppendFormatC;

namespace {

// One body for link and segment movements: it needs only `first` and `second` references that
// RefId accepts.
template <class Movement>
void AppendMovements(const std::vector<Movement>& movements, std::string& out) {
  for (std::size_t i = 0; i < movements.size(); ++i) {
    if (i > 0) out += '\t';
    AppendFormatC(out, "{%d\t%d}", RefId(movements[i].first), RefId(movements[i].second));
  }
}

}  // namespace

void CSignalFileWriter::WriteSignalTemplate(std::string& out) {
  // Assigns, unlike the network file's templates, so it has to come before anything else put into
  // `out`.
  out =
      "# signalID\ttypeCode\tnodeID/segmentID\n"
      "# {\n"
      "# \ttimeInterval  // seconds from midnight\n"
      "# \t{\n"
      "# \t\tphaseID\toffset\tgreenTime\tamberTime\tminGreenTime\tmaxGreenTime\textensionTime\t"
      "{ {upstreamLinkID downstreamLinkID} ... }\n"
      "# \t}\n"
      "# }\n\n";
}

void CSignalFileWriter::WriteSignalRecord(const CSignalController& controller, std::string& out) {
  out.clear();
  // A controller of another type (only a file can give one) controls nothing: -1.
  const int element = controller.node ? controller.node->id : RefId(controller.segment);
  AppendFormatC(out, "%d\t%d\t%d\t\n{\n", controller.id, controller.typeCode, element);
  // Each plan is headed by its start in seconds from midnight, so one starting at 7:00 is written
  // under 25200.
  for (const auto& [start, phases] : controller.plans) {
    AppendFormatC(out, "\t%d\t\n\t{\n", start);
    for (const auto& [number, phase] : phases) {
      // A phase that never shows green or amber is not part of the timing.
      if (phase.offset <= 0 && phase.greenTime <= 0 && phase.amberTime <= 0) continue;
      AppendFormatC(out, "\t\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t{ ", phase.phaseID, phase.offset, phase.greenTime,
                    phase.amberTime, phase.minGreenTime, phase.maxGreenTime, phase.extensionTime);
      // The controller's own element decides which movements are written; with neither node nor
      // segment the braces stay empty.
      if (controller.node) {
        AppendMovements(phase.linkMovements, out);
      } else if (controller.segment) {
        AppendMovements(phase.segmentMovements, out);
      }
      out += " }\n";
    }
    out += "\t}\n";
  }
  out += "}\n\n";
}

void CSignalFileWriter::WriteSignalText(const CTrafficNetwork& network, platform::TextFileWriter& file) {
  std::string text;
  WriteSignalTemplate(text);
  file.Write(text);
  for (const CSignalController& controller : network.SignalControllers()) {
    WriteSignalRecord(controller, text);
    file.Write(text);
  }
}

std::string SignalFileBytes(const CTrafficNetwork& network) {
  std::string text;
  // A buffer of its own, because WriteSignalRecord clears its target and would wipe the text
  // gathered so far.
  std::string record;
  CSignalFileWriter::WriteSignalTemplate(text);
  for (const CSignalController& controller : network.SignalControllers()) {
    CSignalFileWriter::WriteSignalRecord(controller, record);
    text += record;
  }
  return platform::TextModeBytes(text);
}

// Uses the ids as they stand, without renumbering; the file takes its place only with the commit.
CWriteResult WriteSignalFile(const CTrafficNetwork& network, const std::string& path) {
  platform::AtomicSave save;
  CSignalFileWriter::WriteSignalText(network, save.Open(path));
  return CommitSave(save);
}

// The old controllers go before the file is opened, so a file that cannot be opened leaves the
// network with none.
CReadResult ReadSignalFile(CTrafficNetwork& network, const std::string& path, const CWrittenIds* written) {
  // The controllers read replace the present ones. Each is taken out on its own: its device and
  // its node's controller id stay, as the records read next may refer to them again.
  network.DropSignalControllers();

  CReadResult result = RunGrammarReader(path, [&](std::istream& input, std::vector<CReadProblem>& problems) {
    CStreamInputBuffer buffer(input);
    CFastLexer<CSignalFileLexer> lexer(buffer);
    lexer.setFilename(path);
    CSignalFileParser parser(lexer);
    parser.setFilename(path);
    parser.SetProblemSink(&problems);
    // Builder and parser share one problem list, and an entry from either makes the read Recovered
    // instead of Whole.
    CSignalFileBuilder builder(network, path, problems, written);
    parser.SetTarget(&builder);
    parser.ParseSignalFile();
  });
  return result;
}
