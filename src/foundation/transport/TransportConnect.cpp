// Transport: the connect steps, the host lookup and the close steps.
#include <cctype>
#include <string>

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

    uint32_t address = 0;
    if (!ResolveHost(address, error)) {
        m_dwLastSockError = error;
        CloseConnection();
        return RefuseSetup(numbers.hostNotResolved);
    }
    return ConnectSocket(address);
}

bool Transport::ResolveHost(uint32_t& addressNetworkOrder, int32_t& error) const {
    const char* host = m_RemoteHost;
    if (m_profile.hostLookup == HostLookup::AddressWhenNoLetter && !ContainsAsciiLetter(host)) {
        if (Platform::ParseDottedAddress(host, addressNetworkOrder)) {
            return true;
        }
        error = Platform::Wsa::kHostNotFound;
        return false;
    }
    return Platform::LookupHostByName(host, addressNetworkOrder, error);
}

int16_t Transport::ConnectSocket(uint32_t addressNetworkOrder) {
    const auto port = static_cast<uint16_t>(m_sRemotePort);
    int32_t error = 0;
    // A cancellation asked for before the socket was watched stops here; one
    // asked for later shuts the socket down and so ends the connect's wait.
    const Platform::ConnectOutcome outcome =
        CancelRequested() ? Platform::ConnectOutcome::Failed
        : m_lConnectTimeOut > 0
            ? Platform::ConnectWithin(m_hSocket, addressNetworkOrder, port, m_lConnectTimeOut,
                                      error)
            : Platform::ConnectBlocking(m_hSocket, addressNetworkOrder, port, error);
    if (outcome != Platform::ConnectOutcome::Connected || CancelRequested()) {
        m_dwLastSockError = CancelRequested() ? Platform::Wsa::kInterrupted : error;
        CloseConnection();
        if (CancelRequested()) {
            return m_profile.numbers.connectFailed;
        }
        return Refuse(m_profile.numbers.connectFailed, m_dwLastSockError);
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
