// Files written from received mail, shared by the POP3 and IMAP engines: the
// reduction of a name taken from a message to one safe file name (or the
// generated "PART0001.ext" form), and a writer that creates the file inside the
// output folder without following a symbolic link and streams the decoded bytes
// into it: engine text (UTF-8) and binary data alike, as they came.
//
// Rules kept here, so that both engines keep them alike:
// - A name from a message (decoded, UTF-8, whatever charset the message named it
//   in) is reduced to the text after its last "/" or "\". A reduced
//   name that is "", "." or "..", or that holds a control byte (0x00-0x1F, 0x7F),
//   is not used: the caller's generated name takes its place.
// - The folder is the host's (followed as given); the file is created in it, and a
//   symbolic link, FIFO or other non-regular file planted under the name is refused.
// - A path the host gave is opened as the host gave it (UTF-8): an engine keeps the
//   host's text beside its engine copy, and HostPath picks which one opens a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "foundation/CString.h"
#include "platform/File.h"

namespace Korvel::ReceivedFiles {

/// The path that opens a file for an engine's path property: the host's own text
/// `host` (as the host set it) while `engineText` still is its engine copy (the
/// same text, with "?" for bytes that are not well-formed UTF-8), so such bytes
/// never turn the path into another one; otherwise (no host text, or the engine's
/// text has changed since) `engineText`.
std::string HostPath(const CString& engineText, const std::optional<std::string>& host);

/// The text after the last "/" or "\" of the UTF-8 `name` (all of it when there is
/// none). No byte of a multi-byte UTF-8 sequence is below 0x80, so none is taken for
/// a separator.
std::string LastComponent(std::string_view name);

/// Longest file name (bytes of its UTF-8 form) a name from a message may give;
/// a longer one (which the file system would refuse) gives way to the generated
/// name.
inline constexpr size_t kMaxFileNameBytes = 255;

/// Whether a reduced name can name a file: not "", "." or "..", no byte below
/// 0x20 or equal to 0x7F, and at most kMaxFileNameBytes in UTF-8.
bool IsUsableName(std::string_view reducedName);

/// The names one retrieval has given its files, so that no part overwrites
/// another's: a name given already comes back with " (2)", " (3)", ... before its
/// extension ("a.txt", "a (2).txt"). Names compare exactly, as the file system does.
class DistinctNames {
  public:
    /// `name`, or its first numbered form not given yet; records what it returns.
    std::string Take(std::string_view name);

  private:
    std::unordered_set<std::string> m_given;
    std::unordered_map<std::string, size_t> m_nextNumber;
};

/// LastComponent(name) when it is usable, else `generatedName` reduced the same way
/// (and "PART" when even that is not usable).
std::string SafeFileName(std::string_view name, std::string_view generatedName);

/// The generated name of part `number` (1-based): "PART" and the number in four
/// digits, ".", and the first extension the content-type table lists for
/// `contentType` ("TYPE/SUBTYPE", any case), or `subtype` when the table does not
/// know the type: "PART0002.txt", "PART0001.jpeg", "PART0003.alternative"; with
/// neither, no dot: "PART0099".
std::string GeneratedPartName(int number, std::string_view contentType, std::string_view subtype);

/// How the bytes given to a Writer are stored.
enum class Content {
    kEngineText,  ///< text the engine produced (UTF-8): written as it stands
    kBytes,       ///< anything else: written as it came
};

/// One output file, written as its bytes are decoded. Move-only.
class Writer {
  public:
    /// Creates (or truncates) `name` (UTF-8, one path component) in the folder that
    /// `prefixUtf8` names. The prefix is glued to the name as it stands, as the
    /// engines' folder properties are (no separator is put in between): its part
    /// after its last "/" starts the file name ("/tmp/out/" + "a.txt" is a.txt in
    /// /tmp/out; "/tmp/out" + "a.txt" is outa.txt in /tmp). Returns 0 or the C
    /// runtime error number (ENOENT, EACCES, ENOSPC, ELOOP for a link planted
    /// under the name, EINVAL for a name that is not one component, ...).
    int OpenInFolder(std::string_view prefixUtf8, std::string_view name);
    /// Creates (or truncates) the host's own file `pathUtf8` (a path the host gave,
    /// in UTF-8, opened and followed as it stands). Returns 0 or the error number.
    int OpenHostPathUtf8(const std::string& pathUtf8);

    bool IsOpen() const { return m_file.IsOpen(); }
    /// The UTF-8 path of the file last opened: the folder of the prefix and the
    /// file name as created, or the host's own path as given ("" before an open).
    const std::string& PathUtf8() const { return m_path; }

    /// Writes `bytes` as `content` says. False on a failed write (LastError()).
    bool Write(std::string_view bytes, Content content);
    /// Closes the file; 0 or the error number.
    int Close();
    int LastError() const { return m_lastError; }
    /// Bytes written to the file so far.
    uint64_t BytesWritten() const { return m_written; }

  private:
    /// Takes `file` (just opened, or closed with `error`) with nothing written or
    /// held yet; returns `error`.
    int Start(Platform::File file, int error);
    bool WriteRaw(std::string_view bytes);

    Platform::File m_file;
    std::string m_path;
    int m_lastError = 0;
    uint64_t m_written = 0;
};

}  // namespace Korvel::ReceivedFiles
