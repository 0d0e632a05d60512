// The own network file: a title line and seven sections in fixed order. Each section rule reads
// its head (keyword, ':', counts, '{'), its records and its closing '}'; the counts of the nodes
// and links sections only tell the builder how much room to make. The record rules do not recover
// on their own: an error anywhere inside a section is reported by the section rule, which then
// skips to the next section keyword, so the sections after it still read. Actions hand each
// element to the builder, which links it to the elements it names.
header "pre_include_hpp" {
#include <cmath>
#include <cstdint>
#include <utility>

#include "netfiles/DirectTokenParser.h"
#include "netfiles/NetworkFileBuilder.h"
#include "netfiles/NumberText.h"
}

header "post_include_cpp" {
#include "network/ControlDevice.h"
#include "network/Lane.h"
#include "network/LaneGroup.h"
#include "network/Link.h"
#include "network/Node.h"
#include "network/Segment.h"
#include "network/Sensor.h"
#include "network/Zone.h"
}

options {
  language = "Cpp";
}

class CNetworkFileParser extends Parser("CDirectTokenParser");
options {
  k = 1;
  importVocab = NetworkFile;
  buildAST = false;
}

{
 public:
  void SetTarget(CNetworkFileBuilder* target) { target_ = target; }
  // ANTLR 2 keeps capitalised names for lexer rules, so the start rule is wrapped.
  void ParseNetworkFile() { parseNetworkFile(); }

 private:
  using Token = ANTLR_USE_NAMESPACE(antlr)RefToken;

  static int Int(const Token& t) { return static_cast<int>(NumberTextToLong(t->getText())); }
  // Fields stored in 16 bits keep the low 16 bits of the value.
  static short Short(const Token& t) { return static_cast<short>(static_cast<std::uint16_t>(Int(t))); }
  // A number too large for a double would read as infinity: it is reported and the field keeps
  // the value it had.
  double Double(const Token& t, double previous) {
    const double value = NumberTextToDouble(t->getText());
    if (std::isfinite(value)) return value;
    target_->ReportNumberTooLarge(t->getLine(), t->getColumn(), t->getText());
    return previous;
  }

  CNetworkFileBuilder* target_ = nullptr;
}

parseNetworkFile
  : parseTitleSection
    parseZonesSection
    parseNodesSection
    parseLinksSection
    parseLaneConnectionsSection
    parseSensorsSection
    parseDevicesSection
    parseTurnProhibitorsSection
  ;

// The title is the document's: it is read and left aside.
parseTitleSection
  : TITLE COLON S
  ;

parseZonesSection
  : ZONES COLON INTEGER OCB ( zoneRecord )* CCB
  ;

zoneRecord
options { defaultErrorHandler = false; }
  : { CZone zone; }
    OCB id:INTEGER name:S OCB
    ( OCB x:INTEGER y:INTEGER CCB { zone.boundary.emplace_back(Int(x), Int(y)); } )*
    CCB CCB
    {
      zone.id = Int(id);
      zone.name = name->getText();
      target_->AddZone(id->getLine(), id->getColumn(), zone);
    }
  ;

parseNodesSection
  : NODES COLON nodes:INTEGER { target_->ExpectNodes(Int(nodes)); } OCB ( nodeRecord )* CCB
  ;

nodeRecord
options { defaultErrorHandler = false; }
  : OCB id:INTEGER nodeType:INTEGER name:S zone:INTEGER x:INTEGER y:INTEGER control:INTEGER CCB
    {
      CNode node;
      node.id = Int(id);
      node.nodeType = Short(nodeType);
      node.name = CNetworkElement::DecodeNameCodes(name->getText());
      node.x = Int(x);
      node.y = Int(y);
      node.controlType = Short(control);
      target_->AddNode(id->getLine(), id->getColumn(), std::move(node), Int(zone));
    }
  ;

parseLinksSection
  : LINKS COLON links:INTEGER COLON segments:INTEGER COLON groups:INTEGER COLON lanes:INTEGER
    { target_->ExpectLinks(Int(links), Int(segments), Int(groups), Int(lanes)); }
    OCB ( linkRecord )* CCB
  ;

linkRecord
options { defaultErrorHandler = false; }
  : OCB id:INTEGER linkType:INTEGER up:INTEGER down:INTEGER name:S upOrder:INTEGER downOrder:INTEGER
    direction:INTEGER
    {
      CLink link;
      link.id = Int(id);
      link.linkType = Int(linkType);
      link.name = CNetworkElement::DecodeNameCodes(name->getText());
      link.upstreamOrder = Short(upOrder);
      link.downstreamOrder = Short(downOrder);
      link.direction = Short(direction);
      target_->BeginLink(id->getLine(), id->getColumn(), std::move(link), Int(up), Int(down));
    }
    ( segmentRecord )*
    CCB
  ;

