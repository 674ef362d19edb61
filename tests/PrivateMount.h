#pragma once
// A folder that fails writes as a real disk does, in a mount namespace of
// its own so that nothing of it shows outside the test: a small tmpfs (a
// disk that fills up) or a read-only view of a real folder (a read-only
// file system; permission bits would not stop root). A child process makes
// the namespace and holds it while the object lives; the test reaches the
// folder through /proc/CHILD/root, which resolves inside it. It needs the
// right to make mount namespaces (root, or unprivileged user namespaces);
// available() says whether it could be had, why() why not.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

class PrivateMount {
public:
    // A tmpfs of `bytes` at the existing folder `mountPoint` (empty at first).
    static PrivateMount smallDisk(const std::filesystem::path& mountPoint, size_t bytes)
    {
        return PrivateMount(mountPoint, "size=" + std::to_string(bytes), false);
    }
    // The existing folder `folder`, with what it holds, read-only.
    static PrivateMount readOnlyView(const std::filesystem::path& folder)
    {
        return PrivateMount(folder, std::string(), true);
    }

    PrivateMount(PrivateMount&& other) noexcept
        : myChild(other.myChild), myHold(other.myHold), myPath(std::move(other.myPath)), myWhy(std::move(other.myWhy))
    {
        other.myChild = -1;
        other.myHold = -1;
    }
    PrivateMount(const PrivateMount&) = delete;
    PrivateMount& operator=(const PrivateMount&) = delete;
    PrivateMount& operator=(PrivateMount&&) = delete;
    // The child ends; the namespace and its mount go with it.
    ~PrivateMount()
    {
        if (myHold >= 0) close(myHold);
        if (myChild > 0) waitpid(myChild, nullptr, 0);
    }

    bool available() const { return !myPath.empty(); }
    const std::string& why() const { return myWhy; }
    // The folder as the test sees it: /proc/CHILD/root + the folder.
    const std::filesystem::path& path() const { return myPath; }

private:
    PrivateMount(const std::filesystem::path& folder, const std::string& tmpfsOptions, bool readOnlyView)
    {
        // Everything the child needs is made before the fork: it only makes
        // system calls.
        const std::string target = std::filesystem::absolute(folder).string();
        const std::string uidMap = "0 " + std::to_string(getuid()) + " 1";
        const std::string gidMap = "0 " + std::to_string(getgid()) + " 1";
        int ready[2], hold[2];
        if (pipe2(ready, O_CLOEXEC) != 0) {
            myWhy = std::string("pipe: ") + std::strerror(errno);
            return;
        }
        if (pipe2(hold, O_CLOEXEC) != 0) {
            myWhy = std::string("pipe: ") + std::strerror(errno);
            close(ready[0]);
            close(ready[1]);
            return;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(ready[0]);
            close(hold[1]);
            int failure = setUp(target, tmpfsOptions, readOnlyView, uidMap, gidMap);
            (void)!write(ready[1], &failure, sizeof failure);
            close(ready[1]);
            // Holds the namespace until the test lets go (or ends).
            char byte;
            while (read(hold[0], &byte, 1) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(hold[0]);
        if (child < 0) {
            myWhy = std::string("fork: ") + std::strerror(errno);
            close(ready[0]);
            close(hold[1]);
            return;
        }
        myChild = child;
        myHold = hold[1];
        int failure = EIO;
        ssize_t got;
        do {
            got = read(ready[0], &failure, sizeof failure);
        } while (got < 0 && errno == EINTR);
        close(ready[0]);
        if (got != ssize_t(sizeof failure)) failure = EIO;
        if (failure != 0) {
            myWhy = std::string("no private mount: ") + std::strerror(failure);
            return;
        }
        myPath = std::filesystem::path("/proc/" + std::to_string(child) + "/root") / target.substr(1);
    }

    static bool writeText(const char* file, const std::string& text)
    {
        const int fd = open(file, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
        close(fd);
        return ok;
    }

    // In the child: a mount namespace (with a user namespace of its own when
    // not root), private, and the mount. Returns 0 or the errno of the step
    // that failed.
    static int setUp(const std::string& target, const std::string& tmpfsOptions, bool readOnlyView,
                     const std::string& uidMap, const std::string& gidMap)
    {
        if (unshare(CLONE_NEWNS) != 0) {
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return errno;
            writeText("/proc/self/setgroups", "deny");
            if (!writeText("/proc/self/uid_map", uidMap) || !writeText("/proc/self/gid_map", gidMap)) return EPERM;
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
        if (readOnlyView) {
            if (mount(target.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) return errno;
            if (mount(nullptr, target.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                return errno;
        } else if (mount("tmpfs", target.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, tmpfsOptions.c_str()) != 0) {
            return errno;
        }
        return 0;
    }

    pid_t myChild = -1;
    int myHold = -1;  // the write end the child waits on
    std::filesystem::path myPath;
    std::string myWhy;
};
