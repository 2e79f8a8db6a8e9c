// The piecewise decoders of received text: text cut at any point (the first input
// byte chooses where) decodes to the same text as the whole, for the ISO-2022-JP,
// CP932, UTF-8 and iconv readers and the Base64 and quoted-printable decoders;
// the converted text is well-formed UTF-8 of bounded length.
#include <cstring>
#include <string>
#include <vector>

#include "codec/CUtil.h"
#include "codec/ReceivedText.h"
#include "fuzz/FuzzInput.h"
#include "platform/CodePage.h"

namespace {

using namespace Korvel;

template <typename Decoder, typename Run, typename End>
std::string InPieces(const std::string& text, size_t cut, Run run, End end) {
    Decoder d;
    std::string out;
    run(d, text.substr(0, cut), out);
    run(d, text.substr(cut), out);
    end(d, out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const auto in = Fuzz::Text(data + 1, size - 1);
    const std::string text(in.get());
    const size_t cut = text.empty() ? 0 : data[0] % (text.size() + 1);

    // Every labelled kind: our ISO-2022-JP and CP932 readers, UTF-8, and iconv's
    // (a stateful iconv charset such as UTF-7 recovers from malformed text in its
    // own way, so only stateless ones are held to piecewise agreement).
    for (const char* name : {"ISO-2022-JP", "UTF-8", "EUC-JP", "Shift_JIS", "GB18030", "Big5"}) {
        const ReceivedCharset charset = ReceivedCharset::Named(name);
        ReceivedTextDecoder whole(charset);
        std::string a;
        whole.Convert(text, a);
        whole.Finish(a);
        ReceivedTextDecoder pieces(charset);
        std::string b;
        pieces.Convert(text.substr(0, cut), b);
        pieces.Convert(text.substr(cut), b);
        pieces.Finish(b);
        Fuzz::Check(a == b);
        Fuzz::Check(Platform::IsValidUtf8(a));
        // A byte gives at most three bytes of UTF-8 (a half-width katakana, a U+FFFD).
        Fuzz::Check(a.size() <= 3 * text.size() + 3);
    }

    std::vector<char> buf(text.size() + 4);
    std::string copy = text;
    Base64StreamDecoder whole64;
    std::string base64Whole;
    whole64.Decode(text, base64Whole);
    whole64.Finish(base64Whole);
    const std::string base64 = InPieces<Base64StreamDecoder>(
        text, cut,
        [](Base64StreamDecoder& d, const std::string& p, std::string& o) { d.Decode(p, o); },
        [](Base64StreamDecoder& d, std::string& o) { d.Finish(o); });
    Fuzz::Check(base64 == base64Whole);
    Fuzz::Check(base64Whole.size() <= text.size() / 4 * 3 + 2);

    copy = text;
    const long nqp = CUtil::DecodeQuotedPrintable(copy.data(), buf.data());
    const std::string qp = InPieces<QuotedPrintableStreamDecoder>(
        text, cut,
        [](QuotedPrintableStreamDecoder& d, const std::string& p, std::string& o) {
            d.Decode(p, o);
        },
        [](QuotedPrintableStreamDecoder& d, std::string& o) { d.Finish(o); });
    Fuzz::Check(qp == std::string(buf.data(), static_cast<size_t>(nqp)));
    return 0;
}
