// One decoded body (or part) of a received message on its way to its file, the
// same for every POP3 path (RetrieveMessage, SaveAttachment): lines decoded by
// transfer encoding (the one Base64 and quoted-printable decoders of the codec),
// text of a charset the converter knows, or of none, converted to UTF-8 (text of
// a charset nobody knows keeps its bytes in the file), an optional copy for DocOutput
// (always UTF-8), and the final line end that belongs to the delimiter line held
// back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "codec/HeaderFields.h"
#include "codec/ReceivedText.h"
#include "codec/TextScan.h"
#include "foundation/received/ReceivedFiles.h"
#include "pop3/Pop3Mime.h"

namespace Korvel {

/// One decoded body (or part) on its way to a file: decoding by transfer encoding,
/// conversion by charset, an optional copy for m_DocOutput, and the final line end
/// that belongs to the delimiter line held back.
class Pop3PartWriter {
  public:
    /// Encoded text waits in a window of this many bytes before it is decoded.
    static constexpr size_t kWindow = 16348;
    using Content = ReceivedFiles::Content;

    enum class FinalLineEnd { kKeep, kDropAlways, kDropWhenLonger };

    Pop3PartWriter(Pop3Encoding encoding, const ReceivedCharset& charset, FinalLineEnd finalLineEnd)
        : m_encoding(encoding),
          m_text(charset.label),
          m_content(IsFileText(charset) && !IsBase64Unlabelled(encoding, charset)
                        ? Content::kEngineText
                        : Content::kBytes),
          m_finalLineEnd(finalLineEnd) {}

    /// Base64 "text" that names no charset is most often a file labelled text by
    /// mistake (a picture sent as text/plain): its bytes are kept, as every reader
    /// saves them.
    static bool IsBase64Unlabelled(Pop3Encoding encoding, const ReceivedCharset& charset) {
        return encoding == Pop3Encoding::kBase64 && charset.label.empty();
    }

    /// The charset a part of content type `type` ("" for text/plain) is written
    /// in: its `charset` for a text type, none (its bytes kept) for any other type,
    /// whatever charset parameter it carries.
    static ReceivedCharset PartCharset(std::string_view type, std::string_view charset) {
        const bool text = type.empty() || HeaderFields::StartsWithNoCase(type, "text/");
        return text ? ReceivedCharset::Named(charset) : ReceivedCharset::NotText();
    }

    /// Keeps a copy of the text produced (for m_DocOutput): the converted text, or
    /// the bytes kept read as text that names no charset.
    void KeepCopy() { m_keepCopy = true; }
    /// The copy, complete once Finish has run.
    const std::string& Copy() const { return m_copy; }
    bool IsOpen() const { return m_file.IsOpen(); }
    int Open(std::string_view prefixUtf8, std::string_view name) {
        return m_file.OpenInFolder(prefixUtf8, name);
    }

    /// One body line (without CR LF). False when a write failed.
    bool AddLine(std::string_view line) {
        if (m_encoding == Pop3Encoding::kNone) {
            m_piece.clear();
            if (m_content == Content::kBytes) {
                m_piece.assign(line);
            } else {
                // Each unencoded line is read on its own.
                m_text.Convert(line, m_piece);
                m_text.Finish(m_piece);
            }
            m_piece += "\r\n";
            return Emit(m_piece);
        }
        bool soft = false;
        if (m_encoding == Pop3Encoding::kQuotedPrintable && !line.empty() && line.back() == '=') {
            line.remove_suffix(1);
            soft = true;
        }
        const size_t add =
            line.size() + (m_encoding == Pop3Encoding::kQuotedPrintable && !soft ? 2 : 0);
        if (!m_window.empty() && m_window.size() + add >= kWindow && !FlushWindow(false)) {
            return false;
        }
        m_window.append(line);
        if (m_encoding == Pop3Encoding::kQuotedPrintable && !soft) {
            m_window += "\r\n";
        }
        if (m_window.size() >= kWindow) {
            return FlushWindow(false);
        }
        return true;
    }

