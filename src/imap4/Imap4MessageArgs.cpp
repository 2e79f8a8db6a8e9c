// Host values for the message methods' commands (see Imap4MessageArgs.h).
#include "imap4/Imap4MessageArgs.h"

#include "codec/Unicode.h"
#include "imap4/Imap4Command.h"
#include "imap4/Imap4Status.h"

namespace Korvel {

namespace {

/// Ends in "{digits}" or "{digits+}": a synchronising or non-synchronising
/// literal marker (RFC 3501 section 4.3, RFC 7888), after which the server would
/// take the next bytes as data.
bool EndsWithLiteralMarker(std::string_view value) {
    if (!value.ends_with('}')) {
        return false;
    }
    value.remove_suffix(1);
    if (value.ends_with('+')) {
        value.remove_suffix(1);
    }
    size_t digits = 0;
    while (digits < value.size() && value[value.size() - 1 - digits] >= '0' &&
           value[value.size() - 1 - digits] <= '9') {
        ++digits;
    }
    return digits > 0 && digits < value.size() && value[value.size() - 1 - digits] == '{';
}

}  // namespace

bool IsUnsafeCommandValue(std::string_view value) {
    return Imap4Command::HoldsLineBreak(value) || EndsWithLiteralMarker(value);
}

int16_t CheckSequenceSet(std::string_view set) {
    return IsUnsafeCommandValue(set) ? Imap4Status::kBadMessageId : 0;
}

int16_t CheckCommandValue(std::string_view value) {
    return IsUnsafeCommandValue(value) ? Imap4Status::kUnsafeArgument : 0;
}

std::string OutgoingText(std::string_view engineText) {
    return Unicode::LegacyWireText(engineText);
}

}  // namespace Korvel
