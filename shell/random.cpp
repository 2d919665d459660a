// The 4.3BSD additive-feedback generator.
#include "shell/random.h"

namespace {

constexpr int32_t kDegree = 31, kSeparation = 3, kType = 3;

constexpr int32_t draw(BsdRandomState& s) {
  s.words[s.front] += s.words[s.rear];  // wraps at 32 bits
  auto result = int32_t(s.words[s.front] >> 1);
  if (++s.front >= kDegree) {
    s.front = 0;
    ++s.rear;
  } else if (++s.rear >= kDegree) {
    s.rear = 0;
  }
  return result;
}

constexpr BsdRandomState seeded(uint32_t seed) {
  BsdRandomState s{};
  s.type = kType;
  s.degree = kDegree;
  s.separation = kSeparation;
  s.words[0] = seed;
  for (int32_t i = 1; i < kDegree; i++) s.words[i] = 1103515245u * s.words[i - 1] + 12345u;
  s.front = kSeparation;
  s.rear = 0;
  for (int32_t i = 0; i < 10 * kDegree; i++) draw(s);
  return s;
}

// The library's published table is the state that seeding with 1 leaves:
// its 310 discarded draws bring both indices back to where they started.
constexpr BsdRandomState kInitialState = seeded(1);
static_assert(kInitialState.front == kSeparation && kInitialState.rear == 0);

}  // namespace

BsdRandomState bsdRandomState = kInitialState;

int32_t bsdRandom() { return draw(bsdRandomState); }

void bsdSrandom(uint32_t seed) { bsdRandomState = seeded(seed); }

BsdRandomState bsdSeededState(uint32_t seed) { return seeded(seed); }
