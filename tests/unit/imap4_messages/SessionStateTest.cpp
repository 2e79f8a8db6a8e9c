// The engine's session state: capabilities from responses and response codes
// (and forgotten when they may change), EXISTS, UIDVALIDITY and UIDNEXT, and
// sequence numbers carried through the expunges that came since a mark.
#include "imap4/Imap4SessionState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Korvel {
namespace {

TEST(SessionStateTest, CapabilitiesFromEachPlaceTheyCome) {
    struct Case {
        const char* label;
        std::string line;
        bool completion;
        bool known;
        bool uidPlus;
    };
    const Case cases[] = {
        {"response", "* CAPABILITY IMAP4rev1 UIDPLUS IDLE\r\n", false, true, true},
        {"greeting code", "* OK [CAPABILITY IMAP4rev1 uidplus] ready\r\n", false, true, true},
        {"completion code", "tk3 OK [CAPABILITY IMAP4rev1 SASL-IR] Logged in\r\n", true, true,
         false},
        {"other code", "* OK [UIDVALIDITY 3] x\r\n", false, false, false},
        {"near name", "* CAPABILITY IMAP4rev1 UIDPLUSX\r\n", false, true, false},
        {"plain greeting", "* OK IMAP4rev1 ready\r\n", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Imap4SessionState state;
        c.completion ? state.ObserveCompletion(c.line) : state.Observe(c.line);
        EXPECT_EQ(state.KnowsCapabilities(), c.known);
        EXPECT_EQ(state.HasCapability("UIDPLUS"), c.uidPlus);
        state.ForgetCapabilities();
        EXPECT_FALSE(state.KnowsCapabilities());
        EXPECT_FALSE(state.HasCapability("UIDPLUS"));
    }
}

TEST(SessionStateTest, MailboxValuesAndTheirReset) {
    Imap4SessionState state;
    EXPECT_FALSE(state.Exists());
    for (const char* line : {"* 12 EXISTS\r\n", "* OK [UIDVALIDITY 1700] ok\r\n",
                             "* OK [UIDNEXT 88] ok\r\n", "* 3 RECENT\r\n", "* 4 EXPUNGE\r\n"}) {
        state.Observe(line);
    }
    EXPECT_EQ(state.Exists(), 11U);  // an expunge takes one away
    EXPECT_EQ(state.UidValidity(), 1700U);
    EXPECT_EQ(state.UidNext(), 88U);
    state.Observe("* 0 EXISTS");
    EXPECT_EQ(state.Exists(), 0U);
    state.ResetMailbox();
    EXPECT_FALSE(state.Exists());
    EXPECT_FALSE(state.UidValidity());
    EXPECT_EQ(state.ExpungeMark(), 0U);
}

TEST(SessionStateTest, AssignedUidsAndTheModSequence) {
    struct Case {
        const char* label;
        std::string line;
        bool completion;
        std::string copied;    // "validity source target", "" for none
        std::string appended;  // "validity target", "" for none
    };
    const Case cases[] = {
        {"copy completion", "tk4 OK [COPYUID 38 4:6,9 101:104] done\r\n", true, "38 4:6,9 101:104",
         ""},
        {"move's untagged ok", "* OK [COPYUID 7 12 1] moved\r\n", false, "7 12 1", ""},
        {"append completion", "tk5 OK [APPENDUID 1700000000 4242] done\r\n", true, "",
         "1700000000 4242"},
        {"validity no number", "tk4 OK [COPYUID x 1 2] done\r\n", true, "", ""},
        {"a word too few", "tk4 OK [COPYUID 38 1] done\r\n", true, "", ""},
        {"a word too many", "tk5 OK [APPENDUID 1 2 3] done\r\n", true, "", ""},
        {"a set with other text", "tk4 OK [COPYUID 38 1 2;x] done\r\n", true, "", ""},
        {"validity past 32 bits", "tk5 OK [APPENDUID 4294967296 2] done\r\n", true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Imap4SessionState state;
        c.completion ? state.ObserveCompletion(c.line) : state.Observe(c.line);
        const auto& copy = state.CopyUids();
        EXPECT_EQ(copy ? std::to_string(copy->uidValidity) + " " + copy->source + " " + copy->target
                       : std::string(),
                  c.copied);
        const auto& append = state.AppendUids();
        EXPECT_EQ(
            append ? std::to_string(append->uidValidity) + " " + append->target : std::string(),
            c.appended);
        state.ForgetAssignedUids();
        EXPECT_FALSE(state.CopyUids() || state.AppendUids());
    }
    Imap4SessionState state;
    state.Observe("* OK [HIGHESTMODSEQ 90071992547409] ok\r\n");
    EXPECT_EQ(state.HighestModSeq(), 90071992547409U);
    state.Observe("* OK [NOMODSEQ] none kept\r\n");
    EXPECT_FALSE(state.HighestModSeq());
    state.Observe("* OK [HIGHESTMODSEQ 5] ok\r\n");
    state.ResetMailbox();
    EXPECT_FALSE(state.HighestModSeq());
}

TEST(SessionStateTest, SequenceNumbersFollowTheExpunges) {
    struct Case {
        std::vector<uint32_t> expunged;  // in the order the server reported them
        uint32_t sequence;
        std::optional<uint32_t> now;
    };
    const Case cases[] = {
        {{}, 5, 5U},
        {{2}, 5, 4U},
        {{9}, 5, 5U},
        {{5}, 5, std::nullopt},
        {{2, 2}, 5, 3U},            // messages 2 and 3 of before
        {{2, 4}, 5, std::nullopt},  // after 2 went, the message was 4
        {{1, 1, 1, 1}, 5, 1U},
    };
    for (const Case& c : cases) {
        Imap4SessionState state;
        state.Observe("* 1 EXPUNGE");  // before the mark: not counted
        const std::size_t mark = state.ExpungeMark();
        for (const uint32_t n : c.expunged) {
            state.Observe("* " + std::to_string(n) + " EXPUNGE\r\n");
        }
        EXPECT_EQ(state.SequenceNow(c.sequence, mark), c.now) << testing::PrintToString(c.expunged);
    }
}

TEST(SessionStateTest, SequenceSetsJoinRuns) {
    EXPECT_EQ(SequenceSetOf({}), "");
    EXPECT_EQ(SequenceSetOf({7}), "7");
    EXPECT_EQ(SequenceSetOf({107, 105, 106}), "105:107");
    EXPECT_EQ(SequenceSetOf({1, 3, 4, 9, 9, 10}), "1,3:4,9:10");
    EXPECT_EQ(SequenceSetOf({4294967295U, 4294967294U}), "4294967294:4294967295");
}

}  // namespace
}  // namespace Korvel
