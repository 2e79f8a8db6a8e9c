// What the TLS integration tests of Smtp, Pop3 and Imap4 share: the component
// with every wait bounded, the test CA as TlsCAFile and messages off, its trace in
// a folder of its own (named after the test, removed afterwards), and the trace's
// text. The real servers must be running (KORVEL_REQUIRE_MAIL_SERVERS).
#pragma once

#include <korvel/Platform.h>
#include <korvel/Values.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/MailServers.h"
#include "support/TestData.h"

namespace Korvel::Test {

template <typename Component>
class TlsSessionFixture : public testing::Test {
  protected:
    void SetUp() override {
        KORVEL_REQUIRE_MAIL_SERVERS();
        SetMessageBoxHandler([this](const std::string& text, int32_t) { shown.push_back(text); });
        std::string name = "korvel-tls-" + std::to_string(::getpid()) + "-" +
                           testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) {
            c = c == '/' ? '-' : c;
        }
        dir = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(dir);
        trace = (dir / "trace.log").string();
        component.SetShowErrorMessage(tkErrorMessageOff);
        component.SetReceiveTimeOut(60000);
        component.SetSendTimeOut(60000);
        component.SetConnectTimeOut(10000);
        component.SetTlsCAFile(MailServers::Tls().caFile);
        component.SetTraceOption(tkTraceToFile);
        component.SetTraceFileName(trace);
    }
    void TearDown() override {
        SetMessageBoxHandler({});
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    void Aim(SecurityValues security, const std::string& host, std::uint16_t port) {
        component.SetSecurity(security);
        component.SetRemoteHost(host);
        component.SetRemotePort(static_cast<int16_t>(port));
    }

    std::string Trace() const { return ReadFile(trace); }

    Component component;
    std::vector<std::string> shown;
    std::filesystem::path dir;
    std::string trace;
};

}  // namespace Korvel::Test
