// IMAP AUTHENTICATE with the SASL mechanisms of sasl/Sasl.h (RFC 3501 section
// 6.2.2, SASL-IR of RFC 4959), and the CAPABILITY listing it and STARTTLS read.
//
// The exchange asks CAPABILITY first: the mechanism must be listed as "AUTH=name",
// and the initial response goes on the command line only when "SASL-IR" is; else
// the server's first (empty) challenge gets it. The server's OK is believed only
// when the mechanism says so (SCRAM: the server signature matched).
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imap4/Imap4Core.h"
#include "imap4/Imap4Status.h"

namespace Korvel {

namespace {

constexpr std::string_view kAuthPrefix = "AUTH=";
constexpr std::string_view kSaslIr = "SASL-IR";

bool IsCapabilitySeparator(char c) {
    return c == ' ' || c == '\r' || c == '\n' || c == '[' || c == ']';
}

bool SameWord(std::string_view word, std::string_view name) {
    return NamesCapability(word, name) && word.size() == name.size();
}

/// The mechanisms of the "AUTH=" words, separated by blanks.
std::string OfferedMechanisms(const std::vector<std::string_view>& words) {
    std::string offered;
    for (const std::string_view word : words) {
        if (word.size() > kAuthPrefix.size() && SameWord(word.substr(0, 4), "AUTH") &&
            word[kAuthPrefix.size() - 1] == '=') {
            offered.append(word.substr(kAuthPrefix.size()));
            offered += ' ';
        }
    }
    return offered;
}

}  // namespace

std::vector<std::string_view> Imap4Core::CapabilityWordsOf(std::string_view responses) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < responses.size()) {
        while (at < responses.size() && IsCapabilitySeparator(responses[at])) {
            ++at;
        }
        std::size_t end = at;
        while (end < responses.size() && !IsCapabilitySeparator(responses[end])) {
            ++end;
        }
        if (end > at) {
            words.push_back(responses.substr(at, end - at));
        }
        at = end;
    }
    return words;
}

int16_t Imap4Core::FetchCapabilities(std::string& capabilities) {
    m_Result.Empty();
    m_nResponseMode = kModeCapability;
    const int16_t status = SendCommand(Imap4Command("CAPABILITY"));
    m_nResponseMode = kModeNone;
    capabilities.assign(m_Result, static_cast<std::size_t>(m_Result.GetLength()));
    m_Result.Empty();
    return status;
}

int16_t Imap4Core::AuthenticateAuto() {
    std::string capabilities;
    if (const int16_t status = FetchCapabilities(capabilities); status != 0) {
        Err(status);
        return status;
    }
    const std::optional<Sasl::Mechanism> chosen =
        Sasl::StrongestOffered(OfferedMechanisms(CapabilityWordsOf(capabilities)),
                               ChoiceLimitsFor(m_Password, UnderTls()));
    if (!chosen) {
        Err(Imap4Status::kAuthNotOffered);
        return Imap4Status::kAuthNotOffered;
    }
    return ExchangeSasl(*chosen, CapabilityWordsOf(capabilities));
}

int16_t Imap4Core::AuthenticateWith(Sasl::Mechanism mechanism) {
    int16_t status = 0;
    if (!MayRun(mechanism, UnderTls())) {
        status = Imap4Status::kAuthNeedsTls;
    } else if (m_UserID.IsEmpty() || !HasSecretFor(mechanism, m_Password)) {
        status = Imap4Status::kUnsafeArgument;
    }
    std::string capabilities;
    if (status == 0) {
        status = FetchCapabilities(capabilities);
    }
    const std::vector<std::string_view> words = CapabilityWordsOf(capabilities);
    if (status == 0 && !Sasl::IsOffered(OfferedMechanisms(words), mechanism)) {
        status = Imap4Status::kAuthNotOffered;
    }
    if (status != 0) {
        Err(status);
        return status;
    }
    return ExchangeSasl(mechanism, words);
}

int16_t Imap4Core::ExchangeSasl(Sasl::Mechanism mechanism,
                                const std::vector<std::string_view>& words) {
    Sasl::SaslClient client(mechanism, SaslCredentials(mechanism, m_UserID, m_Password));
    Imap4Command command("AUTHENTICATE ");
    command.Text(Sasl::NameOf(mechanism));
    const bool saslIr = std::any_of(words.begin(), words.end(),
                                    [](std::string_view word) { return SameWord(word, kSaslIr); });
    if (const std::optional<std::string> initial = client.InitialResponse()) {
        Imap4Command withInitial = command;
        withInitial.Text(" ").MaskFromHere().Text(*initial);
        if (saslIr && !withInitial.IsTooLong(CurrentTag().size() + 1)) {
            command = withInitial;
        } else {
            client.DeferInitialResponse();
        }
    }
    command.AnswerChallenges(
        [&client](std::string_view challenge) { return client.Answer(challenge); });
    m_nResponseMode = kModeAuthenticate;
    int16_t status = SendCommand(command);
    m_nResponseMode = kModeNone;
    // A broken link keeps its own status; otherwise the mechanism's judgement wins.
    const bool linkBroke =
        status == Imap4Status::kSendFailed || status == Imap4Status::kReceiveFailed;
    if (!linkBroke && client.failure() == Sasl::Failure::TokenRefused && status != 0) {
        m_LastErrorText = CString(client.ServerErrorText().c_str());
        status = Imap4Status::kTokenRefused;
    } else if (!linkBroke && (client.failure() == Sasl::Failure::ServerNotProven ||
                              (status == 0 && !client.AcceptSuccess()))) {
        status = Imap4Status::kServerNotProven;
    }
    if (status != 0) {
        Err(status);
    }
    return status;
}

}  // namespace Korvel
