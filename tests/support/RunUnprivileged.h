// Runs a check in a child process under the unprivileged user 65534, so that
// file permissions apply even when the tests run as root.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace Korvel::Testing {

/// The user and group the child runs as ("nobody"/"nogroup" on Debian).
inline constexpr uid_t kUnprivilegedId = 65534;
/// Exit code of a child that could not drop its privileges.
inline constexpr int kCouldNotDrop = 125;

/// Forks; the child drops to uid/gid 65534 with no supplementary groups (the
/// effect of setpriv --reuid=65534 --regid=65534 --clear-groups), makes sure it is
/// no longer root, runs `check` and exits with its result (0..124). Returns the
/// child's exit code, or -1 when it did not exit normally.
inline int RunUnprivileged(const std::function<int()>& check) {
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 ||
                setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0 ||
                setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0) {
                _exit(kCouldNotDrop);
            }
        }
        if (geteuid() == 0 || getuid() == 0) {
            _exit(kCouldNotDrop);
        }
        _exit(check());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace Korvel::Testing
