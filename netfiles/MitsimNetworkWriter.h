#pragma once

#include <string>

#include "netfiles/WriteResult.h"

class CTrafficNetwork;
class CNode;
class CLink;
class CSegment;
class CLane;
class CTurnProhibitors;
class CSensor;
class CControlDevice;

namespace platform {
class TextFileWriter;
}

// Writes the network as a MITSIMLab network file at `path` with the given title, for the MITSIMLab
// traffic simulator: eight sections (title, link labels, nodes, links with their segments and
// lanes, lane connections, turn prohibitions, sensors, control devices), CR LF line ends. Values
// are written as the network holds them: km/h, metres, lanes from the right edge. The network is
// not changed: no renumbering, no topology rebuild, no companion files.
//
// The file is written beside the target and moved into place when complete; when that failed the
// result says why, and a file already at `path` is then as it was.
CWriteResult ExportMitsimNetwork(const CTrafficNetwork& network, const std::string& path, const std::string& title);

// The record and template writers of the MITSIMLab format. Each replaces the content of `out`
// with its text, "\n" line ends that the text-mode writer stores as CR LF. A missing reference (a
// link without a node, a sensor without a segment) is written as the id -1. Texts are written byte
// for byte between double quotes, unescaped, as MITSIMLab reads them.
class CMitsimNetworkWriter {
 public:
  // "\t{id\ttype\t\"name\"}\n". Nodes have no coordinates in this format.
  static void WriteNodeRecord(const CNode& node, std::string& out);
  // The link line (the fifth number, the label, is always 0), its segments upstream to
  // downstream, "\t}\n".
  static void WriteLinkRecord(const CLink& link, std::string& out);
  // The segment line (speeds cut to whole km/h), the left edge's start, bulge and end, one line
  // per lane, "\t\t}\n". There is no value for the speed-density index the comment names.
  static void WriteSegmentRecord(const CSegment& segment, std::string& out);
  // "{id\trule}", the body of a lane line.
  static void WriteLaneEntry(const CLane& lane, std::string& out);
  // One line "\t{lane\tdownstream lane}\n" per connection; false and an empty text when the lane
  // has no downstream lane.
  static bool WriteLaneConnectionRecord(const CLane& lane, std::string& out);
  // "\t{from link\tto link}\n", the same record as in the own network file.
  static void WriteTurnProhibitorRecord(const CTurnProhibitors& prohibitor, std::string& out);
  // Three lines; the zone length as a whole number, the lane id only when the sensor has a lane
  // with an id of 0 or more.
  static void WriteSensorRecord(const CSensor& sensor, std::string& out);
  // Three lines; the state in hexadecimal ("0x3"), the lane id only when the device has a lane.
  static void WriteControlDeviceRecord(const CControlDevice& device, std::string& out);

  // The comment blocks that document the records for whoever reads the file; readers skip them.
  static void WriteNodeTemplate(std::string& out);
  static void WriteLinkTemplate(std::string& out);
  static void WriteTurnProhibitorTemplate(std::string& out);
  static void WriteSensorTemplate(std::string& out);
  static void WriteControlDeviceTemplate(std::string& out);

  // The eight sections, each record as one write.
  static void WriteMitsimText(const CTrafficNetwork& network, const std::string& title, platform::TextFileWriter& file);
};
