#pragma once

#include <string_view>

namespace kiravo {

// Puts a stand-in on each of the standard descriptors 0 to 2 that is closed: /dev/null, open
// the other way round, so that every read of it and every write to it fails with a message.
void Fill_Closed_Standard_Descriptors();

// Writes `text` to the standard output and, with `flush`, flushes it. On failure (a full
// disk, a closed output, a reader gone while SIGPIPE is ignored) tells so on the standard
// error and returns false; the caller then ends with status 1. With SIGPIPE at its default, a
// reader gone ends the process quietly as usual.
bool Write_Standard_Output(std::string_view text, bool flush = true);

}  // namespace kiravo
