// Transport: the connect steps, the host lookup (both families) and the close steps.
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/transport/Transport.h"
#include "platform/SocketErrors.h"

namespace Korvel {

namespace {

bool ContainsAsciiLetter(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) {
            return true;
        }
    }
    return false;
}

}  // namespace

int16_t Transport::OpenConnection() {
    const TransportNumbers& numbers = m_profile.numbers;
    if (m_bConnected != 0) {
        return Refuse(numbers.alreadyConnected, 0);
    }
    if (m_RemoteHost.IsEmpty() != 0) {
        return Refuse(numbers.emptyHost, 0);
    }
    if (m_sRemotePort <= 0) {
        return Refuse(numbers.badPort, 0);
    }
    // A socket the engine left open without a session is closed, not leaked.
    if (m_hSocket != Platform::kNoSocket || m_bSockInit != 0) {
        CloseConnection();
    }

    const uint16_t asked = m_profile.socketLibraryVersion;
    uint16_t granted = 0;
    int32_t error = 0;
    if (!Platform::StartSocketLibrary(asked, granted, error)) {
        m_dwLastSockError = error;
        return RefuseSetup(numbers.libraryStartFailed);
    }
    if (granted != asked) {
        m_dwLastSockError = error;
        Platform::StopSocketLibrary();
        return RefuseSetup(numbers.libraryVersionWrong);
    }

    m_bSockInit = 1;
    m_hSocket = Platform::CreateStreamSocket(error);
    if (m_hSocket == Platform::kNoSocket) {
        m_dwLastSockError = error;
        Platform::StopSocketLibrary();
        m_bSockInit = 0;
        return RefuseSetup(numbers.socketNotCreated);
    }
    m_socketStream.Attach(m_hSocket);
    m_pStream = &m_socketStream;
    m_receive.Clear();
    m_bCutAfterCR = false;
    m_bLost = false;
    if (m_pHooks != nullptr) {
        m_pHooks->WatchSocket(m_hSocket);
    }

    std::vector<Platform::SocketAddress> addresses;
    if (!ResolveHost(addresses, error)) {
        m_dwLastSockError = error;
        CloseConnection();
        return RefuseSetup(numbers.hostNotResolved);
    }
    return ConnectSocket(addresses);
}

bool Transport::ResolveHost(std::vector<Platform::SocketAddress>& addresses, int32_t& error) const {
    const std::string_view host(m_RemoteHost, static_cast<std::size_t>(m_RemoteHost.GetLength()));
    const auto port = static_cast<uint16_t>(m_sRemotePort);
    if (m_profile.hostLookup == HostLookup::AddressWhenNoLetter &&
        !ContainsAsciiLetter(m_RemoteHost)) {
        Platform::SocketAddress address;
        if (Platform::ParseNumericAddress(host, port, address)) {
            addresses.assign(1, address);
            return true;
        }
        error = Platform::Wsa::kHostNotFound;
        return false;
    }
    return Platform::LookupHostAddresses(host, port, addresses, error);
}

int16_t Transport::ConnectSocket(const std::vector<Platform::SocketAddress>& addresses) {
    // The socket of the creation step is IPv4; the one that connects is of the
    // family of the address that answered first, and takes its place.
    Platform::SocketHandle connected = Platform::kNoSocket;
    int32_t error = 0;
    // A cancellation asked for before this step stops here; one asked for during
    // it wakes the attempts' wait (the hooks' wake descriptor).
    const Platform::ConnectOutcome outcome =
        CancelRequested() ? Platform::ConnectOutcome::Failed
                          : Platform::ConnectToFirstReachable(addresses, m_lConnectTimeOut,
                                                              connected, error, WakeDescriptor());
    if (outcome != Platform::ConnectOutcome::Connected || CancelRequested()) {
        Platform::CloseSocket(connected);
        m_dwLastSockError = CancelRequested() ? Platform::Wsa::kInterrupted : error;
        CloseConnection();
        if (CancelRequested()) {
            return m_profile.numbers.connectFailed;
        }
        return Refuse(m_profile.numbers.connectFailed, m_dwLastSockError);
    }
    m_socketStream.Detach();
    // The connected socket is the one a cancellation must reach from now on.
    if (m_pHooks != nullptr) {
        m_pHooks->WatchSocket(connected);
    }
    Platform::CloseSocket(m_hSocket);
    m_hSocket = connected;
    m_socketStream.Attach(m_hSocket);
    if (CancelRequested()) {
        m_dwLastSockError = Platform::Wsa::kInterrupted;
        CloseConnection();
        return m_profile.numbers.connectFailed;
    }
    if (m_pHooks != nullptr && m_pHooks->Logs()) {
        m_pHooks->Log(LogKind::Connected, "connected to " + std::string(m_RemoteHost) + ":" +
                                              std::to_string(m_sRemotePort));
    }
    return 0;
}

void Transport::CloseConnection() {
    m_pStream->Close();
    m_pStream = &m_socketStream;
    m_socketStream.Detach();
    if (m_hSocket != Platform::kNoSocket && m_pHooks != nullptr) {
        m_pHooks->WatchSocket(Platform::kNoSocket);
        m_pHooks->Log(LogKind::Closed, "closed");
    }
    Platform::CloseSocket(m_hSocket);
    m_hSocket = Platform::kNoSocket;
    if (m_bSockInit != 0) {
        Platform::StopSocketLibrary();
    }
    m_bSockInit = 0;
    m_receive.Clear();
    m_bCutAfterCR = false;
    m_bLost = false;
}

int16_t Transport::Refuse(int16_t number, int32_t shownNumber) {
    if (m_pSink != nullptr) {
        m_pSink->ShowTransportMessage(number, shownNumber);
    }
    return number;
}

int16_t Transport::RefuseSetup(int16_t number) {
    return Refuse(number, m_profile.setupFailureShowsError ? m_dwLastSockError : 0);
}

}  // namespace Korvel
