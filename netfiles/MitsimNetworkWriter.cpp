/*
 * Produces the text of a MITSIMLab network file from a network it only reads. ExportMitsimNetwork
 * opens the save, WriteMitsimText sends the sections through it in a fixed order, and the commit
 * supplies the result. After the title, a section is a head line, its records and a closing line,
 * with a comment block where the fields are explained. Record writers replace the content of a
 * string the caller owns and reuses, so nested records need a buffer for each level.
 */
#include "netfiles/MitsimNetworkWriter.h"

#include "netfiles/NumberText.h"
#include "network/TrafficNetwork.h"
#include "platform/AtomicSave.h"
#include "platform/CLocale.h"
#include "platform/TextFile.h"

using platform::AppendFormatC;
using platform::FormatC;

namespace {

// Head line, "{" and comment block as one write, one write per record, the closing line. Counts
// are those of the lists as they are now.
template <class List, class Record>
void WriteSection(platform::TextFileWriter& file, const char* keyword, const List& list,
                  void (*writeTemplate)(std::string&), Record writeRecord, const char* closing) {
  std::string text = FormatC("%s : %d\n{\n", keyword, static_cast<int>(list.size()));
  std::string block;
  // The template writer replaces its argument, so it gets a string of its own; passing `text`
  // would lose the head line.
  writeTemplate(block);
  file.Write(text + block);
  for (const auto& element : list) {
    // `text` is reused from record to record, which works only because a record writer clears it
    // first.
    writeRecord(element, text);
    file.Write(text);
  }
  file.Write(closing);
}

}  // namespace

CWriteResult ExportMitsimNetwork(const CTrafficNetwork& network, const std::string& path, const std::string& title) {
  platform::AtomicSave save;
  // Nothing is checked while writing; the outcome is read from the save in the commit that
  // follows.
  CMitsimNetworkWriter::WriteMitsimText(network, title, save.Open(path));
  return CommitSave(save);
}

void CMitsimNetworkWriter::WriteMitsimText(const CTrafficNetwork& network, const std::string& title,
                                           platform::TextFileWriter& file) {
  file.Write("[Title] : \"" + title + "\"\n\n");
  // MITSIMLab's street names; the network has none to give.
  file.Write(
      "[Link Labels] : 0\n"
      "{ # {LabelID\t\"Street Name\"}\n"
      "} // end of Link Labels\n\n");

  WriteSection(file, "[Nodes]", network.Nodes(), WriteNodeTemplate, WriteNodeRecord, "} // end of Nodes\n\n");

  // Written out here and not through WriteSection because this head carries three counts. They
  // come from the network's own lists, while the records below are reached through the links.
  std::string text = FormatC("[Links] : %d : %d : %d\n{\n", static_cast<int>(network.Links().size()),
                             static_cast<int>(network.Segments().size()), static_cast<int>(network.Lanes().size()));
  std::string block;
  WriteLinkTemplate(block);
  file.Write(text + block);
  for (const CLink& link : network.Links()) {
    WriteLinkRecord(link, text);
    file.Write(text);
  }
  file.Write("} // end of Links\n\n");

  // The count stands in the head, ahead of the records, so the connections are summed in a pass of
  // their own: lanes with 2, 0 and 1 downstream lanes give 3.
  std::size_t connections = 0;
  for (const CLane& lane : network.Lanes()) connections += lane.downstreamLanes.size();
  // Without connections the head carries no count at all.
  file.Write(connections == 0 ? std::string("[Lane Connections] : \n{\n")
                              : FormatC("[Lane Connections] : %d\n{\n", static_cast<int>(connections)));
  // A lane without downstream lanes gives false and is passed over, so no empty write is made for
  // it.
  for (const CLane& lane : network.Lanes())
    if (WriteLaneConnectionRecord(lane, text)) file.Write(text);
  file.Write("} // end of Lane Connections\n\n");

  // The head says prohibitors, the closing line prohibitions: the format's own wording.
  WriteSection(file, "[Turn Prohibitors]", network.TurnProhibitors(), WriteTurnProhibitorTemplate,
               WriteTurnProhibitorRecord, "} // end of Turn Prohibitions\n\n");
  WriteSection(file, "[Sensors]", network.Sensors(), WriteSensorTemplate, WriteSensorRecord, "} // end of Sensors\n\n");
  WriteSection(file, "[Control Devices]", network.ControlDevices(), WriteControlDeviceTemplate,
               WriteControlDeviceRecord, "} // end of devices\n\n");
}

