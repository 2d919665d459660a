// Engine-internal helpers of the search path and file names.
#pragma once

#include <cstdio>
#include <string>

// Opens the host file of the name for reading (mode "rb" or "r") when the
// name resolves to a regular file; a directory of that name, which fopen
// would open, or a device is not a file the engine reads. 0 otherwise. The
// resolved host path goes to path when it is given.
FILE* kvOpenRegularFile(const char* name, const char* mode, std::string* path = nullptr);
