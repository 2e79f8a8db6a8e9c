#include <korvel/Platform.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/MessagePump.h"

namespace Korvel {
namespace {

struct Shown {
    std::string text;
    int32_t style;
};

class MessageBoxHook : public testing::Test {
  protected:
    void SetUp() override {
        SetMessageBoxHandler([this](const std::string& text, int32_t style) {
            m_shown.push_back({text, style});
        });
    }
    void TearDown() override { SetMessageBoxHandler(nullptr); }
    std::vector<Shown> m_shown;
};

TEST_F(MessageBoxHook, HandlerGetsUtf8TextAndStyle) {
    Platform::ShowMessageBox("ME104 ホスト", Platform::kMessageBoxIconExclamation);
    ASSERT_EQ(m_shown.size(), 1U);
    EXPECT_EQ(m_shown[0].text, "ME104 ホスト");
    EXPECT_EQ(m_shown[0].style, 48);
}

TEST_F(MessageBoxHook, NullTextShowsNothing) {
    Platform::ShowMessageBox(nullptr, 0);
    EXPECT_TRUE(m_shown.empty());
}

TEST(MessageBoxDefault, WritesOneLineToStandardError) {
    SetMessageBoxHandler(nullptr);
    testing::internal::CaptureStderr();
    Platform::ShowMessageBox("first\r\nsecond\nthird", Platform::kMessageBoxTaskModal);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "first second third\n");
}

class PumpHook : public testing::Test {
  protected:
    void TearDown() override { SetMessagePump({}); }
};

TEST_F(PumpHook, NoPumpDispatchesNothing) {
    EXPECT_FALSE(Platform::DispatchOneMessage());
}

TEST_F(PumpHook, DispatchesOneWaitingMessagePerCall) {
    int waiting = 2;
    int dispatched = 0;
    SetMessagePump({.hasMessage = [&] { return waiting > 0; },
                    .dispatchOne =
                        [&] {
                            --waiting;
                            ++dispatched;
                        }});
    EXPECT_TRUE(Platform::DispatchOneMessage());
    EXPECT_TRUE(Platform::DispatchOneMessage());
    EXPECT_FALSE(Platform::DispatchOneMessage());
    EXPECT_EQ(dispatched, 2);
}

TEST_F(PumpHook, PumpWithAnEmptyFunctionIsOff) {
    int dispatched = 0;
    SetMessagePump({.hasMessage = [] { return true; }, .dispatchOne = nullptr});
    EXPECT_FALSE(Platform::DispatchOneMessage());
    SetMessagePump({.hasMessage = nullptr, .dispatchOne = [&] { ++dispatched; }});
    EXPECT_FALSE(Platform::DispatchOneMessage());
    EXPECT_EQ(dispatched, 0);
}

}  // namespace
}  // namespace Korvel
