#pragma once

#include <cstddef>

namespace kiravo {

// Whether a limit on the address space (ulimit -v) leaves room for one more thread of a run:
// its stack, the pool of memory the C library makes for a thread that allocates, and `bytes`
// of its own, with a margin for the rest of the run. Always true where there is no limit.
// A thread made where there is no room would still be made, and the run would then fail on
// the next buffer any thread needs; with fewer threads it gives the same result.
bool Room_For_Another_Thread(std::size_t bytes);

}  // namespace kiravo
