// Signal controllers: plans, the plan in force, green movements and timing parameters.
#include <gtest/gtest.h>

#include "NetworkFixture.h"
#include "network/SignalController.h"

namespace {
// Minimum and maximum green and the movement lists keep the defaults of CSignalPhase; tests that
// depend on them set them on the returned phase before it goes into a plan.
CSignalPhase Phase(int id, int green, int amber, int offset = 0) {
  CSignalPhase p;
  p.phaseID = id;
  p.greenTime = green;
  p.amberTime = amber;
  p.offset = offset;
  return p;
}

// Keys each phase by its own phaseID, so a repeated ID would overwrite the earlier phase.
CPhaseMap Plan(std::initializer_list<CSignalPhase> phases) {
  CPhaseMap m;
  for (const CSignalPhase& p : phases) m[p.phaseID] = p;
  return m;
}
}  // namespace

TEST(SignalController, ConstructionResetAndPlans) {
  CSignalController c;
  EXPECT_EQ(c.typeCode, CSignalController::kNodeController);
  EXPECT_EQ(c.colour, 0xCA3E3Eu);
  EXPECT_STREQ(c.GetRuntimeClass()->className, "CNetworkElement");

  // The later plan goes in first, so the ascending start times expected below cannot simply be
  // insertion order.
  c.SetPlan(61200, Plan({Phase(1, 20, 3)}));
  c.SetPlan(25200, Plan({Phase(2, 30, 3), Phase(1, 10, 3)}));
  c.SetPlan(25200, Plan({Phase(1, 40, 4), Phase(3, 10, 3)}));  // replaces
  // The 5 is a leftover that must vanish: the getter replaces the vector's contents instead of
  // appending.
  std::vector<int> starts{5};
  c.GetPlanStartTimes(starts);
  EXPECT_EQ(starts, (std::vector<int>{25200, 61200}));
  CPhaseMap out = Plan({Phase(9, 1, 1)});
  c.GetPlan(25200, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out.at(1).greenTime, 40);
  // No plan starts at 100, so out is emptied rather than left holding the plan fetched before.
  c.GetPlan(100, out);
  EXPECT_TRUE(out.empty());
  std::vector<std::int16_t> numbers;
  c.GetPhaseNumbers(numbers);
  // Numbers are gathered over all plans without repeats: phase 1 is in both plans but listed once,
  // and phase 2 went when its plan was replaced.
  EXPECT_EQ(numbers, (std::vector<std::int16_t>{1, 3}));

  // The copy owns its plans, so the removals from c below must not reach it.
  const CSignalController copy(c);
  EXPECT_EQ(copy.plans.size(), 2u);
  // Removing a start time that has no plan does nothing.
  c.RemovePlan(100);
  c.RemovePlan(61200);
  EXPECT_EQ(c.plans.size(), 1u);
  EXPECT_EQ(copy.plans.size(), 2u);

  CNode n;
  c.SetNode(&n);
  c.id = 3;
  c.cycleUnits[0] = 1.0;
  c.Reset();
  EXPECT_TRUE(c.node.IsEmpty());
  EXPECT_EQ(c.id, 0);
  EXPECT_EQ(c.typeCode, 1);
  EXPECT_TRUE(c.plans.empty());
  EXPECT_TRUE(c.cycleUnits.empty());
}

TEST(SignalController, PlanInForce) {
  CSignalController c;
  EXPECT_EQ(c.GetPlanInForce(100), nullptr);
  c.SetPlan(61200, Plan({Phase(1, 20, 3)}));
  c.SetPlan(25200, Plan({Phase(1, 30, 3)}));
  struct Case {
    double t;
    int start;  // -1: none
  };
  // The plan in force is the one with the latest start not after t: 25200 already belongs to the
  // plan starting then, and 61199 still does. Time 100 precedes both starts and gives no plan; it
  // does not wrap round to the last one.
  const Case cases[] = {{30000, 25200}, {70000, 61200}, {25200, 25200}, {61199, 25200}, {100, -1}, {86399, 61200}};
  for (const Case& k : cases) {
    int start = -1;
    const CPhaseMap* plan = c.GetPlanInForce(k.t, &start);
    if (k.start < 0) {
      EXPECT_EQ(plan, nullptr) << k.t;
    } else {
      ASSERT_NE(plan, nullptr) << k.t;
      EXPECT_EQ(start, k.start) << k.t;
      // The result points into c.plans and is not a copy, so it must not be used after that plan
      // is removed.
      EXPECT_EQ(plan, &c.plans.at(k.start));
    }
  }
  CSignalController allDay;
  allDay.SetPlan(0, Plan({Phase(1, 30, 3)}));
  EXPECT_NE(allDay.GetPlanInForce(86399), nullptr);
}