void CMitsimNetworkWriter::WriteNodeRecord(const CNode& node, std::string& out) {
  out.clear();
  AppendFormatC(out, "\t{%d\t%d\t\"", node.id, static_cast<int>(node.nodeType));
  // Appended as it is, so the name's bytes take no part in formatting.
  out += node.name;
  out += "\"}\n";
}

void CMitsimNetworkWriter::WriteLinkRecord(const CLink& link, std::string& out) {
  out.clear();
  AppendFormatC(out, "\t{%d\t%d\t%d\t%d\t%d\n", link.id, link.linkType, RefId(link.upstreamNode),
                RefId(link.downstreamNode), 0);
  // WriteSegmentRecord clears the string it is given; handing it `out` would wipe the link line
  // and the segments before it.
  std::string segment;
  for (const CSegmentRef& s : link.segments) {
    // An empty reference is left out entirely, since a segment has no placeholder record as a
    // missing node has with -1.
    if (!s) continue;
    WriteSegmentRecord(*s, segment);
    out += segment;
  }
  out += "\t}\n";
}

void CMitsimNetworkWriter::WriteSegmentRecord(const CSegment& segment, std::string& out) {
  out.clear();
  // Speeds lose their fraction here: 88.495 km/h is written as 88.
  AppendFormatC(out, "\t\t{%d\t%d\t%d\t%d\n", segment.id, TruncatedForFile(segment.trafficAttr.speedLimit),
                TruncatedForFile(segment.trafficAttr.freeFlowSpeed), static_cast<int>(segment.grade));
  // The bulge gets six decimals where coordinates get two: a slight curve of 0.0012 would come out
  // as 0.00 and look straight.
  AppendFormatC(out, "\t\t\t{%.2f\t%.2f\t%.6f\t%.2f\t%.2f}\n", FiniteForFile(segment.leftStart.x),
                FiniteForFile(segment.leftStart.y), FiniteForFile(segment.GetEdgeBulge(true)),
                FiniteForFile(segment.leftEnd.x), FiniteForFile(segment.leftEnd.y));
  std::string entry;
  for (const CLaneRef& lane : segment.lanes) {
    if (!lane) continue;
    WriteLaneEntry(*lane, entry);
    out += "\t\t\t";
    out += entry;
    out += "\n";
  }
  out += "\t\t}\n";
}

void CMitsimNetworkWriter::WriteLaneEntry(const CLane& lane, std::string& out) {
  out.clear();
  // Holds neither indentation nor line end; WriteSegmentRecord adds both around it.
  AppendFormatC(out, "{%d\t%d}", lane.id, lane.rule);
}

bool CMitsimNetworkWriter::WriteLaneConnectionRecord(const CLane& lane, std::string& out) {
  out.clear();
  // An empty reference still gets a line, with -1 as its target. That keeps the number of lines
  // equal to the head's count, which adds up the sizes of these same lists.
  for (const CLaneRef& down : lane.downstreamLanes) AppendFormatC(out, "\t{%d\t%d}\n", lane.id, RefId(down));
  return !lane.downstreamLanes.empty();
}

void CMitsimNetworkWriter::WriteTurnProhibitorRecord(const CTurnProhibitors& prohibitor, std::string& out) {
  out.clear();
  AppendFormatC(out, "\t{%d\t%d}\n", RefId(prohibitor.fromLink), RefId(prohibitor.toLink));
}

