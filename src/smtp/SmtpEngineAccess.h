// The engine behind an Smtp component, for the library's own tests and tools that
// need to look at or drive SmtpCore directly.
#pragma once

#include <korvel/Smtp.h>

#include "smtp/SmtpCore.h"

namespace Korvel {

class SmtpEngineAccess {
  public:
    SmtpEngineAccess() = delete;

    /// The component's engine; null after Dispose().
    static SmtpCore* Engine(Smtp& smtp) { return smtp.m_pCore.get(); }
};

}  // namespace Korvel
