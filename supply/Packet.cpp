/*
 * Writes a packet's attributes as one tab-separated snapshot line, appended to the caller's
 * string.
 */
#include "supply/Packet.h"

#include "platform/CLocale.h"

void CPacket::FormatRecord(std::string& line) const {
  // Arguments match the format by position alone, so adding or moving an attribute means changing
  // both lists at the same place. Queued is written as 1 or 0, and TimeStamp is narrowed to int to
  // fit its %d.
  platform::AppendFormatC(line,
                          "\t{%d\t%d\t%d\t%.3f\t%d\t%d\t%.3f\t%d\t%.3f\t%.3f\t%d\t%d\t%d\t%.2f\t%d\t%.2f\t%d\t%d\t%d\t"
                          "%.6f\t%d\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%d\t%d\t%d\t%d\t%d\t%d\t%.2f}\n",
                          Id, Kind, static_cast<int>(TimeStamp.value), SpareTime, CurrentLink, CurrentPath,
                          DepartureTime, DestinationNode, ExpectedArrivalTime, ScheduleTime, TravellerAttr2, FirstLink,
                          FirstPath, Size, HolderId, Weight, NextLink, NextPath, OriginNode, Position,
                          Queued ? 1 : 0, SpareValue, SortKey, LinkTravelTime, SegmentTravelTime, StepTime,
                          TravellerAttr3, TruckFlag, TravellerAttr1, SpareInt, CreationId,
                          static_cast<int>(LaneIndex), Speed);
}
