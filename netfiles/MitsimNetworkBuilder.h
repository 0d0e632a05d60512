#pragma once

#include <string>

#include "network/Sensor.h"

class CTrafficNetwork;
class CLink;
class CSegment;
class CLaneGroup;

// A record the builder did not add: the technical message, and the reason the user is told
// (a Chinese sentence in GBK). Empty when the record was added.
struct CRefusedRecord {
  std::string message;
  std::string reason;
  bool empty() const { return message.empty(); }
};

// Turns the records of a MITSIMLab network file, as token texts in file order, into elements of a
// network. The file speaks miles per hour and feet; the network keeps km/h and metres.
//
// Each record is converted as the C library would (atol, atoi, atof; the device state with
// strtoul in base 16). A record that names an element the file has not defined before it (a link's
// node, a connection's lane, a prohibition's link, a sensor's or device's segment) is not added:
// the operation gives back a message for the caller to report, and reading goes on. Segments and
// lanes of a link that was not added are dropped with it, without further message.
//
// What this gives is the thin model of the file: nodes without positions, segments with only their
// left edge and the raw bulge, one lane group per segment. CompleteMitsimImport finishes it.
class CMitsimNetworkBuilder {
 public:
  // Speeds are read as miles per hour and coordinates as feet.
  static constexpr double kMphToKmh = 1.609;
  static constexpr double kFeetToMetres = 0.3048;

  explicit CMitsimNetworkBuilder(CTrafficNetwork& network) : network_(network) {}

  // The operations that give back a refusal give an empty one, or what to report of a record that
  // was not added.
  // A node with a negative id is not added: no link could name it.
  CRefusedRecord AddNode(const std::string& id, const std::string& type, const std::string& name);
  CRefusedRecord BeginLink(const std::string& id, const std::string& type, const std::string& upNode,
                        const std::string& downNode);
  // Appended to the link begun last, with one lane group of its own.
  void AddSegment(const std::string& id, const std::string& speedLimit, const std::string& freeSpeed,
                  const std::string& grade, const std::string& startX, const std::string& startY,
                  const std::string& bulge, const std::string& endX, const std::string& endY);
  // Put in front of the lanes of the segment added last: the file lists lanes from the left,
  // the segment keeps them from the right edge.
  void AddLane(const std::string& id, const std::string& rule);
  CRefusedRecord AddLaneConnection(const std::string& upLane, const std::string& downLane);
  CRefusedRecord AddTurnProhibitor(const std::string& fromLink, const std::string& toLink);
  // The values the sensors of a group share.
  void BeginSensorGroup(const std::string& type, const std::string& task, const std::string& zoneLength,
                        const std::string& segment, const std::string& position);
  // `lane` is empty when the record has none; a negative lane, or one that names no lane, gives a
  // sensor across the whole segment.
  CRefusedRecord AddSensor(const std::string& id, const std::string& workProbability, const std::string& lane);
  CRefusedRecord AddControlDevice(const std::string& type, const std::string& visibility,
                               const std::string& segment, const std::string& position, const std::string& id,
                               const std::string& state, const std::string& lane);

  // The device state as strtoul reads it in base 16 where long has 32 bits: an optional "0x",
  // the digits taken as hexadecimal ("10" is sixteen), the value wrapped to int.
  static int ParseHexState(const std::string& text);

 private:
  CTrafficNetwork& network_;
  CLink* link_ = nullptr;            // the link begun last; null when it was not added
  CSegment* segment_ = nullptr;      // the segment added last in that link
  CLaneGroup* laneGroup_ = nullptr;  // its lane group
  CSensor sensorGroup_;              // the shared values of the current sensor group
  std::string sensorGroupSegment_;   // the group's segment id as written, for messages
};