TEST(SignalController, GreenMovementsInAWindow) {
  CLink up, d1, d2;
  up.id = 1;
  d1.id = 2;
  d2.id = 3;
  // The offset of the first phase shifts the whole cycle: 30 + 3 + 20 + 3 = 56 s, beginning at 10
  // and again at 66.
  CSignalPhase p1 = Phase(1, 30, 3, 10);
  CSignalPhase p2 = Phase(2, 20, 3);
  p1.linkMovements = {{&up, &d1}, {&up, &d1}};  // listed twice, counted once
  p2.linkMovements = {{&up, &d2}};
  CSignalController c;
  c.SetPlan(0, Plan({p1, p2}));
  struct Case {
    double t, length;
    bool phase1, phase2;
  };
  // Cycle 56 s from t = 10: phase 1 green [10, 40), phase 2 green [43, 63).
  const Case cases[] = {{10, 1, true, false},  {45, 1, false, true},  {35, 10, true, true},
                        {40, 5, false, true},  {5, 3, false, false},  {66, 1, true, false},
                        {62, 10, true, true},  {41, 2, false, false}};
  // Windows are half-open: 41 + 2 ends at 43, just as phase 2 turns green, so nothing counts. 62 +
  // 10 catches the last second of phase 2 and the next cycle's phase 1 from 66. 5 + 3 lies before
  // the offset, and the cycle is not extended backwards; if it were, phase 2 would be green there.
  for (const Case& k : cases) {
    // The set starts with a movement that no phase has, so the size check below also proves that
    // old contents are cleared.
    CLinkMovementSet out{{&d2, &d2}};
    c.GetGreenLinkMovements(k.t, k.length, out);
    EXPECT_EQ(out.count({&up, &d1}) == 1, k.phase1) << k.t << "+" << k.length;
    EXPECT_EQ(out.count({&up, &d2}) == 1, k.phase2) << k.t << "+" << k.length;
    EXPECT_EQ(out.size(), static_cast<std::size_t>(k.phase1) + k.phase2);
  }
  // Before the earliest plan, and with a zero cycle, nothing is green.
  CSignalController late;
  late.SetPlan(3600, Plan({p1}));
  CLinkMovementSet out;
  late.GetGreenLinkMovements(100, 10, out);
  EXPECT_TRUE(out.empty());
  CSignalController zero;
  CSignalPhase z = Phase(1, 0, 0);
  z.linkMovements = {{&up, &d1}};
  zero.SetPlan(0, Plan({z}));
  zero.GetGreenLinkMovements(100, 10, out);
  EXPECT_TRUE(out.empty());
}

TEST(SignalController, GreenSegmentMovements) {
  CSegment a, b;
  a.id = 1;
  b.id = 2;
  CSignalPhase p = Phase(1, 30, 5);
  p.segmentMovements = {{&a, &b}};
  CSignalController c;
  c.typeCode = CSignalController::kSegmentController;
  c.SetPlan(0, Plan({p, Phase(2, 30, 5)}));
  CSegmentMovementSet out;
  c.GetGreenSegmentMovements(0, 10, out);
  EXPECT_EQ(out.size(), 1u);
  // Phase 1 is green in [0, 30) and phase 2 in [35, 65). The window [40, 50) meets only phase 2,
  // which has no movements, so the earlier result must be cleared.
  c.GetGreenSegmentMovements(40, 10, out);
  EXPECT_TRUE(out.empty());
}

