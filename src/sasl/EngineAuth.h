// The sign-in settings the three engines share beyond user name and password: the
// OAuth 2.0 access token (obtained and refreshed by the host) and whether a
// mechanism that reveals its secret may go over a connection without TLS. Smtp,
// Pop3 and Imap4 derive their engines from it, so the fields have the same names.
#pragma once

#include <cstdint>
#include <string>

#include "codec/Unicode.h"
#include "foundation/CString.h"
#include "sasl/Sasl.h"

namespace Korvel {

struct EngineAuth {
    /// The access token for XOAUTH2 and OAUTHBEARER.
    CString m_AccessToken;
    /// Nonzero: PLAIN, LOGIN, XOAUTH2 and OAUTHBEARER may go over a connection
    /// without TLS.
    int32_t m_bAllowClearAuth = 0;

    /// The credentials of a `mechanism` exchange for `user` and `password` (engine
    /// text, UTF-8). SCRAM (RFC 5802 section 5.1) and the OAuth mechanisms (RFC 7628
    /// section 3.1) take UTF-8; PLAIN, LOGIN and CRAM-MD5 keep the Shift-JIS bytes
    /// they always sent where Shift-JIS holds the text (Unicode::LegacyWireText).
    Sasl::Credentials SaslCredentials(Sasl::Mechanism mechanism, const CString& user,
                                      const CString& password) const {
        const bool utf8 = mechanism == Sasl::Mechanism::ScramSha1 ||
                          mechanism == Sasl::Mechanism::ScramSha256 || Sasl::UsesToken(mechanism);
        if (utf8) {
            return {Bytes(user), Bytes(password), Bytes(m_AccessToken)};
        }
        return {Unicode::LegacyWireText(Bytes(user)), Unicode::LegacyWireText(Bytes(password)),
                Bytes(m_AccessToken)};
    }
    /// True when the secret of `mechanism` is set.
    bool HasSecretFor(Sasl::Mechanism mechanism, const CString& password) const {
        return Sasl::UsesToken(mechanism) ? !m_AccessToken.IsEmpty() : !password.IsEmpty();
    }
    /// What an automatic choice may use; `underTls`: the connection is under TLS.
    Sasl::ChoiceLimits ChoiceLimitsFor(const CString& password, bool underTls) const {
        return {!password.IsEmpty(), !m_AccessToken.IsEmpty(), underTls || m_bAllowClearAuth != 0};
    }
    /// True when `mechanism` may run: it keeps its secret, or TLS protects the
    /// connection, or the host allows it in the clear.
    bool MayRun(Sasl::Mechanism mechanism, bool underTls) const {
        return !Sasl::RevealsSecret(mechanism) || underTls || m_bAllowClearAuth != 0;
    }

  private:
    static std::string Bytes(const CString& text) {
        return {static_cast<const char*>(text), static_cast<std::size_t>(text.GetLength())};
    }
};

}  // namespace Korvel
