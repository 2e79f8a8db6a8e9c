// C runtime files: binary streams opened by UTF-8 path (engine text is UTF-8; the
// Utf8 forms take a std::string), with errno numbers as the callers report them,
// and a fault hook for tests.
//
// Every open is made without blocking (O_NONBLOCK, cleared once the file is open),
// so that a FIFO or device with nobody at the other end never stops the caller; a
// file opened for reading ("r", or any "+" mode) must be a regular file (anything
// else fails with EACCES), a file opened only for writing must not be a directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Korvel::Platform {

/// An open binary stream. Move-only; the destructor closes it.
class File {
  public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool IsOpen() const { return m_stream != nullptr; }

    /// Reads up to `size` bytes; returns the number read (0 at the end or on error).
    /// After a short count, AtEnd() tells the end of the file from a read error,
    /// whose number LastError() then holds.
    size_t Read(void* data, size_t size);
    /// Reads one line as fgets does: up to size - 1 bytes, through the first LF,
    /// zero-terminated. Null at the end of the file or on error.
    char* ReadLine(char* buffer, int size);
    /// Writes `size` bytes; returns the number written. A short count leaves the
    /// error number in LastError().
    size_t Write(const void* data, size_t size);
    /// Moves to `offset` from the start; false on failure.
    bool Seek(int64_t offset);
    /// The position from the start, or -1.
    int64_t Tell();
    /// True once a read has met the end of the file.
    bool AtEnd() const;
    /// Writes buffered bytes out; 0 or the error number.
    int Flush();
    /// Closes the stream; 0 or the error number of the final write. Closing a
    /// closed File returns 0.
    int Close();
    /// The error number of the last failed Read, Write, Flush or Close (0 if none).
    int LastError() const { return m_lastError; }

  private:
    friend File OpenFileUtf8(const std::string& pathUtf8, const char* mode, int& error,
                             int permissions);
    friend File CreateFileInFolder(const std::string& folderUtf8, std::string_view nameUtf8,
                                   int& error, int permissions);
    File(std::FILE* stream, std::string pathUtf8)
        : m_stream(stream), m_pathUtf8(std::move(pathUtf8)) {}

    std::FILE* m_stream = nullptr;
    std::string m_pathUtf8;
    int m_lastError = 0;
};

/// Mode bits for files the library creates, unless a caller asks for others.
inline constexpr int kDefaultFilePermissions = 0666;
/// Mode bits for files that may hold private text (the trace file).
inline constexpr int kPrivateFilePermissions = 0600;

/// Opens the UTF-8 `path` with an fopen mode: "r", "w", "a", optionally "+"; "b" is accepted and
/// implied (bytes pass unchanged). A file created by the call gets `permissions` (less the umask).
/// On failure returns a closed File and sets `error` and errno to the error
/// number: ENOENT 2, EACCES 13 (also for a directory, whatever the mode, and for
/// reading anything but a regular file: a FIFO, a device, a socket), ENXIO 6 for
/// a FIFO opened for writing that nobody reads, ENOSPC 28, EINVAL 22 for a null
/// path or an unknown mode, and so on. On success `error` is 0. Never blocks.
File OpenFile(const char* path, const char* mode, int& error,
              int permissions = kDefaultFilePermissions);
/// OpenFile for a path held in a std::string.
File OpenFileUtf8(const std::string& pathUtf8, const char* mode, int& error,
                  int permissions = kDefaultFilePermissions);

/// Creates (or truncates) the file `nameUtf8` inside the folder `folderUtf8` ("" is
/// the current folder) for binary writing, for names that come from outside the
/// host: the name must be one path component (no "/", not "", "." or "..": EINVAL),
/// a symbolic link in its place is not followed (ELOOP), and only a regular file
/// is written (anything else: EACCES; a FIFO never blocks the open). The folder
/// itself is the host's and is followed as given. Errors as OpenFile.
File CreateFileInFolder(const std::string& folderUtf8, std::string_view nameUtf8, int& error,
                        int permissions = kDefaultFilePermissions);

/// Appends `size` bytes to the UTF-8 `path` with one write, creating the file
/// with `permissions` when it is missing. Returns 0 or the error number, as
/// OpenFile does.
int AppendToFile(const char* path, const void* data, size_t size, int permissions);

/// Removes the UTF-8 `path`; 0 or the error number.
int RemoveFile(const char* path);

/// What CheckFileAccess tests.
enum class FileAccess { Exists, Read, Write };
/// Whether the UTF-8 `path` exists and can be read or written by this process
/// (access(2)); 0 or the error number. A directory counts as a file here.
int CheckFileAccess(const char* path, FileAccess access);
/// CheckFileAccess for a path already in UTF-8.
int CheckFileAccessUtf8(const std::string& pathUtf8, FileAccess access);

/// The size in bytes of the UTF-8 `path`, or nothing when it cannot be examined.
std::optional<int64_t> FileSize(const char* path);
/// FileSize for a path already in UTF-8.
std::optional<int64_t> FileSizeUtf8(const std::string& pathUtf8);

/// The operations a fault hook can fail.
enum class FileOperation { Open, Append, Write, Remove, Access };
/// Consulted before each operation with the UTF-8 path: a nonzero result is the
/// error number the operation then fails with, 0 lets it run.
using FileFaultHook = std::function<int(std::string_view pathUtf8, FileOperation operation)>;
/// Installs `hook` for the whole process; an empty hook removes it.
void SetFileFaultHook(FileFaultHook hook);

}  // namespace Korvel::Platform
