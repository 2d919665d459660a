// Linked into the program (and only there): the families that are here plug
// into the world before main runs. The registry, the geometry scheme and the
// level hooks are constant-initialised, so they are in place first.
#include "actors/registration.h"

namespace {

[[maybe_unused]] const bool registered = (registerActorFamilies(), true);

}  // namespace
