// TlsStream: the TLS session's transfers in ByteStream form.
#include "foundation/transport/TlsStream.h"

#include "foundation/transport/SocketStream.h"

namespace Korvel {

StreamResult TlsStream::Read(std::span<char> into, int32_t timeoutMs) {
    return FromTransfer(m_session.Read(into.data(), into.size(), timeoutMs));
}

StreamResult TlsStream::Write(std::span<const char> from, int32_t timeoutMs) {
    return FromTransfer(m_session.Write(from.data(), from.size(), timeoutMs));
}

}  // namespace Korvel
