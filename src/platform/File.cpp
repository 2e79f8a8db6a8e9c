// Binary files by CP932 path on POSIX open/fdopen.
#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace Korvel::Platform {
namespace {

std::mutex g_hookMutex;
FileFaultHook g_hook;
std::atomic<bool> g_hookInstalled{false};

/// The error number the installed hook chooses for this operation, or 0.
int InjectedFault(const std::string& pathUtf8, FileOperation operation) {
    if (!g_hookInstalled.load(std::memory_order_acquire)) {
        return 0;
    }
    FileFaultHook hook;
    {
        const std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_hook;
    }
    return hook ? hook(pathUtf8, operation) : 0;
}

/// Sets errno to `error` and returns it, so callers can do both in one step.
int Fail(int error) {
    errno = error;
    return error;
}

/// EISDIR becomes EACCES: a directory is not a file that can be opened.
int FileErrorNumber(int error) {
    return error == EISDIR ? EACCES : error;
}

/// The open(2) flags and the fdopen mode of an fopen mode, or false for a mode
/// that is not one.
bool ParseMode(const char* mode, int& flags, std::string& streamMode) {
    if (mode == nullptr) {
        return false;
    }
    const bool update = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
        case 'r':
            flags = update ? O_RDWR : O_RDONLY;
            break;
        case 'w':
            flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
            break;
        case 'a':
            flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
            break;
        default:
            return false;
    }
    for (const char* p = mode + 1; *p != '\0'; ++p) {
        if (*p != '+' && *p != 'b') {
            return false;
        }
    }
    flags |= O_CLOEXEC;
    streamMode = std::string(1, mode[0]) + (update ? "+" : "");
    return true;
}

/// Whether a file of this type may be opened with these flags: never a directory,
/// and only a regular file for reading (alone or with writing).
bool AcceptsFileType(mode_t type, int flags) {
    if (S_ISDIR(type)) {
        return false;
    }
    return (flags & O_ACCMODE) == O_WRONLY || S_ISREG(type);
}

/// The descriptor `fd`, opened with O_NONBLOCK, in blocking mode again once fstat
/// shows a file type `accepts` takes; else -1 with the error number in `error`
/// (EACCES for a refused type) and the descriptor closed.
template <typename Accepts>
int UnblockedDescriptor(int fd, Accepts accepts, int& error) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !accepts(info.st_mode)) {
        ::close(fd);
        error = EACCES;
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
        error = errno;
        ::close(fd);
        return -1;
    }
    error = 0;
    return fd;
}

/// Opens with open(2) without blocking (a FIFO nobody writes to would block a
/// reader for ever, one nobody reads a writer) and refuses the types
/// AcceptsFileType refuses; the descriptor, in blocking mode again, or -1 with
/// the error number in `error`.
int OpenDescriptor(const std::string& pathUtf8, int flags, int permissions, int& error) {
    const int fd = ::open(pathUtf8.c_str(), flags | O_NONBLOCK, static_cast<mode_t>(permissions));
    if (fd < 0) {
        error = FileErrorNumber(errno);
        return -1;
    }
    return UnblockedDescriptor(
        fd, [flags](mode_t type) { return AcceptsFileType(type, flags); }, error);
}

}  // namespace

File::File(File&& other) noexcept
    : m_stream(std::exchange(other.m_stream, nullptr)),
      m_pathUtf8(std::move(other.m_pathUtf8)),
      m_lastError(other.m_lastError) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        m_stream = std::exchange(other.m_stream, nullptr);
        m_pathUtf8 = std::move(other.m_pathUtf8);
        m_lastError = other.m_lastError;
    }
    return *this;
}

File::~File() {
    Close();
}

size_t File::Read(void* data, size_t size) {
    if (m_stream == nullptr) {
        return 0;
    }
    const size_t got = std::fread(data, 1, size, m_stream);
    if (got < size && std::ferror(m_stream) != 0) {
        m_lastError = errno;
    }
    return got;
}

char* File::ReadLine(char* buffer, int size) {
    return m_stream != nullptr ? std::fgets(buffer, size, m_stream) : nullptr;
}

size_t File::Write(const void* data, size_t size) {
    if (m_stream == nullptr) {
        m_lastError = Fail(EBADF);
        return 0;
    }
    if (const int fault = InjectedFault(m_pathUtf8, FileOperation::Write); fault != 0) {
        m_lastError = Fail(fault);
        return 0;
    }
    const size_t written = std::fwrite(data, 1, size, m_stream);
    if (written < size) {
        m_lastError = errno;
    }
    return written;
}

