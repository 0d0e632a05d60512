#pragma once

#include <string>

#include "netfiles/ReadResult.h"
#include "netfiles/WriteResult.h"

class CTrafficNetwork;
class CSignalController;
class CWrittenIds;

namespace platform {
class TextFileWriter;
}

// signal.txt: the signal controllers of a network with their timing plans, phases and movements,
// naming nodes, links and segments by id. It lies beside the network file; the SPSA signal
// optimisation also writes it into the run's temporary folder after each iteration.

// Writes the file through a temporary file renamed into place; on failure the previous file stays
// and the result says why. Reads the network only (safe on the worker thread while nothing edits it).
CWriteResult WriteSignalFile(const CTrafficNetwork& network, const std::string& path);
// Every byte the writers put in the file for the network as it is now (CR LF line ends).
std::string SignalFileBytes(const CTrafficNetwork& network);

// Replaces every signal controller of the network by those of the file. Grammar and lexical errors
// are written to stderr and kept in the result; a record whose node or segment does not exist, or
// whose id another controller of the file already took, is skipped and reported, and a movement
// naming a link or segment that does not exist is dropped and reported. A missing file leaves the
// network without controllers (result.opened is false). Each controller's node learns its
// controller's id; the ids read are marked in the network's id pool. With `written` (the network
// file's ids as it wrote them, read just before), the nodes, links and segments are named by those.
CReadResult ReadSignalFile(CTrafficNetwork& network, const std::string& path, const CWrittenIds* written = nullptr);

class CSignalFileWriter {
 public:
  // The comment header: seven lines and an empty one. Replaces `out`.
  static void WriteSignalTemplate(std::string& out);
  // One controller's record. Replaces `out`; changes nothing in the controller.
  static void WriteSignalRecord(const CSignalController& controller, std::string& out);
  // The header and every controller of the network in list order, each as one write.
  static void WriteSignalText(const CTrafficNetwork& network, platform::TextFileWriter& file);
};