TEST(SignalController, ApplyGreenTimes) {
  CSignalController c;
  c.SetPlan(0, Plan({Phase(1, 10, 3, 7), Phase(2, 10, 3, 9)}));
  c.SetPlan(3600, Plan({Phase(1, 10, 3, 8), Phase(2, 10, 3)}));
  c.ApplyGreenTimes({}, {1, 2});  // no greens: nothing
  EXPECT_EQ(c.plans.at(0).at(1).greenTime, 10);
  // The greens form one flat list, running through the plans by start time and through each plan's
  // phases by number. Fractions are cut off, not rounded: 2.9 gives 2. The third value, 31,
  // therefore lands on phase 1 of the plan at 3600.
  c.ApplyGreenTimes({2.9, 20.5, 31}, {});
  EXPECT_EQ(c.plans.at(0).at(1).greenTime, 2);
  EXPECT_EQ(c.plans.at(0).at(1).offset, 7);   // kept: no offsets given
  EXPECT_EQ(c.plans.at(0).at(2).greenTime, 20);
  EXPECT_EQ(c.plans.at(0).at(2).offset, 0);   // not a first phase
  EXPECT_EQ(c.plans.at(3600).at(1).greenTime, 31);
  EXPECT_EQ(c.plans.at(3600).at(2).greenTime, 10);  // beyond the greens: untouched
  // Offsets use the same flat index as the greens, but only a plan's first phase takes one: 11.7
  // goes to the plan at 0, 12 is passed over and 13 goes to the plan at 3600.
  c.ApplyGreenTimes({5, 6, 7, 8}, {11.7, 12, 13});
  EXPECT_EQ(c.plans.at(0).at(1).offset, 11);
  EXPECT_EQ(c.plans.at(3600).at(1).offset, 13);
  c.ApplyGreenTimes({5, 6, 7, 8}, {1, 2});  // offsets too short for the second plan: its offset stays
  EXPECT_EQ(c.plans.at(0).at(1).offset, 1);
  EXPECT_EQ(c.plans.at(3600).at(1).offset, 13);
}

TEST(SignalController, ControlledLaneGroups) {
  TestNetwork net;
  CNode& a = net.AddNode(0, -200, 0);
  CNode& n = net.AddNode(1, 0, 0);
  CNode& b = net.AddNode(2, 0, -200);
  CLink& west = net.AddLink(0, a, n);
  CLink& south = net.AddLink(1, b, n);
  CSegment& w1 = net.AddStraightSegment(west, {-200, 0}, {-100, 0});
  CSegment& w2 = net.AddStraightSegment(west, {-100, 0}, {-20, 0});
  CSegment& s1 = net.AddStraightSegment(south, {0, -200}, {0, -20});
  // This group lies on the upstream segment of the west link, so the node controller must leave it
  // out: it controls only the groups of the segments that reach its node.
  net.AddGroup(w1, {0, 1});
  CLaneGroup& g1 = net.AddGroup(w2, {0});
  CLaneGroup& g2 = net.AddGroup(w2, {1});
  CLaneGroup& g3 = net.AddGroup(s1, {0, 1});

  CSignalController none;
  std::vector<CLaneGroupRef> groups{&g1};
  none.GetControlledLaneGroups(groups);
  EXPECT_TRUE(groups.empty());

  CSignalController nodeController;
  nodeController.SetNode(&n);
  nodeController.GetControlledLaneGroups(groups);
  EXPECT_EQ(groups, (std::vector<CLaneGroupRef>{&g1, &g2, &g3}));
  g1.greenRatio = 0.4;
  g1.windowCapacity = 2.0;
  nodeController.ResetLaneGroupSignalState();
  EXPECT_EQ(g1.greenRatio, 0.0);
  EXPECT_EQ(g3.windowCapacity, 0.0);

  CSignalController segmentController;
  segmentController.typeCode = CSignalController::kSegmentController;
  segmentController.SetSegment(&w1);
  segmentController.GetControlledLaneGroups(groups);
  // A segment controller takes the groups of its own segment, even when that is not the last one
  // of the link.
  EXPECT_EQ(groups, w1.laneGroups);
}

TEST(SignalController, TimingParameters) {
  CSignalController c;
  CSignalPhase p1 = Phase(1, 30, 3, 0);
  p1.minGreenTime = 10;
  p1.maxGreenTime = 60;
  CSignalPhase p2 = Phase(2, 20, 3);
  p2.minGreenTime = 10;
  p2.maxGreenTime = 50;
  c.SetPlan(0, Plan({p1, p2}));
  std::vector<double> greens, offsets, maxGreens, minGreens;
  c.CollectTimingParameters(greens, offsets, maxGreens, minGreens);
  EXPECT_EQ(greens, (std::vector<double>{30, 20}));
  EXPECT_EQ(offsets, (std::vector<double>{5, 0}));  // offsets of 5 s or less become 5
  EXPECT_EQ(maxGreens, (std::vector<double>{60, 50}));
  EXPECT_EQ(minGreens, (std::vector<double>{10, 10}));

  // Unlike ApplyGreenTimes, this call needs offsets as well: without them even the greens stay.
  c.ApplyTimingParameters({4.9, 25}, {});  // no offsets: nothing
  EXPECT_EQ(c.plans.at(0).at(1).greenTime, 30);
  c.ApplyTimingParameters({4.9, 25}, {12.5, 7});
  // The green drops to 4 although the phase's minimum is 10; this path does not apply the green
  // limits.
  EXPECT_EQ(c.plans.at(0).at(1).greenTime, 4);
  EXPECT_EQ(c.plans.at(0).at(1).offset, 12);
  EXPECT_EQ(c.plans.at(0).at(2).offset, 0);
}

