// The actor messages this machine queues, as the tests look at them: each
// one's header, its common fields' flag word and the family's body after
// those fields, taken from the message layer's trace as it is queued.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "world/littleendian.h"
#include "world/netmessages.h"
#include "world/objectref.h"

constexpr size_t kQueuedBodyBytes = 160;
struct QueuedObjectMessage {
  int32_t type;
  uint32_t destination;  // player bits
  uint8_t arg1, arg2;
  GameObject* object;  // the record arg1 names in the type's family
  uint32_t commonMask;
  uint8_t body[kQueuedBodyBytes];
  size_t length;
};
inline std::vector<QueuedObjectMessage> queuedObjectMessages;

// The bytes the common fields take at the start of bytes (n of them), 0
// when they do not fit.
inline size_t commonFieldsLength(const uint8_t* bytes, size_t n) {
  if (n < 4) return 0;
  const uint32_t flags = getLittle32(bytes);
  size_t at = 4;
  if (flags & 0x03) at += 4;
  if (flags & 0x05) at += 4;
  if (flags & 0x09) at += at < n && bytes[at] == 255 ? 1 : 2;
  if (flags & 0x11) at += 32;
  if (flags & 0x20) at += 12;
  return at <= n ? at : 0;
}

inline void recordQueuedMessage(const uint8_t* m, int32_t length) {
  if (length < kNetHeaderSize || m[3] > kNetLastType || !netMessageRules[m[3]].typeCode) return;
  QueuedObjectMessage q{};
  q.type = m[3];
  q.destination = m[2];
  q.arg1 = m[4];
  q.arg2 = m[5];
  q.object = getObjectByType(netMessageRules[m[3]].typeCode, m[4]);
  const uint8_t* fields = m + kNetHeaderSize;
  const size_t n = size_t(length - kNetHeaderSize);
  const size_t common = commonFieldsLength(fields, n);
  if (common == 0) return;
  q.commonMask = getLittle32(fields);
  q.length = n - common < kQueuedBodyBytes ? n - common : kQueuedBodyBytes;
  std::memcpy(q.body, fields + common, q.length);
  queuedObjectMessages.push_back(q);
}