// The SIR length was added to the format later: a record without it has the default.
segmentRecord
options { defaultErrorHandler = false; }
  : { double sirLength = 150.0; }
    OCB id:INTEGER segType:INTEGER surface:INTEGER
    designSpeed:FLOAT speedLimit:FLOAT truckSpeedLimit:FLOAT freeFlowSpeed:FLOAT
    alpha:FLOAT beta:FLOAT breakpointDensity:FLOAT jamDensity:FLOAT minSpeed:FLOAT
    grade:INTEGER width:FLOAT curved:INTEGER toll:INTEGER
    ( sir:FLOAT { sirLength = Double(sir, sirLength); } )?
    OCB
    lsx:FLOAT lsy:FLOAT lmx:FLOAT lmy:FLOAT lex:FLOAT ley:FLOAT
    rsx:FLOAT rsy:FLOAT rmx:FLOAT rmy:FLOAT rex:FLOAT rey:FLOAT
    CCB
    {
      CSegment segment;
      segment.id = Int(id);
      CSegmentTrafficAttr& a = segment.trafficAttr;
      a.type = Int(segType);
      a.surface = Int(surface);
      a.designSpeed = Double(designSpeed, a.designSpeed);
      a.speedLimit = Double(speedLimit, a.speedLimit);
      a.truckSpeedLimit = Double(truckSpeedLimit, a.truckSpeedLimit);
      a.freeFlowSpeed = Double(freeFlowSpeed, a.freeFlowSpeed);
      a.alpha = Double(alpha, a.alpha);
      a.beta = Double(beta, a.beta);
      a.breakpointDensity = Double(breakpointDensity, a.breakpointDensity);
      a.jamDensity = Double(jamDensity, a.jamDensity);
      a.minSpeed = Double(minSpeed, a.minSpeed);
      a.sirLength = sirLength;
      segment.grade = Short(grade);
      segment.width = Double(width, segment.width);
      segment.curved = Int(curved) != 0;
      segment.hasToll = Int(toll);
      segment.leftStart = {Double(lsx, segment.leftStart.x), Double(lsy, segment.leftStart.y)};
      segment.leftMiddle = {Double(lmx, segment.leftMiddle.x), Double(lmy, segment.leftMiddle.y)};
      segment.leftEnd = {Double(lex, segment.leftEnd.x), Double(ley, segment.leftEnd.y)};
      segment.rightStart = {Double(rsx, segment.rightStart.x), Double(rsy, segment.rightStart.y)};
      segment.rightMiddle = {Double(rmx, segment.rightMiddle.x), Double(rmy, segment.rightMiddle.y)};
      segment.rightEnd = {Double(rex, segment.rightEnd.x), Double(rey, segment.rightEnd.y)};
      target_->AddSegment(id->getLine(), id->getColumn(), std::move(segment));
    }
    ( laneGroupRecord )*
    CCB
  ;

laneGroupRecord
options { defaultErrorHandler = false; }
  : OCB id:INTEGER saturationFlow:FLOAT phase:INTEGER minGreen:FLOAT maxGreen:FLOAT unitExtension:FLOAT
    {
      CLaneGroup group;
      group.id = Int(id);
      group.saturationFlow = Double(saturationFlow, group.saturationFlow);
      group.signalPhase = Int(phase);
      group.minGreen = Double(minGreen, group.minGreen);
      group.maxGreen = Double(maxGreen, group.maxGreen);
      group.unitExtension = Double(unitExtension, group.unitExtension);
      target_->AddLaneGroup(id->getLine(), id->getColumn(), std::move(group));
    }
    ( laneEntry )*
    CCB
  ;

laneEntry
options { defaultErrorHandler = false; }
  : OCB id:INTEGER laneRule:INTEGER CCB
    {
      CLane lane;
      lane.id = Int(id);
      lane.rule = Int(laneRule);
      target_->AddLane(id->getLine(), id->getColumn(), std::move(lane));
    }
  ;

parseLaneConnectionsSection
  : LANECONNECTIONS COLON INTEGER OCB ( laneConnection )* CCB
  ;

laneConnection
options { defaultErrorHandler = false; }
  : OCB up:INTEGER down:INTEGER CCB
    { target_->AddLaneConnection(up->getLine(), up->getColumn(), Int(up), Int(down)); }
  ;

parseSensorsSection
  : SENSORS COLON INTEGER OCB ( sensorRecord )* CCB
  ;

sensorRecord
options { defaultErrorHandler = false; }
  : OCB sensorType:INTEGER task:INTEGER zoneLength:FLOAT segment:INTEGER position:FLOAT
    OCB id:INTEGER workProbability:FLOAT lane:INTEGER CCB
    CCB
    {
      CSensor sensor;
      sensor.type = Int(sensorType);
      sensor.task = Int(task);
      sensor.zoneLength = Double(zoneLength, sensor.zoneLength);
      sensor.position = Double(position, sensor.position);
      sensor.id = Int(id);
      sensor.workProbability = Double(workProbability, sensor.workProbability);
      target_->AddSensor(id->getLine(), id->getColumn(), std::move(sensor), Int(segment), Int(lane));
    }
  ;

parseDevicesSection
  : DEVICES COLON INTEGER OCB ( deviceRecord )* CCB
  ;

deviceRecord
options { defaultErrorHandler = false; }
  : OCB deviceType:INTEGER visibility:FLOAT segment:INTEGER position:FLOAT
    OCB id:INTEGER state:INTEGER lane:INTEGER CCB
    CCB
    {
      CControlDevice device;
      device.type = Int(deviceType);
      device.visibility = Double(visibility, device.visibility);
      device.position = Double(position, device.position);
      device.id = Int(id);
      device.state = Int(state);
      target_->AddControlDevice(id->getLine(), id->getColumn(), std::move(device), Int(segment), Int(lane));
    }
  ;

parseTurnProhibitorsSection
  : TURNPROHIBITORS COLON INTEGER OCB ( turnProhibitor )* CCB
  ;

turnProhibitor
options { defaultErrorHandler = false; }
  : OCB from:INTEGER to:INTEGER CCB
    { target_->AddTurnProhibitor(from->getLine(), from->getColumn(), Int(from), Int(to)); }
  ;
