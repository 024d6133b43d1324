// Disks that refuse writes, made for one process only: a read-only or a full filesystem mounted
// over a folder in a mount namespace of its own (so nothing is left mounted when the process
// ends), and a file size limit as `ulimit -f 0` sets it: every write to a file is refused, and
// the signal it raises ends a program that does not ignore it (the game must).
#pragma once

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace disk {

enum class Kind { ReadOnly, Full, FileSizeLimit };

inline const char* name(Kind k) {
    switch (k) {
    case Kind::ReadOnly:
        return "read-only filesystem";
    case Kind::Full:
        return "full filesystem";
    default:
        return "file size limit";
    }
}

// Copies `files` (name, bytes) into a small fresh filesystem over `dir`, then makes it refuse
// writes. Call in the process that is to see it (a child); false when this machine does not let
// us (no mount namespaces without root).
inline bool refuse(Kind k, const std::string& dir,
                   const std::vector<std::pair<std::string, std::string>>& files) {
    auto copyIn = [&] {
        for (const auto& f : files) {
            const int fd = ::open((dir + "/" + f.first).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::write(fd, f.second.data(), f.second.size()) != ssize_t(f.second.size()))
                return false;
            ::close(fd);
        }
        return true;
    };
    if (k == Kind::FileSizeLimit) {
        if (!copyIn()) return false;
        ::signal(SIGXFSZ, SIG_DFL); // as a shell leaves it
        struct rlimit r {};
        ::getrlimit(RLIMIT_FSIZE, &r);
        r.rlim_cur = 0; // soft limit only: the test may lift it again
        return ::setrlimit(RLIMIT_FSIZE, &r) == 0;
    }
    if (::unshare(CLONE_NEWNS) != 0) return false;
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0 || !copyIn()) return false;
    if (k == Kind::ReadOnly)
        return ::mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") == 0;
    // Full: fill every block that is left.
    const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    static char block[4096];
    while (::write(fd, block, sizeof block) > 0) {
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

// Lets writes through again (not for a read-only filesystem).
inline void allow(Kind k, const std::string& dir) {
    if (k == Kind::FileSizeLimit) {
        struct rlimit r {};
        ::getrlimit(RLIMIT_FSIZE, &r);
        r.rlim_cur = r.rlim_max;
        ::setrlimit(RLIMIT_FSIZE, &r);
    } else if (k == Kind::Full) {
        ::unlink((dir + "/filler").c_str());
    }
}

} // namespace disk
