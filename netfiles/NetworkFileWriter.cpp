/*
 * Turns a traffic network into the text of the network's own format and puts it, with signal.txt,
 * into a save that the caller commits. PrepareNetworkSave has to run first: it settles the ids by
 * which both files refer to elements. AddNetworkSave then processes the signal plans and lets
 * WriteNetworkText emit the title and the sections, each made of a head line with counts, a
 * commented template, records and a closing line. Segments, lane groups and lanes are nested
 * inside their link's record, while lane connections have a section of their own. One text buffer
 * is reused from record to record.
 */
#include "netfiles/NetworkFileWriter.h"

#include "netfiles/NumberText.h"
#include "netfiles/SignalFile.h"
#include "network/TrafficNetwork.h"
#include "platform/AtomicSave.h"
#include "platform/CLocale.h"
#include "platform/Path.h"
#include "platform/TextFile.h"

using platform::AppendFormatC;
using platform::FormatC;

// ---------------------------------------------------------------------------------------------
// Templates

void CNetworkFileWriter::WriteZoneTemplate(std::string& out) {
  // Appended rather than assigned: when WriteNetworkText calls this, `out` already holds the
  // section's head line and opening brace.
  out += " # { ZoneID\tName\t{{X_Coord Y_Coord} ... {X_Coord Y_Coord}} }\n\n";
}

void CNetworkFileWriter::WriteNodeTemplate(std::string& out) {
  out += " # {NodeID\tType\tName\tZoneID\tX_Coord\tY_Coord\tControlType}\n\n";
}

void CNetworkFileWriter::WriteLinkTemplate(std::string& out) {
  // The braces nest as WriteLinkRecord and the writers below it nest theirs, and the columns stand
  // in the order of their arguments. A column added to a record has to be added here too, or the
  // legend no longer describes the data.
  out +=
      " # Link: // listed in arbitrary order\n"
      " # {LinkID\tLinkType\tUpNodeID\tDnNodeID\tLinkLabel\tupSortNum\tdownSortNum\tdrawIndicator\n"
      " #\n"
      " # Segment: // listed upstrm to dnstrm within link\n"
      " #\t{SegmentID\tSeg_type\tPavement_type\tDesign_speed\tSpeed_limit\tTruck_speed_limit\tFree_speed\t"
      "Alpha\tBeta\tK0\tKj\tVmin\tGrad\tWidth\tCurvature\tbHasToll\tSIRLength\n"
      " #\t\t{LStartingPntX\tLStartingPntY\tLMidPntX\tLMidPntY\tLEndPntX\tLEndPntY\n"
      " #\t\t RStartingPntX\tRStartingPntY\tRMidPntX\tRMidPntY\tREndPntX\tREndPntY}\n"
      " #\n"
      " # Lane Group:\n"
      " #\t\t{LaneGroupID\tSaturationFlowRate\tPhaseID\tMinGreen\tMaxGreen\tUnitExtension\n"
      " # Lane: // listed from left to right\n"
      " #\t\t\t{LaneID\tRules}\n"
      " #\t\t}\n"
      " #\t}\n"
      " # }\n\n";
}

void CNetworkFileWriter::WriteLaneConnectionTemplate(std::string& out) { out += " # {UpLane\tDnLane}\n\n"; }

void CNetworkFileWriter::WriteSensorTemplate(std::string& out) {
  // Two shapes are described, but WriteSensorRecord uses the first one for every sensor: its
  // second line has a lane column in all cases.
  out +=
      " # {TypeCode\tTaskCode\tZoneLength\tSegmentID\tPosInSegment\n"
      " #\t{SensorID\tWorkProbability\tLaneID} // lane specific\n"
      " #\tor\n"
      " #\t{SensorID\tWorkProbability} // link specific\n"
      " # }\n\n";
}

void CNetworkFileWriter::WriteControlDeviceTemplate(std::string& out) {
  out +=
      " # {TypeCode\tVisibility_Distance\tSegmentID\tPosInSegment\n"
      " #\t{deviceID\tInitialState\tLaneID} // LUS and Ramp Meters are lane specific\n"
      " #\tor\n"
      " #\t{deviceID\tInitialState} // PS, VSLS and VMS are link specific\n"
      " # }\n\n";
}

void CNetworkFileWriter::WriteTurnProhibitorTemplate(std::string& out) { out += " # {UpLink\tDnLink}\n\n"; }

