// Linked into the program (and only there): the world installs its services
// into the entry's table before main runs. The table starts filled with the
// shell's stand-ins and is constant-initialised, so it is in place first.
#include "world/services.h"

namespace {

[[maybe_unused]] const bool installed = (installWorldServices(), true);

}  // namespace
