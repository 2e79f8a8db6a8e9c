// The engine behind a Pop3 component, for the library's own tests and tools that
// need to look at or drive Pop3Core directly.
#pragma once

#include <korvel/Pop3.h>

#include "pop3/Pop3Core.h"

namespace Korvel {

class Pop3EngineAccess {
  public:
    Pop3EngineAccess() = delete;

    /// The component's engine (it lives as long as the component).
    static Pop3Core& Engine(Pop3& pop3) { return *pop3.m_pCore; }
};

}  // namespace Korvel