TEST(SignalController, GreenRatioParameters) {
  CSignalController c;
  CSignalPhase p1 = Phase(1, 21, 3, 0);
  CSignalPhase p2 = Phase(2, 63, 3);
  // A maximum of 100 keeps the upper limit from cutting the greens of 21 and 63 until a later step
  // lowers it.
  for (CSignalPhase* p : {&p1, &p2}) p->maxGreenTime = 100;
  c.SetPlan(0, Plan({p1, p2}));

  // With no cycle units the outputs are left untouched, so the 9 survives.
  std::vector<double> ratios{9}, offsets, upper, lower;
  c.CollectGreenRatioParameters(ratios, offsets, upper, lower);  // no cycle units: nothing
  EXPECT_EQ(ratios, std::vector<double>{9});

  c.SetCycleUnits({{0, 0.3}});
  // The amber total, 3 + 3 = 6 per plan, is taken off the cycle to get the green time to share, so
  // it is computed before the ratios are collected or applied.
  c.ComputeAmberTotals();
  EXPECT_EQ(c.amberTotals.at(0), 6);
  c.CollectGreenRatioParameters(ratios, offsets, upper, lower);
  ASSERT_EQ(ratios.size(), 2u);
  EXPECT_NEAR(ratios[0], 21.0 / 84.0, 1e-12);
  EXPECT_NEAR(ratios[1], 63.0 / 84.0, 1e-12);
  // The offset of 0 is first raised to 5 s, then scaled by 0.0125; applying divides by the same
  // factor, so 0.5 below becomes 40 s.
  EXPECT_NEAR(offsets[0], 5 * 0.0125, 1e-12);
  EXPECT_EQ(upper, (std::vector<double>{0.8, 0.8}));
  EXPECT_EQ(lower, (std::vector<double>{0.1, 0.1}));

  // G = 0.3 x 300 - 6 = 84 shared in the ratios' proportions: greens 21 and 63.
  c.plans.at(0).at(1).greenTime = 0;
  // Only the proportions count, as the ratios are divided by their sum of 0.5: 84 x 0.125 / 0.5 =
  // 21 and 84 x 0.375 / 0.5 = 63.
  c.ApplyGreenRatioParameters({0.125, 0.375}, {0.5, 0.9});
  EXPECT_EQ(c.plans.at(0).at(1).greenTime, 21);
  EXPECT_EQ(c.plans.at(0).at(2).greenTime, 63);
  EXPECT_EQ(c.plans.at(0).at(1).offset, 40);
  EXPECT_EQ(c.plans.at(0).at(2).offset, 0);
  // Ratios 0.2 and 0.6: 84 x 0.6 / 0.8 is 63 whole seconds, not 62 after binary rounding.
  c.ApplyGreenRatioParameters({0.2, 0.6}, {0.5, 0.9});
  EXPECT_EQ(c.plans.at(0).at(1).greenTime, 21);
  EXPECT_EQ(c.plans.at(0).at(2).greenTime, 63);
  // Limits: at most the max green, then at least the min green.
  c.plans.at(0).at(2).maxGreenTime = 50;
  c.plans.at(0).at(1).minGreenTime = 30;
  // The limits turn 21 into 30 and 63 into 50. The greens then add up to 80, and the 4 s left of
  // the 84 are not shared out again.
  c.ApplyGreenRatioParameters({0.125, 0.375}, {0.5, 0.9});
  EXPECT_EQ(c.plans.at(0).at(1).greenTime, 30);
  EXPECT_EQ(c.plans.at(0).at(2).greenTime, 50);
  // All ratios 0: every phase gets its minimum green.
  c.ApplyGreenRatioParameters({0, 0}, {0, 0});
  EXPECT_EQ(c.plans.at(0).at(1).greenTime, 30);
  EXPECT_EQ(c.plans.at(0).at(2).greenTime, 0);

  // No green time left in the cycle gives ratio 0 instead of a division by zero.
  c.SetCycleUnits({{0, 0.02}});
  c.CollectGreenRatioParameters(ratios, offsets, upper, lower);
  // The cycle is 0.02 x 300 = 6 s, all taken by the 6 s of amber computed earlier. Phase 1 still
  // has a green of 30, so the 0 comes from the empty remainder and not from the phase.
  EXPECT_EQ(ratios[0], 0.0);
}
