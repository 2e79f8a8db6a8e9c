// Every JIS X 0208 character that CP932 maps: our ISO-2022-JP bytes equal glibc
// iconv's, and SJIS -> JIS -> SJIS is the identity.
#include <gtest/gtest.h>
#include <iconv.h>

#include <set>
#include <string>
#include <utility>

#include "codec/CUtil.h"

namespace Korvel {
namespace {

class Iconv {
  public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Iconv() {
        if (m_cd != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(m_cd);
        }
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    /// The whole conversion with the final shift sequence; false on any failure.
    bool Convert(const std::string& in, std::string& out) {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char buffer[64];
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        if (iconv(m_cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
            return false;
        }
        if (iconv(m_cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) {
            return false;
        }
        out.assign(buffer, static_cast<size_t>(dst - buffer));
        return true;
    }

  private:
    iconv_t m_cd;
};

/// Rows 1-8 and 16-84 of JIS X 0208 (row 13 and rows 89-92 are CP932's NEC and
/// IBM additions, outside the standard).
bool IsJisX0208Row(int j1) {
    return (j1 >= 0x21 && j1 <= 0x28) || (j1 >= 0x30 && j1 <= 0x74);
}

std::string SjisOf(int j1, int j2) {
    const int s1 = (j1 + 1) / 2 + (j1 < 0x5F ? 0x70 : 0xB0);
    const int s2 = j2 + ((j1 & 1) != 0 ? (j2 > 0x5F ? 0x20 : 0x1F) : 0x7E);
    return {static_cast<char>(s1), static_cast<char>(s2)};
}

TEST(JisOracle, EveryJisX0208CharacterMatchesIconvAndRoundTrips) {
    Iconv toJis("ISO-2022-JP", "CP932");
    Iconv toUnicode("UTF-8", "CP932");
    ASSERT_TRUE(toJis.ok() && toUnicode.ok());
    int compared = 0;
    std::set<std::pair<int, int>> iconvRefused;
    for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
        if (!IsJisX0208Row(j1)) {
            continue;
        }
        for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
            const std::string sjis = SjisOf(j1, j2);
            std::string unicode;
            if (!toUnicode.Convert(sjis, unicode)) {
                continue;  // a code point CP932 leaves undefined
            }
            char jis[16];
            const long n = CUtil::iConvSJIStoJIS(sjis.c_str(), jis);
            const std::string ours(jis, n);
            ASSERT_EQ(ours, std::string("\x1B$B") + static_cast<char>(j1) + static_cast<char>(j2) +
                                "\x1B(B");
            char back[16];
            const long m = CUtil::lConvJIStoSJIS(jis, back);
            ASSERT_EQ(std::string(back, m), sjis) << std::hex << j1 << " " << j2;
            std::string theirs;
            if (!toJis.Convert(sjis, theirs)) {
                iconvRefused.insert({j1, j2});
                continue;
            }
            EXPECT_EQ(ours, theirs) << std::hex << j1 << " " << j2;
            ++compared;
        }
    }
    // glibc maps these six CP932 characters (～ ∥ － ￠ ￡ ￢) to Unicode code points
    // that its ISO-2022-JP table lacks, so iconv refuses them; the byte mapping is
    // still the arithmetic one, checked above by the round trip.
    const std::set<std::pair<int, int>> knownVariants = {{0x21, 0x41}, {0x21, 0x42}, {0x21, 0x5D},
                                                         {0x21, 0x71}, {0x21, 0x72}, {0x22, 0x4C}};
    EXPECT_EQ(iconvRefused, knownVariants);
    EXPECT_GT(compared, 6800);
}

TEST(JisOracle, EveryPairOfTheConverterRangesRoundTrips) {
    // Every lead 81-9F/E0-EF with every trail 40-FC except 7F maps to a JIS pair in
    // 21-7E that maps back, whether or not CP932 defines the character.
    for (int s1 = 0x81; s1 <= 0xEF; ++s1) {
        if (s1 > 0x9F && s1 < 0xE0) {
            continue;
        }
        for (int s2 = 0x40; s2 <= 0xFC; ++s2) {
            if (s2 == 0x7F) {
                continue;
            }
            const std::string sjis{static_cast<char>(s1), static_cast<char>(s2)};
            char jis[16];
            const long n = CUtil::iConvSJIStoJIS(sjis.c_str(), jis);
            ASSERT_EQ(n, 8);
            char back[16];
            const long m = CUtil::lConvJIStoSJIS(jis, back);
            ASSERT_EQ(std::string(back, m), sjis) << std::hex << s1 << " " << s2;
        }
    }
}

}  // namespace
}  // namespace Korvel
