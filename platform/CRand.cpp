/*
 * Steps a per-thread state that wraps modulo 2^32.
 */
#include "platform/CRand.h"

namespace platform {
namespace {
thread_local unsigned int holdRand = 1;
}

int Rand() {
  holdRand = holdRand * 214013u + 2531011u;
  // After seed 1 the state 2745024 gives 41.
  return static_cast<int>((holdRand >> 16) & 0x7fffu);
}

void Srand(unsigned int seed) { holdRand = seed; }

}  // namespace platform