// ---------------------------------------------------------------------------------------------
// Records

std::string CNetworkFileWriter::QuotedText(const std::string& text) {
  // Works byte by byte: `Main "A"` becomes `Main ""A""`, and a CR LF pair becomes two blanks, one
  // for each byte.
  std::string quoted;
  quoted.reserve(text.size());
  for (char c : text) {
    if (c == '"') {
      quoted += "\"\"";  // the lexer reads two quotes in a row as one
    } else if (c == '\r' || c == '\n') {
      quoted += ' ';  // a string cannot span lines
    } else {
      quoted += c;
    }
  }
  return quoted;
}

// Zone 3 named A with two corners gives `{ 3 "A" {{10 20} {30 40}} }`, with tabs between the
// fields; a zone without a boundary keeps an empty `{}` so that the field is still there.
void CNetworkFileWriter::WriteZoneRecord(const CZone& zone, std::string& out) {
  AppendFormatC(out, "\t{ %d\t\"", zone.id);
  out += QuotedText(zone.name);
  out += "\"\t{";
  for (std::size_t i = 0; i < zone.boundary.size(); ++i) {
    if (i > 0) out += '\t';
    AppendFormatC(out, "{%d\t%d}", zone.boundary[i].x, zone.boundary[i].y);
  }
  out += "} }\n";
}

void CNetworkFileWriter::WriteNodeRecord(const CNode& node, std::string& out) {
  AppendFormatC(out, "\t{%d\t%d\t\"", node.id, static_cast<int>(node.nodeType));
  out += CNetworkElement::EncodeNameCodes(node.name);
  // Node positions lose their fraction in the file: 12.9 is saved as 12 and -12.9 as -12. The node
  // in memory keeps its exact place.
  AppendFormatC(out, "\"\t%d\t%d\t%d\t%d}\n", RefId(node.zone), TruncatedForFile(node.x), TruncatedForFile(node.y),
                static_cast<int>(node.controlType));
}

// The brace opened on the first line stays open while the segments are written and is closed after
// the last one. The link is const, but its segments are reached through references and can still
// be changed by WriteSegmentRecord.
void CNetworkFileWriter::WriteLinkRecord(const CLink& link, std::string& out) {
  AppendFormatC(out, "\t{%d\t%d\t%d\t%d\t\"", link.id, link.linkType, RefId(link.upstreamNode),
                RefId(link.downstreamNode));
  out += CNetworkElement::EncodeNameCodes(link.name);
  AppendFormatC(out, "\"\t%d\t%d\t%d\n", static_cast<int>(link.upstreamOrder), static_cast<int>(link.downstreamOrder),
                static_cast<int>(link.direction));
  // The list's order is the file's order, which the template promises to be from upstream to
  // downstream; empty references are passed over.
  for (const CSegmentRef& segment : link.segments) {
    if (segment) WriteSegmentRecord(*segment, out);
  }
  out += "\t}\n";
}

void CNetworkFileWriter::WriteSegmentRecord(CSegment& segment, std::string& out) {
  // Bound by reference: with a copy, the default set below would reach the file but not the
  // segment.
  CSegmentTrafficAttr& a = segment.trafficAttr;
  // A segment that never got a storage length is saved (and kept) with the default.
  if (a.sirLength == 0.0) a.sirLength = 150.0;
  // The fixed decimals round what is stored, so a width of 3.456 is saved as 3.46, while the cast
  // of the grade drops any fraction. The segment's brace opened here is closed only after its lane
  // groups.
  AppendFormatC(out, "\t\t{%d\t%d\t%d\t%.2f\t%.2f\t%.2f\t%.2f\t%.4f\t%.4f\t%.4f\t%.4f\t%.2f\t%d\t%.2f\t%d\t%d\t%.1f\n",
                segment.id, a.type, a.surface, FiniteForFile(a.designSpeed), FiniteForFile(a.speedLimit),
                FiniteForFile(a.truckSpeedLimit), FiniteForFile(a.freeFlowSpeed), FiniteForFile(a.alpha),
                FiniteForFile(a.beta), FiniteForFile(a.breakpointDensity), FiniteForFile(a.jamDensity),
                FiniteForFile(a.minSpeed), static_cast<int>(segment.grade), FiniteForFile(segment.width),
                segment.curved ? 1 : 0, segment.hasToll, FiniteForFile(a.sirLength));
  // The left and right edges share one pair of braces: this line opens it with the left edge's
  // three points, and the next call closes it after the right edge's.
  AppendFormatC(out, "\t\t\t{%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\n", FiniteForFile(segment.leftStart.x),
                FiniteForFile(segment.leftStart.y), FiniteForFile(segment.leftMiddle.x),
                FiniteForFile(segment.leftMiddle.y), FiniteForFile(segment.leftEnd.x),
                FiniteForFile(segment.leftEnd.y));
  AppendFormatC(out, "\t\t\t %.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f}\n", FiniteForFile(segment.rightStart.x),
                FiniteForFile(segment.rightStart.y), FiniteForFile(segment.rightMiddle.x),
                FiniteForFile(segment.rightMiddle.y), FiniteForFile(segment.rightEnd.x),
                FiniteForFile(segment.rightEnd.y));
  for (const CLaneGroupRef& group : segment.laneGroups) {
    if (group) WriteLaneGroupRecord(*group, out);
  }
  out += "\t\t}\n";
}

