#pragma once

#include "network/ElementRef.h"
#include "network/NetworkElement.h"
#include "platform/Types.h"

// A traffic control device at a point of a segment. A multi-period signal (type 1) gets its timing
// from the segment signal controller whose id is the device id + 80000.
// No run-time class record of its own.
class CControlDevice : public CNetworkElement {
 public:
  // Device types.
  enum : int { kMessageSign = 0, kMultiPeriodSignal = 1, kVariableSpeedLimit = 2, kLaneUseSign = 3 };
  // Initial states.
  enum : int { kStateNone = 0, kStateRed = 1, kStateAmber = 2, kStateGreen = 3, kStateArrow = 4,
               kStateFlashing = 5 };
  // Offset between a signal device's id and the id of its segment signal controller.
  static constexpr int kSignalControllerIdOffset = 80000;

  CControlDevice();
  CControlDevice(const CControlDevice&) = default;
  CControlDevice& operator=(const CControlDevice&) = default;
  // Every field, the element's whole state: what tells an edit that changed it from one that did not.
  bool operator==(const CControlDevice&) const = default;
  ~CControlDevice() override;

  bool HasSameId(const CControlDevice& other) const { return id == other.id; }

  // The device's bitmap at its point of the segment's right edge; nothing without segment.
  void Draw(platform::IDrawContext& dc, const CPoint& origin, double scale, bool selected) const;
  // The device point (device units) lies on the message-sign-sized block at the device.
  bool HitTest(const CDoublePoint& devicePoint, const CPoint& origin, double scale) const;

  COLORREF colour = 0xCA3E3E;
  int id = 0;
  int type = kMessageSign;
  int state = kStateNone;
  double visibility = 15.0;    // metres
  CSegmentRef segment;
  CLaneRef lane;               // empty = the whole segment
  double position = 0.0;       // fraction of the segment length from its downstream end
};
