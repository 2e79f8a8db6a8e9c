// The ByteStream of a plain TCP connection.
#pragma once

#include "foundation/transport/ByteStream.h"
#include "platform/Socket.h"

namespace Korvel {

/// A platform transfer's outcome in ByteStream form (the socket's and the TLS
/// session's alike).
StreamResult FromTransfer(const Platform::TransferResult& result);

/// Reads and writes a connected socket that it does not own: the transport that
/// attaches the socket also closes it.
class SocketStream final : public ByteStream {
  public:
    void Attach(Platform::SocketHandle socket) { m_socket = socket; }
    void Detach() { m_socket = Platform::kNoSocket; }
    Platform::SocketHandle Handle() const { return m_socket; }

    StreamResult Read(std::span<char> into, int32_t timeoutMs) override;
    StreamResult Write(std::span<const char> from, int32_t timeoutMs) override;
    /// Forgets the socket; nothing is sent.
    void Close() override { Detach(); }

  private:
    Platform::SocketHandle m_socket = Platform::kNoSocket;
};

}  // namespace Korvel