void CNetworkFileWriter::WriteLaneGroupRecord(const CLaneGroup& group, std::string& out) {
  // The phase written is the one the group holds at this moment, which is why AddNetworkSave
  // processes the signal plans before any text is made.
  AppendFormatC(out, "\t\t\t{%d\t%.5f\t%d\t%.2f\t%.2f\t%.2f\n", group.id, FiniteForFile(group.saturationFlow),
                group.signalPhase, FiniteForFile(group.minGreen), FiniteForFile(group.maxGreen),
                FiniteForFile(group.unitExtension));
  out += "\t\t\t\t";
  // Tracks whether a lane has been written, which the loop position could not tell because empty
  // references are skipped: for an empty one followed by lanes 5 and 6, no tab precedes lane 5 and
  // one separates it from 6.
  bool first = true;
  for (const CLaneRef& lane : group.lanes) {
    if (!lane) continue;
    if (!first) out += '\t';
    WriteLaneEntry(*lane, out);
    first = false;
  }
  // A group without lanes gets no line end here, so its closing brace follows on the same line.
  if (!first) out += '\n';
  out += "\t\t\t}\n";
}

void CNetworkFileWriter::WriteLaneEntry(const CLane& lane, std::string& out) {
  AppendFormatC(out, "{%d\t%d}", lane.id, lane.rule);
}

// Writes one pair per connection, all on one line: lane 7 leading to lanes 12 and 13 gives `{7
// 12}` and `{7 13}`. The early return must stay ahead of the first append, because
// WriteNetworkText recognises a lane without connections by its empty text.
bool CNetworkFileWriter::WriteLaneConnectionRecord(const CLane& lane, std::string& out) {
  if (lane.downstreamLanes.empty()) return false;
  out += '\t';
  for (std::size_t i = 0; i < lane.downstreamLanes.size(); ++i) {
    if (i > 0) out += '\t';
    AppendFormatC(out, "{%d\t%d}", lane.id, RefId(lane.downstreamLanes[i]));
  }
  out += '\n';
  return true;
}

void CNetworkFileWriter::WriteSensorRecord(const CSensor& sensor, std::string& out) {
  AppendFormatC(out, "\t{%d\t%d\t%.2f\t%d\t%.6f\n\t\t{%d\t%.4f\t%d}\n\t  }\n", sensor.type, sensor.task,
                FiniteForFile(sensor.zoneLength), RefId(sensor.segment), FiniteForFile(sensor.position), sensor.id,
                FiniteForFile(sensor.workProbability), RefId(sensor.lane));
}

void CNetworkFileWriter::WriteControlDeviceRecord(const CControlDevice& device, std::string& out) {
  AppendFormatC(out, "\t{%d\t%.2f\t%d\t%.6f\n\t\t{%d\t%d\t%d}\n\t  }\n", device.type, FiniteForFile(device.visibility),
                RefId(device.segment), FiniteForFile(device.position), device.id, device.state, RefId(device.lane));
}

void CNetworkFileWriter::WriteTurnProhibitorRecord(const CTurnProhibitors& prohibitor, std::string& out) {
  AppendFormatC(out, "\t{%d\t%d}\n", RefId(prohibitor.fromLink), RefId(prohibitor.toLink));
}

