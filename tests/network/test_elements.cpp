/*
 * Checks the class name that a default-built node, link, segment and control device give through
 * their runtime class record. The control device answers with the name of its base,
 * CNetworkElement, not one of its own.
 */
#include <gtest/gtest.h>

#include "network/ControlDevice.h"
#include "network/Lane.h"
#include "network/LaneGroup.h"
#include "network/Link.h"
#include "network/Loader.h"
#include "network/Node.h"
#include "network/NodeTurnLine.h"
#include "network/Segment.h"
#include "network/Sensor.h"
#include "network/SignalController.h"
#include "network/TurnProhibitors.h"
#include "network/Zone.h"

TEST(Elements, RuntimeClassNames) {
  CNode n;
  CLink l;
  CSegment s;
  CControlDevice d;
  EXPECT_STREQ(n.GetRuntimeClass()->className, "CNode");
  EXPECT_STREQ(l.GetRuntimeClass()->className, "CLink");
  EXPECT_STREQ(s.GetRuntimeClass()->className, "CSegment");
  EXPECT_STREQ(d.GetRuntimeClass()->className, "CNetworkElement");
}
