// Argument checks of the public engine operations: a required pointer (an
// object, a buffer or a callback) that is null records error 1.
#pragma once

#include "engine/kv.h"

template <typename... Pointers>
inline bool kvPresent(Pointers... pointers) {
  if (((pointers != nullptr) && ...)) return true;
  KvSetError(kKvErrorNullArgument);
  return false;
}
