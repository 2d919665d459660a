// What the fuzz targets that drive the network share: a fresh transport on
// the headless hub, and the records of their inputs. After the input's
// set-up byte, each record is a tag byte, a u16 little-endian length taken
// modulo 601, and that many bytes (fewer where the input ends first).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/datagram.h"
#include "platform/headless.h"
#include "platform/system.h"
#include "shell/transport.h"

// Waits move the clock on by a tenth of a second a turn, so that a barrier
// that nobody answers ends after some thirty turns.
inline void quickWaitTurn() { headlessAdvanceMilliseconds(100); }
inline void noWaitingLine(int32_t, int32_t) {}

// The headless hub, and this machine's transport new at address self, not
// open yet, with quick waits and no waiting line.
inline void freshHubTransport(uint32_t self) {
  platformSetFamily(kPlatformHeadless);
  headlessReset();
  datagramHubReset();
  datagramUseBackend(&kHubDatagrams);
  ipxHooks = {noWaitingLine, quickWaitTurn};
  ipx = IpxTransport{};
  ipx.nodeAddress = self;
}

struct InputRecord {
  uint8_t tag;
  const uint8_t* bytes;
  size_t length;
};

// The record at *at, moving *at past it; false once the input has ended.
inline bool nextInputRecord(const uint8_t* data, size_t size, size_t* at, InputRecord* out) {
  if (*at >= size) return false;
  out->tag = data[(*at)++];
  size_t length = 0;
  if (*at + 2 <= size) length = (size_t(data[*at]) | size_t(data[*at + 1]) << 8) % 601;
  *at += 2;
  if (*at > size) *at = size;
  if (length > size - *at) length = size - *at;
  out->bytes = data + *at;
  out->length = length;
  *at += length;
  return true;
}
