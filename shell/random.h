// The program's one source of random numbers: the additive-feedback
// generator of the 4.3BSD C library (degree 31, separation 3), its table,
// its seeding and its sequence exactly, so that demos and network games
// draw the same numbers on every machine. The host's rand and random are
// never used.
#pragma once

#include <cstdint>

struct BsdRandomState {
  uint32_t words[31];
  int32_t front;  // index of the word the next draw adds into
  int32_t rear;
  int32_t type, degree, separation;
};

// The one generator; unseeded it starts from the library's own table.
extern BsdRandomState bsdRandomState;

// The next number, 0 .. 2^31 - 1.
int32_t bsdRandom();
void bsdSrandom(uint32_t seed);

// The state that seeding with seed leaves (the library's table is the one of
// seed 1).
BsdRandomState bsdSeededState(uint32_t seed);
