#pragma once

// The C runtime's rand()/srand() as the engine relies on them: a linear congruential
// generator with RAND_MAX 32767 whose state belongs to the calling thread (a new thread
// starts from seed 1), so the worker thread and the GUI thread never disturb each other.
namespace platform {

inline constexpr int kRandMax = 32767;

// Next value in [0, kRandMax] from the calling thread's state.
int Rand();
// Restarts the calling thread's sequence.
void Srand(unsigned int seed);

}  // namespace platform