// ---------------------------------------------------------------------------------------------
// The whole file

void CNetworkFileWriter::WriteNetworkText(CTrafficNetwork& network, const std::string& title,
                                          platform::TextFileWriter& file) {
  std::string text = "[Title] : \"" + QuotedText(title) + "\"\n\n";
  file.Write(text);

  // One write for the head, its brace and template; one per record; one for the closing line.
  auto section = [&](const std::string& headLine, void (*writeTemplate)(std::string&), const auto& list,
                     auto writeRecord, const char* closing) {
    // Assignment discards the title or the previous section's last record, which the shared buffer
    // still holds.
    text = headLine + "{\n";
    writeTemplate(text);
    file.Write(text);
    for (const auto& element : list) {
      text.clear();
      // The result is ignored, so writers returning void and the one returning bool can be passed
      // alike; the text itself shows whether there is something to write.
      writeRecord(element, text);
      if (!text.empty()) file.Write(text);  // a lane without connections has no line
    }
    file.Write(closing);
  };

  section(FormatC("[Zones] : %d\n", static_cast<int>(network.Zones().size())), WriteZoneTemplate, network.Zones(),
          WriteZoneRecord, "} // end of Zones\n\n");
  section(FormatC("[Nodes] : %d\n", static_cast<int>(network.Nodes().size())), WriteNodeTemplate, network.Nodes(),
          WriteNodeRecord, "} // end of Nodes\n\n");
  // Four counts but only the links as list: the other three kinds are written inside the link
  // records.
  section(FormatC("[Links] : %d : %d : %d : %d\n", static_cast<int>(network.Links().size()),
                  static_cast<int>(network.Segments().size()), static_cast<int>(network.LaneGroups().size()),
                  static_cast<int>(network.Lanes().size())),
          WriteLinkTemplate, network.Links(), WriteLinkRecord, "} // end of Links\n\n");

  // The head counts pairs, not lanes or lines: lanes with 2, 0 and 1 downstream lanes give a count
  // of 3 over two lines.
  std::size_t connections = 0;
  for (const CLane& lane : network.Lanes()) connections += lane.downstreamLanes.size();
  section(FormatC("[Lane Connections] : %d\n", static_cast<int>(connections)), WriteLaneConnectionTemplate,
          network.Lanes(), WriteLaneConnectionRecord, "} // end of Lane Connections\n\n");

  section(FormatC("[Sensors] : %d\n", static_cast<int>(network.Sensors().size())), WriteSensorTemplate,
          network.Sensors(), WriteSensorRecord, "} // end of Sensors\n\n");
  section(FormatC("[Control Devices] : %d\n", static_cast<int>(network.ControlDevices().size())),
          WriteControlDeviceTemplate, network.ControlDevices(), WriteControlDeviceRecord, "} // end of devices\n\n");
  section(FormatC("[Turn Prohibitors] : %d\n", static_cast<int>(network.TurnProhibitors().size())),
          WriteTurnProhibitorTemplate, network.TurnProhibitors(), WriteTurnProhibitorRecord,
          "} // end of Turn Prohibitions\n\n");
}

std::string PrepareNetworkSave(CTrafficNetwork& network) {
  network.RenumberElementIds();
  // The file holds the nodes where the user put them: what is read back is what was saved.
  network.RebuildTopology(true, CTrafficNetwork::NodePositions::Kept);
  // Taken last, so that the bytes show the network after both changes above. Ids must not change
  // again before AddNetworkSave, or the two files would name different elements.
  return SignalFileBytes(network);
}

// Expects `signalBytes` from PrepareNetworkSave on this same network; nothing is renumbered here.
void AddNetworkSave(platform::AtomicSave& save, CTrafficNetwork& network, const std::string& path,
                    const std::string& title, const std::string& signalBytes) {
  // The network file first: its folder is where the save's record lies unless the caller said.
  // Processing records the serving phase in every lane group, which the network file carries.
  network.ProcessSignalPlans();
  CNetworkFileWriter::WriteNetworkText(network, title, save.Open(path));
  // The bytes already went through the text-mode conversion in SignalFileBytes, so they are stored
  // as they are; Write would convert their line ends a second time.
  save.Open(platform::PathBeside(path, "signal.txt")).WriteBytes(signalBytes);
}
