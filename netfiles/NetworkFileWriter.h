#pragma once

#include <string>
#include <vector>

#include "netfiles/WriteResult.h"

class CTrafficNetwork;
class CZone;
class CNode;
class CLink;
class CSegment;
class CLaneGroup;
class CLane;
class CSensor;
class CControlDevice;
class CTurnProhibitors;

namespace platform {
class AtomicSave;
class TextFileWriter;
}

// Saves a network in the own network format together with signal.txt, in two steps, so that the
// caller can look at what would be written before anything is.
//
// Before anything is written the network is prepared for saving, and these changes stay in memory
// whatever the outcome: every kind's ids are renumbered 0, 1, 2 ... in list order, the topology
// is rebuilt with isolated nodes removed, the signal plans are processed, and a segment SIR length
// of exactly 0 becomes 150.0 (PrepareNetworkSave). Then signal.txt (in the network file's folder)
// and the network file go into the caller's save, which renames them into place together with
// whatever else it writes (AddNetworkSave; the document's save commits it through the owner of
// the files beside the network, session::CProjectFiles). The files beside the network that the
// user keeps (GradeLengthPCE.dat and the run inputs) are that owner's.

// The first step: the network prepared for saving (renumbered, the topology rebuilt without
// isolated nodes; these changes stay whatever follows) and the bytes of its signal.txt, which name
// the new ids. Nothing is written.
std::string PrepareNetworkSave(CTrafficNetwork& network);
// The second, as part of a save the caller commits: signal.txt beside `path` with `signalBytes` and
// the network file are opened in `save` (the signal plans are processed first: the serving phase
// goes into every lane group, which the network file carries).
void AddNetworkSave(platform::AtomicSave& save, CTrafficNetwork& network, const std::string& path,
                    const std::string& title, const std::string& signalBytes);

// The record and template writers of the own format. Each appends its text to `out` (nothing is
// cleared), with "\n" line ends that the text-mode writer stores as CR LF.
class CNetworkFileWriter {
 public:
  static void WriteZoneTemplate(std::string& out);
  static void WriteNodeTemplate(std::string& out);
  static void WriteLinkTemplate(std::string& out);
  static void WriteLaneConnectionTemplate(std::string& out);
  static void WriteSensorTemplate(std::string& out);
  static void WriteControlDeviceTemplate(std::string& out);
  static void WriteTurnProhibitorTemplate(std::string& out);

  static void WriteZoneRecord(const CZone& zone, std::string& out);
  static void WriteNodeRecord(const CNode& node, std::string& out);
  // With the link's segments, their lane groups and lanes. A segment SIR length of exactly 0 is
  // set to 150.0 in the segment before it is written.
  static void WriteLinkRecord(const CLink& link, std::string& out);
  static void WriteSegmentRecord(CSegment& segment, std::string& out);
  static void WriteLaneGroupRecord(const CLaneGroup& group, std::string& out);
  static void WriteLaneEntry(const CLane& lane, std::string& out);
  // The line of the lane's connections; false (and nothing appended) when it has none.
  static bool WriteLaneConnectionRecord(const CLane& lane, std::string& out);
  static void WriteSensorRecord(const CSensor& sensor, std::string& out);
  static void WriteControlDeviceRecord(const CControlDevice& device, std::string& out);
  static void WriteTurnProhibitorRecord(const CTurnProhibitors& prohibitor, std::string& out);

  // The title line and the seven sections, each record as one write.
  static void WriteNetworkText(CTrafficNetwork& network, const std::string& title, platform::TextFileWriter& file);

  // A title or zone name as it stands between the double quotes of the file: unchanged, except
  // that a double quote is doubled and a line end becomes a blank, so that the string reads back.
  static std::string QuotedText(const std::string& text);
};