void CMitsimNetworkWriter::WriteSensorRecord(const CSensor& sensor, std::string& out) {
  out.clear();
  // The zone length is cut to a whole number, so 1.83 becomes 1, while the position keeps six
  // decimals.
  AppendFormatC(out, "\t{%d\t%d\t%d\t%d\t%.6f\n", sensor.type, sensor.task, TruncatedForFile(sensor.zoneLength),
                RefId(sensor.segment), FiniteForFile(sensor.position));
  AppendFormatC(out, "\t\t{%d\t%.4f\t", sensor.id, FiniteForFile(sensor.workProbability));
  // Without a usable lane the field stays empty after its tab. CMitsimNetworkBuilder::AddSensor
  // takes an empty lane text as a sensor across the whole segment.
  if (sensor.lane && sensor.lane->id >= 0) AppendFormatC(out, "%d", sensor.lane->id);
  out += "}\n\t  }\n";
}

void CMitsimNetworkWriter::WriteControlDeviceRecord(const CControlDevice& device, std::string& out) {
  out.clear();
  AppendFormatC(out, "\t{%d\t%d\t%d\t%.6f\n", device.type, TruncatedForFile(device.visibility), RefId(device.segment),
                FiniteForFile(device.position));
  // "%x" takes an unsigned argument, hence the cast. A state of -1 is written as 0xffffffff, which
  // CMitsimNetworkBuilder::ParseHexState turns back into -1.
  AppendFormatC(out, "\t\t{%d\t0x%x", device.id, static_cast<unsigned int>(device.state));
  // The tab belongs to the optional lane, so a device without one ends right after its state. Only
  // the reference is tested here, not the sign of the lane's id as for sensors.
  if (device.lane) AppendFormatC(out, "\t%d", device.lane->id);
  out += "}\n\t  }\n";
}

// Assigns and does not append, like the other template writers; callers put the block behind the
// head line themselves.
void CMitsimNetworkWriter::WriteNodeTemplate(std::string& out) { out = " # {NodeID\tType\tName}\n\n"; }

// The indentation after each "#" mirrors the nesting that WriteLinkRecord and WriteSegmentRecord
// produce, so a change to their layout needs the same change here.
void CMitsimNetworkWriter::WriteLinkTemplate(std::string& out) {
  out =
      " # Link: // listed in arbitrary order\n"
      " # {LinkID\tLinkType\tUpNodeID\tDnNodeID\tLinkLabelID\n"
      " #\n"
      " # Segment: // listed upstrm to dnstrm within link\n"
      " #\t{SegmentID\tSpeedLimit\tFreeSpeed\tGrad\tSpeedDensityIndex\n"
      " #\t\t{StartingPntX\tStartingPntY\tBulge\tEndPntX\tEndPntY}\n"
      " #\n"
      " # Lane: // listed from left to right\n"
      " #\t\t\t{LaneID\tRules}\n"
      " #\t\t}\n"
      " #\t}\n"
      " # }\n"
      "\n";
}

void CMitsimNetworkWriter::WriteTurnProhibitorTemplate(std::string& out) { out = " # {UpLink\tDnLink}\n\n"; }

// The two forms of the inner line match WriteSensorRecord with and without a lane id.
void CMitsimNetworkWriter::WriteSensorTemplate(std::string& out) {
  out =
      " # {TypeCode\tTaskCode\tZoneLength\tSegmentID\tPosInSegment\n"
      " #\t{SensorID\tWorkProbability\tLaneID} // lane specific\n"
      " #\tor\n"
      " #\t{SensorID\tWorkProbability} // link specific\n"
      " # }\n"
      "\n";
}

// Describes both endings WriteControlDeviceRecord can give, with the lane id and without it. The
// blank line at the end separates the block from the first record.
void CMitsimNetworkWriter::WriteControlDeviceTemplate(std::string& out) {
  out =
      " # {TypeCode\tVisibility_Distance\tSegmentID\tPosInSegment\n"
      " #\t{deviceID\tInitialState\tLaneID} // LUS and Ramp Meters are lane specific\n"
      " #\tor\n"
      " #\t{deviceID\tInitialState} // PS, VSLS and VMS are link specific\n"
      " # }\n"
      "\n";
}