bool File::Seek(int64_t offset) {
    return m_stream != nullptr && ::fseeko(m_stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

int64_t File::Tell() {
    return m_stream != nullptr ? static_cast<int64_t>(::ftello(m_stream)) : -1;
}

bool File::AtEnd() const {
    return m_stream == nullptr || std::feof(m_stream) != 0;
}

int File::Flush() {
    if (m_stream != nullptr && std::fflush(m_stream) != 0) {
        m_lastError = errno;
        return m_lastError;
    }
    return 0;
}

int File::Close() {
    if (m_stream == nullptr) {
        return 0;
    }
    const int rc = std::fclose(std::exchange(m_stream, nullptr));
    if (rc != 0) {
        m_lastError = errno;
        return m_lastError;
    }
    return 0;
}

File OpenFile(const char* path, const char* mode, int& error, int permissions) {
    if (path == nullptr) {
        error = Fail(EINVAL);
        return {};
    }
    return OpenFileUtf8(std::string(path), mode, error, permissions);
}

File OpenFileUtf8(const std::string& pathUtf8, const char* mode, int& error, int permissions) {
    int flags = 0;
    std::string streamMode;
    if (!ParseMode(mode, flags, streamMode)) {
        error = Fail(EINVAL);
        return {};
    }
    if (const int fault = InjectedFault(pathUtf8, FileOperation::Open); fault != 0) {
        error = Fail(fault);
        return {};
    }
    const int fd = OpenDescriptor(pathUtf8, flags, permissions, error);
    if (fd < 0) {
        Fail(error);
        return {};
    }
    std::FILE* stream = ::fdopen(fd, streamMode.c_str());
    if (stream == nullptr) {
        error = Fail(errno);
        ::close(fd);
        return {};
    }
    error = 0;
    return File(stream, pathUtf8);
}

File CreateFileInFolder(const std::string& folderUtf8, std::string_view nameUtf8, int& error,
                        int permissions) {
    if (nameUtf8.empty() || nameUtf8 == "." || nameUtf8 == ".." ||
        nameUtf8.find('/') != std::string_view::npos ||
        nameUtf8.find('\0') != std::string_view::npos) {
        error = Fail(EINVAL);
        return {};
    }
    const std::string name(nameUtf8);
    std::string pathUtf8 = folderUtf8;
    if (!pathUtf8.empty() && pathUtf8.back() != '/') {
        pathUtf8 += '/';
    }
    pathUtf8 += name;
    if (const int fault = InjectedFault(pathUtf8, FileOperation::Open); fault != 0) {
        error = Fail(fault);
        return {};
    }
    const int dir =
        ::open(folderUtf8.empty() ? "." : folderUtf8.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        error = Fail(FileErrorNumber(errno));
        return {};
    }
    // O_NONBLOCK: a FIFO planted under the name must not hold the open.
    const int fd = ::openat(dir, name.c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                            static_cast<mode_t>(permissions));
    const int openError = errno;
    ::close(dir);
    if (fd < 0) {
        error = Fail(FileErrorNumber(openError));
        return {};
    }
    const int regular = UnblockedDescriptor(
        fd, [](mode_t type) { return S_ISREG(type); }, error);
    if (regular < 0) {
        Fail(error);
        return {};
    }
    std::FILE* stream = ::fdopen(regular, "w");
    if (stream == nullptr) {
        error = Fail(errno);
        ::close(regular);
        return {};
    }
    error = 0;
    return File(stream, std::move(pathUtf8));
}

int AppendToFile(const char* path, const void* data, size_t size, int permissions) {
    if (path == nullptr) {
        return Fail(EINVAL);
    }
    const std::string pathUtf8 = std::string(path);
    if (const int fault = InjectedFault(pathUtf8, FileOperation::Append); fault != 0) {
        return Fail(fault);
    }
    int error = 0;
    const int fd =
        OpenDescriptor(pathUtf8, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, permissions, error);
    if (fd < 0) {
        return Fail(error);
    }
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error == 0 ? 0 : Fail(error);
}

int RemoveFile(const char* path) {
    if (path == nullptr) {
        return Fail(EINVAL);
    }
    const std::string pathUtf8 = std::string(path);
    if (const int fault = InjectedFault(pathUtf8, FileOperation::Remove); fault != 0) {
        return Fail(fault);
    }
    return ::unlink(pathUtf8.c_str()) == 0 ? 0 : Fail(FileErrorNumber(errno));
}

int CheckFileAccess(const char* path, FileAccess access) {
    if (path == nullptr) {
        return Fail(EINVAL);
    }
    return CheckFileAccessUtf8(std::string(path), access);
}

int CheckFileAccessUtf8(const std::string& pathUtf8, FileAccess access) {
    if (const int fault = InjectedFault(pathUtf8, FileOperation::Access); fault != 0) {
        return Fail(fault);
    }
    const int how = access == FileAccess::Read ? R_OK : access == FileAccess::Write ? W_OK : F_OK;
    return ::access(pathUtf8.c_str(), how) == 0 ? 0 : Fail(errno);
}

std::optional<int64_t> FileSize(const char* path) {
    if (path == nullptr) {
        return std::nullopt;
    }
    return FileSizeUtf8(std::string(path));
}

std::optional<int64_t> FileSizeUtf8(const std::string& pathUtf8) {
    struct stat info {};
    if (::stat(pathUtf8.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return static_cast<int64_t>(info.st_size);
}

void SetFileFaultHook(FileFaultHook hook) {
    const std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hookInstalled.store(static_cast<bool>(hook), std::memory_order_release);
    g_hook = std::move(hook);
}

}  // namespace Korvel::Platform
