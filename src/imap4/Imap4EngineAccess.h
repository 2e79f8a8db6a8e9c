// The engine behind an Imap4 component, for the library's own tests and tools that
// need to look at or drive Imap4Core directly.
#pragma once

#include <korvel/Imap4.h>

#include "imap4/Imap4Core.h"

namespace Korvel {

class Imap4EngineAccess {
  public:
    Imap4EngineAccess() = delete;

    /// The component's engine; null after Dispose().
    static Imap4Core* Engine(Imap4& imap) { return imap.m_pCore.get(); }
};

}  // namespace Korvel
