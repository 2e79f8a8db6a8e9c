// SocketStream: the platform socket calls in ByteStream form.
#include "foundation/transport/SocketStream.h"

namespace Korvel {

StreamResult FromTransfer(const Platform::TransferResult& result) {
    using Platform::TransferOutcome;
    switch (result.outcome) {
        case TransferOutcome::Transferred:
            return {StreamResult::Outcome::Transferred, result.bytes, 0};
        case TransferOutcome::EndOfStream:
            return {StreamResult::Outcome::EndOfStream, 0, 0};
        case TransferOutcome::TimedOut:
            return {StreamResult::Outcome::TimedOut, 0, result.error};
        case TransferOutcome::Failed:
            break;
    }
    return {StreamResult::Outcome::Failed, 0, result.error};
}

StreamResult SocketStream::Read(std::span<char> into, int32_t timeoutMs) {
    return FromTransfer(Platform::ReceiveSome(m_socket, into.data(), into.size(), timeoutMs));
}

StreamResult SocketStream::Write(std::span<const char> from, int32_t timeoutMs) {
    return FromTransfer(Platform::SendSome(m_socket, from.data(), from.size(), timeoutMs));
}

}  // namespace Korvel
