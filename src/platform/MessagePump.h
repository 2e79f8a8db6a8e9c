// The engines' view of the host message pump installed with SetMessagePump.
#pragma once

namespace Korvel::Platform {

/// Removes and dispatches one waiting host message; false when none is waiting
/// or no pump is installed.
bool DispatchOneMessage();

}  // namespace Korvel::Platform
