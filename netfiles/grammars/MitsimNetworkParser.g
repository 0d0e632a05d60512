// The MITSIMLab network file: eight sections in fixed order, every one required. The rule actions
// hand the token texts to a CMitsimNetworkBuilder, which converts them and adds the elements.
//
// Error recovery is the runtime's: a section rule that meets an unexpected token reports it and
// skips to the keyword of the next section (its follow set), so what the section added before the
// error stays. Records are inline in their section rule for that reason: a record rule of its own
// would resynchronise at the next brace instead.
header "pre_include_hpp" {
#include "netfiles/DiagnosticParser.h"
#include "netfiles/MitsimNetworkBuilder.h"

#include <string>
}

options {
  language = "Cpp";
}

class CMitsimNetworkParser extends Parser("CDiagnosticParser");
options {
  k = 1;
  importVocab = MitsimNetwork;
}

{
 public:
  // Where the rule actions put what they read. Not owned.
  void SetTarget(CMitsimNetworkBuilder* builder) { builder_ = builder; }
  // ANTLR 2 keeps capitalised rule names for tokens, so the start rule is wrapped.
  void ParseMitsimNetwork() { parseMitsimNetwork(); }

 private:
  // A record the builder refused (it names an element that does not exist) is reported at its
  // first token and reading goes on with the next record.
  void Note(const ANTLR_USE_NAMESPACE(antlr)RefToken& at, const CRefusedRecord& refused) {
    if (refused.empty()) return;
    ReportProblemAt(at->getLine(), at->getColumn(), refused.message, refused.reason);
  }

  CMitsimNetworkBuilder* builder_ = nullptr;
}

parseMitsimNetwork
  : parseTitle
    parseLinkLabels
    parseNodes
    parseLinks
    parseLaneConnections
    parseTurnProhibitors
    parseSensors
    parseDevices
  ;

// The title is read and dropped: the network keeps no title from the file.
parseTitle
  : TITLE COLON S
  ;

// Labels are street names MITSIMLab attaches to links; nothing of them reaches the network.
parseLinkLabels
  : LABELS COLON ( NUMBER )? OCB
    ( OCB NUMBER S CCB )*
    CCB
  ;

parseNodes
  : NODES COLON ( NUMBER )? OCB
    ( OCB nodeId:NUMBER nodeType:NUMBER nodeName:S
      { Note(nodeId, builder_->AddNode(nodeId->getText(), nodeType->getText(), nodeName->getText())); }
      CCB
    )*
    CCB
  ;

// Counts of links, segments and lanes, all optional and unused.
parseLinks
  : LINKS COLON ( NUMBER COLON NUMBER COLON NUMBER )? OCB
    ( linkOpen:OCB linkId:NUMBER linkType:NUMBER upNode:NUMBER downNode:NUMBER NUMBER
      { Note(linkOpen, builder_->BeginLink(linkId->getText(), linkType->getText(), upNode->getText(),
                                           downNode->getText())); }
      ( OCB segId:NUMBER speedLimit:NUMBER freeSpeed:NUMBER grade:NUMBER
        OCB startX:NUMBER startY:NUMBER bulge:NUMBER endX:NUMBER endY:NUMBER CCB
        { builder_->AddSegment(segId->getText(), speedLimit->getText(), freeSpeed->getText(),
                               grade->getText(), startX->getText(), startY->getText(), bulge->getText(),
                               endX->getText(), endY->getText()); }
        ( OCB laneId:NUMBER laneRule:NUMBER
          { builder_->AddLane(laneId->getText(), laneRule->getText()); }
          CCB
        )*
        CCB
      )*
      CCB
    )*
    CCB
  ;

parseLaneConnections
  : LANECONNECTIONS COLON ( NUMBER )? OCB
    ( connOpen:OCB upLane:NUMBER downLane:NUMBER
      { Note(connOpen, builder_->AddLaneConnection(upLane->getText(), downLane->getText())); }
      CCB
    )*
    CCB
  ;

parseTurnProhibitors
  : TURNPROHIBITORS COLON ( NUMBER )? OCB
    ( turnOpen:OCB fromLink:NUMBER toLink:NUMBER
      { Note(turnOpen, builder_->AddTurnProhibitor(fromLink->getText(), toLink->getText())); }
      CCB
    )*
    CCB
  ;

// A group gives type, task, zone length, segment and position; each inner record one sensor.
parseSensors
  { bool hasLane = false; }
  : SENSORS COLON ( NUMBER )? OCB
    ( OCB sensorType:NUMBER sensorTask:NUMBER zoneLength:NUMBER sensorSegment:NUMBER sensorPos:NUMBER
      { builder_->BeginSensorGroup(sensorType->getText(), sensorTask->getText(), zoneLength->getText(),
                                   sensorSegment->getText(), sensorPos->getText()); }
      ( sensorOpen:OCB { hasLane = false; } sensorId:NUMBER workProb:NUMBER
        ( sensorLane:NUMBER { hasLane = true; } )?
        { Note(sensorOpen, builder_->AddSensor(sensorId->getText(), workProb->getText(),
                                               hasLane ? sensorLane->getText() : std::string())); }
        CCB
      )*
      CCB
    )*
    CCB
  ;

// Exactly one inner record per device.
parseDevices
  { bool hasLane = false; }
  : DEVICES COLON ( NUMBER )? OCB
    ( deviceOpen:OCB deviceType:NUMBER visibility:NUMBER deviceSegment:NUMBER devicePos:NUMBER
      OCB { hasLane = false; } deviceId:NUMBER deviceState:NUMBER
      ( deviceLane:NUMBER { hasLane = true; } )?
      { Note(deviceOpen, builder_->AddControlDevice(deviceType->getText(), visibility->getText(),
                                                    deviceSegment->getText(), devicePos->getText(),
                                                    deviceId->getText(), deviceState->getText(),
                                                    hasLane ? deviceLane->getText() : std::string())); }
      CCB
      CCB
    )*
    CCB
  ;