    /// Decodes what waits and writes the held bytes as the final-line-end rule
    /// says; closes the file. 0 or the error number of a failed write.
    bool Finish() {
        if (m_encoding != Pop3Encoding::kNone && !FlushWindow(true)) {
            return false;
        }
        if (m_keepCopy && m_content == Content::kBytes) {
            m_copyReader.Finish(m_copy);
        }
        bool ok = true;
        if (!m_tail.empty()) {
            const bool drop = m_tail == "\r\n" &&
                              (m_finalLineEnd == FinalLineEnd::kDropAlways ||
                               (m_finalLineEnd == FinalLineEnd::kDropWhenLonger && m_total > 2));
            if (!drop) {
                ok = Write(m_tail);
            }
            m_tail.clear();
        }
        if (m_file.IsOpen()) {
            const int rc = m_file.Close();
            ok = ok && rc == 0;
        }
        return ok;
    }
    int LastError() const { return m_file.LastError(); }
    /// The path of the file opened (UTF-8), as the Writer keeps it.
    const std::string& PathUtf8() const { return m_file.PathUtf8(); }
    void Abandon() { m_file.Close(); }

  private:
    bool FlushWindow(bool final) {
        m_decoded.clear();
        if (m_encoding == Pop3Encoding::kBase64) {
            m_base64.Decode(m_window, m_decoded);
            if (final) {
                m_base64.Finish(m_decoded);
            }
        } else {
            m_qp.Decode(m_window, m_decoded);
            if (final) {
                m_qp.Finish(m_decoded);
            }
        }
        m_window.clear();
        if (m_content == Content::kBytes) {
            return Emit(m_decoded);
        }
        m_piece.clear();
        m_text.Convert(m_decoded, m_piece);
        if (final) {
            m_text.Finish(m_piece);
        }
        return Emit(m_piece);
    }

    bool Write(std::string_view bytes) {
        if (!m_file.IsOpen() || bytes.empty()) {
            return true;
        }
        return m_file.Write(bytes, m_content);
    }

    bool Emit(std::string_view bytes) {
        m_total += bytes.size();
        if (m_keepCopy) {
            if (m_content == Content::kBytes) {
                m_copyReader.Convert(bytes, m_copy);
            } else {
                m_copy.append(bytes);
            }
        }
        if (m_finalLineEnd == FinalLineEnd::kKeep) {
            return Write(bytes);
        }
        // Hold the last two bytes back: they may be the line end that the part's
        // delimiter line owns.
        if (bytes.size() >= 2) {
            if (!Write(m_tail) || !Write(bytes.substr(0, bytes.size() - 2))) {
                return false;
            }
            m_tail.assign(bytes.substr(bytes.size() - 2));
            return true;
        }
        m_tail.append(bytes);
        if (m_tail.size() > 2) {
            const bool ok = Write(std::string_view(m_tail).substr(0, m_tail.size() - 2));
            m_tail.erase(0, m_tail.size() - 2);
            return ok;
        }
        return true;
    }

    Pop3Encoding m_encoding;
    /// Reads the part's text: in its charset, or, naming none, as UTF-8 or CP932
    /// until an ESC shows ISO-2022-JP.
    TextScan::BodyTextReader m_text;
    Content m_content;
    FinalLineEnd m_finalLineEnd;
    Base64StreamDecoder m_base64;
    QuotedPrintableStreamDecoder m_qp;
    ReceivedFiles::Writer m_file;
    /// Reads the copy of bytes kept as they came.
    TextScan::BodyTextReader m_copyReader{""};
    std::string m_window;
    std::string m_decoded;
    std::string m_piece;
    std::string m_tail;
    std::string m_copy;
    bool m_keepCopy = false;
    uint64_t m_total = 0;
};

}  // namespace Korvel
