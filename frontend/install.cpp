// Linked into the program (and only there): the front end puts its hook into
// the play screen before main runs. The hook table is constant-initialised,
// so it is in place first.
#include "frontend/stageresults.h"

namespace {

[[maybe_unused]] const bool installed = (installFrontEnd(), true);

}  // namespace
