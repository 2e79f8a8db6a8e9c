// ReceiveBuffer: refilling from the stream.
#include "foundation/transport/ReceiveBuffer.h"

namespace Korvel {

StreamResult ReceiveBuffer::Refill(ByteStream& stream, int32_t timeoutMs) {
    m_begin = m_end = 0;
    const StreamResult result = stream.Read(std::span<char>(m_bytes), timeoutMs);
    if (result.outcome == StreamResult::Outcome::Transferred) {
        m_end = result.bytes;
    }
    return result;
}

}  // namespace Korvel
