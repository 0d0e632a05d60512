/*
 * Checks the random stream against the recurrence state = 48271 * state mod (2^31 - 1), and the
 * vector distances against hand-worked values. The stream tests compare raw states and exact
 * draws, so a change in the recurrence, the scaling or the draws a method uses shows up. The
 * distance test sends one table through three distances that share the same two iterators, so each
 * distance has to rewind them itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <vector>

#include "core/Iterator.h"
#include "core/RandomStream.h"
#include "core/VectorDistance.h"

namespace {

TEST(RandomStream, MinimalStandardSequence) {
  CRandomStream stream;
  stream.SetSeed(1);
  // Written as a product with the reciprocal because a division may differ in the last bit, and
  // the comparison is exact.
  EXPECT_EQ(stream.Uniform(), 48271.0 * (1.0 / 2147483647.0));
  EXPECT_EQ(stream.GetState(), 48271);
  stream.Uniform();
  EXPECT_EQ(stream.GetState(), 182605794);  // 48271^2 mod (2^31 - 1)

  stream.SetSeed(1);
  for (int i = 0; i < 10000; ++i) stream.Uniform();
  EXPECT_EQ(stream.GetState(), 399268537);
}

TEST(RandomStream, SeedsAndNumbers) {
  CRandomStream unseeded;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(unseeded.Uniform(), 1.0);

  CRandomStream a, b;
  // Numbers are handed out in order of construction, so no other stream may be created between
  // these two.
  EXPECT_EQ(b.GetNumber(), a.GetNumber() + 1);
  a.SetSeed(12345);
  b.SetSeed(12345);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a.Uniform(), b.Uniform());
  b.SetSeed(54321);
  EXPECT_NE(a.Uniform(), b.Uniform());

  // Clock readings on both sides bracket the seed, so the test holds even if the second changes in
  // between.
  const std::time_t before = std::time(nullptr);
  const std::int32_t seed = a.ResetSeed();
  EXPECT_GE(seed, static_cast<std::int32_t>(before));
  EXPECT_LE(seed, static_cast<std::int32_t>(std::time(nullptr)));
  EXPECT_EQ(a.GetState(), seed);
}

TEST(RandomStream, Draws) {
  CRandomStream stream;
  stream.SetSeed(1);
  const double u1 = 48271.0 / 2147483647.0;
  const double u2 = 182605794.0 / 2147483647.0;
  // The shortened 2 pi is part of the expected result: a fuller constant would move it by roughly
  // 7e-8, far beyond the tolerance. u1 and u2 are the first two draws after seed 1.
  const double expected = 10.0 + std::sin(6.2831852 * u2) * std::sqrt(-2.0 * std::log(u1)) * 2.0;
  EXPECT_NEAR(stream.Normal(10.0, 2.0), expected, 1e-12);

  CRandomStream ones;  // never seeded: every draw is exactly 1.0, so ln u1 = 0 gives the mean
  EXPECT_EQ(ones.Normal(3.0, 1.0), 3.0);
  // Shows that the comparison is strict: a draw of 1.0 is not below a probability of 1.0.
  EXPECT_EQ(ones.Bernoulli(1.0), -1);  // the draw is exactly 1.0

  stream.SetSeed(99);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(stream.Bernoulli(1.0), 1);
    EXPECT_EQ(stream.Bernoulli(0.0), -1);
    EXPECT_EQ(stream.TruncatedNormal(5.0, 2.0, 0.0), 5.0);
    EXPECT_EQ(stream.UniformRange(4.0, 4.0), 4.0);
    const double t = stream.TruncatedNormal(0.0, 1.0, 1.5);
    EXPECT_LE(std::fabs(t), 1.5);
    const double u = stream.UniformRange(-2.0, 3.0);
    // Draws lie above 0 and may reach 1, so the lower end is excluded and the upper end allowed.
    EXPECT_GT(u, -2.0);
    EXPECT_LE(u, 3.0);
  }
}

TEST(VectorDistance, Table) {
  struct Case {
    std::vector<double> a, b;
    bool aPresent, bPresent;
    double maxNorm, euclid, manhattan;
  };
  // The shorter sequence counts as padded with zeros: {1,5,3} against {2,1} differs by 1, 4 and 3,
  // so the maximum is 4 and the sum 8. A null iterator acts like an empty sequence.
  const Case cases[] = {
      {{1, 5, 3}, {2, 1}, true, true, 4.0, std::sqrt(1.0 + 16.0 + 9.0), 8.0},
      {{3, 0}, {0, 4}, true, true, 4.0, 5.0, 7.0},
      {{-7, 2}, {}, true, false, 7.0, std::sqrt(53.0), 9.0},
      {{}, {3, 4}, false, true, 4.0, 5.0, 7.0},
      {{}, {}, false, false, 0.0, 0.0, 0.0},
      // Sequences without items: a defined 0, not the largest of nothing.
      {{}, {}, true, true, 0.0, 0.0, 0.0},
      {{}, {}, true, false, 0.0, 0.0, 0.0},
  };
  const CMaxNormDistance maxNorm;
  const CMinkowskiDistance euclid(2);
  const CMinkowskiDistance manhattan(1);
  for (const Case& c : cases) {
    CValueIterator a(c.a);
    CValueIterator b(c.b);
    CIterator<const double>* pa = c.aPresent ? &a : nullptr;
    CIterator<const double>* pb = c.bPresent ? &b : nullptr;
    EXPECT_DOUBLE_EQ(maxNorm.Distance(pa, pb), c.maxNorm);
    EXPECT_DOUBLE_EQ(euclid.Distance(pa, pb), c.euclid);
    EXPECT_DOUBLE_EQ(manhattan.Distance(pa, pb), c.manhattan);
    // Each present sequence must be walked to its end, including the tail beyond the shorter one.
    EXPECT_TRUE(a.IsDone() || !c.aPresent);
    EXPECT_TRUE(b.IsDone() || !c.bPresent);
  }
  EXPECT_EQ(euclid.GetOrder(), 2);
}

}  // namespace
