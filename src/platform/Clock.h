// Time services: the millisecond tick counter, local time, the zone bias, the host name.
#pragma once

#include <cstdint>

namespace Korvel::Platform {

/// Milliseconds of a monotonic clock, wrapping at 2^32 like a 32-bit tick counter.
uint32_t GetTickCount();

}  // namespace Korvel::Platform
