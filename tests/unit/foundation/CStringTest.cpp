#include "foundation/CString.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace Korvel {
namespace {

int RefCountOf(const CString& s) {
    return s.GetData()->nRefCount;
}
int BufLengthOf(const CString& s) {
    return s.GetData()->nBufLength;
}
bool IsSharedEmpty(const CString& s) {
    return static_cast<const char*>(s) == _afxPchNil;
}
std::string Bytes(const CString& s) {
    return {static_cast<const char*>(s), static_cast<size_t>(s.GetLength())};
}

TEST(CStringLayout, IsOnePointerWithHeaderBeforeText) {
    static_assert(sizeof(CString) == sizeof(void*));
    static_assert(sizeof(_CStringData) == 12);
    CString s("abc");
    const auto* header = reinterpret_cast<const int32_t*>(static_cast<const char*>(s)) - 3;
    EXPECT_EQ(header[0], 1);  // count
    EXPECT_EQ(header[1], 3);  // length
    EXPECT_EQ(header[2], 3);  // exact-size buffer
    EXPECT_EQ(static_cast<const char*>(s)[3], '\0');
}

TEST(CStringEmpty, DefaultIsTheLockedSharedRecord) {
    CString s;
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_TRUE(s.IsEmpty());
    ASSERT_NE(static_cast<const char*>(s), nullptr);
    EXPECT_EQ(*static_cast<const char*>(s), '\0');
    EXPECT_TRUE(IsSharedEmpty(s));
    EXPECT_EQ(RefCountOf(s), -1);
    EXPECT_EQ(BufLengthOf(s), 0);
    CString copy(s);
    EXPECT_TRUE(IsSharedEmpty(copy));
    EXPECT_TRUE(IsSharedEmpty(AfxGetEmptyString()));
}

struct EmptyCase {
    const char* label;
    CString (*make)();
};

void PrintTo(const EmptyCase& c, std::ostream* os) {
    *os << c.label;
}

class CStringEmptyResults : public ::testing::TestWithParam<EmptyCase> {};

TEST_P(CStringEmptyResults, GiveTheSharedEmptyString) {
    const CString s = GetParam().make();
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_TRUE(IsSharedEmpty(s));
}

INSTANTIATE_TEST_SUITE_P(
    Constructors, CStringEmptyResults,
    ::testing::Values(EmptyCase{"null", [] { return CString(static_cast<const char*>(nullptr)); }},
                      EmptyCase{"emptyText", [] { return CString(""); }},
                      EmptyCase{"zeroCount", [] { return CString("abc", 0); }},
                      EmptyCase{"negativeCount", [] { return CString("abc", -5); }},
                      EmptyCase{"plusOfEmpties", [] { return CString() + CString(); }},
                      EmptyCase{"plusEmptyText", [] { return CString() + ""; }},
                      EmptyCase{"midPastEnd", [] { return CString("abc").Mid(10, 2); }},
                      EmptyCase{"midZeroCount", [] { return CString("abc").Mid(1, 0); }},
                      EmptyCase{"midNegativeCount", [] { return CString("abc").Mid(1, -4); }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CStringSharing, CopiesShareOneRecordAndCountIt) {
    CString a("hello");
    {
        CString b(a);
        CString c = a;
        EXPECT_EQ(static_cast<const char*>(b), static_cast<const char*>(a));
        EXPECT_EQ(RefCountOf(a), 3);
    }
    EXPECT_EQ(RefCountOf(a), 1);
}

TEST(CStringSharing, AssignmentBetweenOwnedRecordsShares) {
    CString src("source");
    CString dst("target");
    dst = src;
    EXPECT_EQ(static_cast<const char*>(dst), static_cast<const char*>(src));
    EXPECT_EQ(RefCountOf(src), 2);
    dst.MakeUpper();
    EXPECT_STREQ(dst, "SOURCE");
    EXPECT_STREQ(src, "source");
    EXPECT_EQ(RefCountOf(src), 1);
}

TEST(CStringSharing, AssignmentIntoTheEmptyStringMakesAPrivateCopy) {
    CString src("text");
    CString dst;
    dst = src;
    EXPECT_STREQ(dst, "text");
    EXPECT_NE(static_cast<const char*>(dst), static_cast<const char*>(src));
    EXPECT_EQ(RefCountOf(src), 1);
}

TEST(CStringSharing, AssigningTheEmptyStringKeepsTheOwnBuffer) {
    CString s("abcdef");
    const char* before = s;
    s = "";
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(static_cast<const char*>(s), before);
    EXPECT_EQ(BufLengthOf(s), 6);
    s = "xyz";  // a shorter text reuses the buffer too
    EXPECT_EQ(static_cast<const char*>(s), before);
    EXPECT_STREQ(s, "xyz");
}

TEST(CStringSharing, WritingASharedRecordCopiesFirst) {
    CString a("text");
    CString b(a);
    b += "more";
    EXPECT_STREQ(a, "text");
    EXPECT_STREQ(b, "textmore");
    CString c(a);
    c = "other";
    EXPECT_STREQ(a, "text");
    EXPECT_EQ(RefCountOf(a), 1);
}

TEST(CStringSharing, MoveLeavesTheSourceEmpty) {
    CString a("moved");
    const char* text = a;
    CString b(std::move(a));
    EXPECT_EQ(static_cast<const char*>(b), text);
    EXPECT_TRUE(
        IsSharedEmpty(a));  // NOLINT(bugprone-use-after-move): the moved-from state is defined
    CString c("x");
    c = std::move(b);
    EXPECT_EQ(static_cast<const char*>(c), text);
    EXPECT_EQ(RefCountOf(c), 1);
}

TEST(CStringBytes, EmbeddedZeroBytesCountInTheLengthButNotAsCText) {
    CString s;
    s += 'x';
    s += '\0';
    EXPECT_EQ(s.GetLength(), 2);
    EXPECT_EQ(std::strlen(s), 1u);
    EXPECT_TRUE(s == "x");

    CString counted("a\0b", 3);
    EXPECT_EQ(counted.GetLength(), 3);
    CString sum = counted + counted;
    EXPECT_EQ(Bytes(sum), std::string("a\0ba\0b", 6));
    CString appended("z");
    appended += counted;
    EXPECT_EQ(Bytes(appended), std::string("za\0b", 4));
    EXPECT_EQ(Bytes(counted.Mid(1, 2)), std::string("\0b", 2));
}

TEST(CStringCompare, ComparesCTextCaseSensitively) {
    CString withZero("abc\0def", 7);
    EXPECT_TRUE(withZero == "abc");
    EXPECT_FALSE(withZero == "abcdef");
    EXPECT_FALSE(CString("ABC") == "abc");
    EXPECT_TRUE(CString() == "");
    EXPECT_TRUE(CString() == nullptr);
    EXPECT_TRUE(CString("a") != "b");
}

TEST(CStringAppend, GrowsToExactlyTheNewLength) {
    CString s("ab");
    s += "cd";
    EXPECT_STREQ(s, "abcd");
    EXPECT_EQ(BufLengthOf(s), 4);
    s += static_cast<const char*>(nullptr);
    EXPECT_STREQ(s, "abcd");
}

TEST(CStringAppend, AppendingToItselfWorks) {
    CString s("abc");
    s += s;
    EXPECT_STREQ(s, "abcabc");
    s += static_cast<const char*>(s) + 3;
    EXPECT_STREQ(s, "abcabcabc");
    // Inside spare room too.
    CString roomy("0123456789");
    roomy = "ab";
    roomy += roomy;
    EXPECT_STREQ(roomy, "abab");
    EXPECT_EQ(BufLengthOf(roomy), 10);
}

TEST(CStringPlus, OneEmptySideGivesAnUnsharedCopyOfTheOther) {
    CString a("abc");
    CString sum = a + CString();
    EXPECT_STREQ(sum, "abc");
    EXPECT_NE(static_cast<const char*>(sum), static_cast<const char*>(a));
    EXPECT_EQ(RefCountOf(sum), 1);
    EXPECT_STREQ("x" + a, "xabc");
    EXPECT_STREQ(a + "y", "abcy");
    EXPECT_STREQ(a + static_cast<const char*>(nullptr), "abc");
}

struct MidCase {
    int first;
    int count;
    const char* expected;
};

/// "Mid(-3, 2)".
void PrintTo(const MidCase& c, std::ostream* os) {
    *os << "Mid(" << c.first << ", " << c.count << ")";
}

/// "From0Count3", "FromMinus3Count2".
std::string MidCaseName(const ::testing::TestParamInfo<MidCase>& info) {
    auto number = [](int value) {
        return value < 0 ? "Minus" + std::to_string(-static_cast<int64_t>(value))
                         : std::to_string(value);
    };
    return "From" + number(info.param.first) + "Count" + number(info.param.count);
}

class CStringMid : public ::testing::TestWithParam<MidCase> {};

TEST_P(CStringMid, ClampsToTheText) {
    const CString s("abcdef");
    const MidCase& c = GetParam();
    EXPECT_STREQ(s.Mid(c.first, c.count), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CStringMid,
                         ::testing::Values(MidCase{0, 3, "abc"}, MidCase{2, 2, "cd"},
                                           MidCase{4, 100, "ef"}, MidCase{-3, 2, "ab"},
                                           MidCase{6, 1, ""}, MidCase{7, 1, ""}, MidCase{1, -1, ""},
                                           MidCase{0, 6, "abcdef"},
                                           MidCase{2147483600, 2147483600, ""}),
                         MidCaseName);

TEST(CStringMidSharing, WholeTextSharesTheRecord) {
    const CString s("abcdef");
    const CString whole = s.Mid(0, 6);
    EXPECT_EQ(static_cast<const char*>(whole), static_cast<const char*>(s));
    const CString part = s.Mid(0, 5);
    EXPECT_NE(static_cast<const char*>(part), static_cast<const char*>(s));
    EXPECT_EQ(BufLengthOf(part), 5);
}

TEST(CStringBuffer, GetBufferGivesRoomWithoutChangingTheLength) {
    CString s("hello");
    char* p = s.GetBuffer(100);
    EXPECT_EQ(s.GetLength(), 5);
    EXPECT_GE(BufLengthOf(s), 100);
    EXPECT_STREQ(p, "hello");
    p[0] = 'j';
    EXPECT_STREQ(s, "jello");
}

TEST(CStringBuffer, GetBufferUnsharesAndKeepsTheSourceIntact) {
    CString a("hello");
    CString b(a);
    char* p = b.GetBuffer(2);  // smaller than the length: raised to it
    EXPECT_EQ(BufLengthOf(b), 5);
    p[0] = 'y';
    EXPECT_STREQ(a, "hello");
    EXPECT_STREQ(b, "yello");
    EXPECT_EQ(RefCountOf(a), 1);
}

TEST(CStringBuffer, EmptyStringBufferRules) {
    CString s;
    EXPECT_EQ(s.GetBuffer(0), _afxPchNil);
    EXPECT_EQ(s.GetBuffer(-8), _afxPchNil);
    char* p = s.GetBuffer(16);
    EXPECT_NE(p, _afxPchNil);
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(*p, '\0');
}

TEST(CStringCase, MakeUpperAndLowerMapOnlyLetters) {
    CString s("MixEd 123");
    s.MakeUpper();
    EXPECT_STREQ(s, "MIXED 123");
    s.MakeLower();
    EXPECT_STREQ(s, "mixed 123");
    // Engine text is UTF-8: a letter after a multi-byte character is a letter
    // (CP932 lead-byte skipping would have taken 0x82 for a lead and missed it).
    CString utf8(
        "\xE3\x81\x82"
        "a\xC3\xA9");  // "あaé"
    utf8.MakeUpper();
    EXPECT_EQ(Bytes(utf8), std::string("\xE3\x81\x82"
                                       "A\xC3\xA9"));
    CString empty;
    empty.MakeUpper();
    EXPECT_TRUE(IsSharedEmpty(empty));
}

TEST(CStringEmptyOp, ReleasesAndPointsAtTheSharedEmptyString) {
    CString a("abc");
    CString b(a);
    b.Empty();
    EXPECT_TRUE(IsSharedEmpty(b));
    EXPECT_EQ(RefCountOf(a), 1);
}

TEST(CStringMessages, SmallPointerValuesAreMessageNumbers) {
    const CString loaded(reinterpret_cast<const char*>(static_cast<uintptr_t>(121)));
    EXPECT_EQ(std::string(loaded).substr(0, 6), "ME121 ");
    CString viaLoad;
    EXPECT_NE(viaLoad.LoadStringA(1101), 0);
    EXPECT_EQ(std::string(viaLoad).substr(0, 7), "PE1101 ");
    // A value that is no entry loads nothing.
    CString none("x");
    EXPECT_EQ(none.LoadStringA(9), 0);
    EXPECT_EQ(none.GetLength(), 0);
}

TEST(CStringThreads, ConcurrentCopiesKeepTheCountExact) {
    const CString shared("shared between threads");
    constexpr int kThreads = 8;
    constexpr int kCopies = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < kCopies; ++i) {
                CString copy(shared);
                CString second;
                second = copy;  // into the empty string: a private copy
                CString third("x");
                third = copy;  // between owned records: shares
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(RefCountOf(shared), 1);
}

// Two copies of one record, each written on its own thread at the same moment,
// round after round; returns the rounds in which a copy did not end as `expected`.
int RoundsWithBrokenCopies(void (*write)(CString&), const std::string& text,
                           const std::string& expected) {
    constexpr int kRounds = 3000;
    std::optional<CString> first;
    std::optional<CString> second;
    std::barrier start(2);
    std::barrier done(2);
    std::thread other([&] {
        for (int round = 0; round < kRounds; ++round) {
            start.arrive_and_wait();
            write(*second);
            done.arrive_and_wait();
        }
    });
    int broken = 0;
    for (int round = 0; round < kRounds; ++round) {
        {
            const CString original(text.c_str());
            first.emplace(original);
            second.emplace(original);
        }
        start.arrive_and_wait();
        write(*first);
        done.arrive_and_wait();
        if (std::string(*first) != expected || std::string(*second) != expected) {
            ++broken;
        }
    }
    other.join();
    return broken;
}

TEST(CStringThreads, WritingTwoCopiesOfOneRecordAtOnceCopiesIntactText) {
    // Each copy gives the shared record up for a private one; whichever gives it up
    // last frees it, so neither may read it after its own release.
    const std::string text(64 * 1024, 'q');
    EXPECT_EQ(RoundsWithBrokenCopies([](CString& s) { s.MakeUpper(); }, text,
                                     std::string(text.size(), 'Q')),
              0);
    EXPECT_EQ(RoundsWithBrokenCopies([](CString& s) { s = static_cast<const char*>(s) + 1; }, text,
                                     text.substr(1)),
              0);
}

TEST(CStringArrayGrowth, AddGrowsByTheAutomaticStep) {
    CStringArray array;
    EXPECT_EQ(array.m_pStrings, nullptr);
    std::vector<int> capacities;
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(array.Add("x"), i);
        capacities.push_back(array.m_nCapacity);
    }
    EXPECT_EQ(capacities, (std::vector<int>{1, 5, 5, 5, 5, 9, 9, 9, 9, 13, 13, 13, 13, 17}));
    EXPECT_EQ(array.m_nCount, 14);
}

TEST(CStringArrayGrowth, StepFollowsTheCountAndItsBounds) {
    struct Case {
        int count;
        int expectedCapacity;
    };
    for (const Case c :
         {Case{39, 39 + 4}, Case{40, 40 + 5}, Case{8192, 8192 + 1024}, Case{20000, 20000 + 1024}}) {
        CStringArray array;
        array.SetSize(c.count);
        array.Add("next");
        EXPECT_EQ(array.m_nCapacity, c.expectedCapacity) << c.count;
    }
    CStringArray fixedStep;
    fixedStep.SetSize(3, 10);
    fixedStep.Add("x");
    EXPECT_EQ(fixedStep.m_nCapacity, 13);
    EXPECT_EQ(fixedStep.m_nGrowStep, 10);
}

TEST(CStringArrayGrowth, SetAtGrowShrinkAndRemoveAll) {
    CStringArray array;
    array.SetAtGrow(10, "x");
    EXPECT_EQ(array.m_nCount, 11);
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(IsSharedEmpty(array[i]));
    }
    EXPECT_STREQ(array.GetAt(10), "x");
    const int capacity = array.m_nCapacity;
    CString survivor = array[10];
    array.SetSize(3);
    EXPECT_EQ(array.m_nCount, 3);
    EXPECT_EQ(array.m_nCapacity, capacity);
    EXPECT_EQ(RefCountOf(survivor), 1);  // element 10 was destroyed
    array.RemoveAll();
    EXPECT_EQ(array.m_pStrings, nullptr);
    EXPECT_EQ(array.m_nCount, 0);
    EXPECT_EQ(array.m_nCapacity, 0);
    array.SetSize(-2);
    EXPECT_EQ(array.m_nCount, 0);
}

TEST(CStringArrayGrowth, ElementsSurviveTheMoveAndReferencesWriteThrough) {
    CStringArray array;
    for (int i = 0; i < 50; ++i) {
        array.Add(CString(std::to_string(i).c_str()));
    }
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(std::string(array[i]), std::to_string(i));
    }
    array.ElementAt(3) += "!";
    EXPECT_STREQ(array.GetAt(3), "3!");
    // Adding an element of the array itself while the storage moves.
    CStringArray self;
    self.Add("first");
    self.Add(self[0]);
    EXPECT_STREQ(self[1], "first");
}

}  // namespace
}  // namespace Korvel
