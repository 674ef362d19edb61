#include "export/ReplacingFile.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "core/TraceStream.h"

namespace {

namespace fs = std::filesystem;

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

unsigned nextTemporaryNumber()
{
    static unsigned counter = 0;
    return counter++;
}

constexpr char kTemporaryPrefix[] = ".morvendil-";
constexpr char kTemporarySuffix[] = ".tmp";

fs::path temporaryName(pid_t pid, unsigned number)
{
    return kTemporaryPrefix + std::to_string(pid) + "-" + std::to_string(number) + kTemporarySuffix;
}

// The writer's process of a name of ours, ".morvendil-PID-N.tmp"; 0 for any
// other name.
pid_t writerOf(const std::string& name)
{
    const std::string prefix = kTemporaryPrefix, suffix = kTemporarySuffix;
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    const char* at = name.data() + prefix.size();
    const char* end = name.data() + name.size() - suffix.size();
    pid_t pid = 0;
    auto [dash, error] = std::from_chars(at, end, pid);
    if (error != std::errc() || pid <= 0 || dash == at || dash == end || *dash != '-') return 0;
    unsigned number = 0;
    auto [rest, numberError] = std::from_chars(dash + 1, end, number);
    if (numberError != std::errc() || rest == dash + 1 || rest != end) return 0;
    return pid;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the temporary files of our own naming in `folder` that a save
// killed before its end (kill -9, a crash, a power cut) left: those whose
// writer's process no longer runs and that no live save holds locked (a save
// holds its temporary locked from its creation to its end; the lock also
// covers a writer whose process number means nothing here, as in another
// process namespace). Anything else, ours or not, stays. Opened for writing
// (never written), as NFS grants the exclusive lock only so.
void removeStaleTemporaries(const fs::path& folder)
{
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path path = it->path();
        const pid_t writer = writerOf(path.filename().string());
        if (writer == 0 || writer == getpid()) continue;
        if (::kill(writer, 0) == 0 || errno != ESRCH) continue;  // it runs, or may
        // Only a file is opened: opening a device can do something.
        struct stat held {}, named {};
        if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) continue;
        const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && sameFile(held, named) && ::unlink(path.c_str()) == 0)
            trace("ReplacingFile: removed \"" + path.string() + "\", left by a save that did not end");
        ::close(fd);
    }
}

enum class Found { Nothing, Regular, Other, Loop, Unreadable };

struct Resolved {
    fs::path path;
    Found found = Found::Unreadable;
    struct stat status {};
    std::error_code error;  // why it is Unreadable
};

std::error_code lastSystemError()
{
    return std::error_code(errno, std::generic_category());
}

// Follows `path` link by link without opening anything, so that a FIFO or a
// device at the end is only looked at. A relative link is taken from the
// folder of the link, as the kernel does.
Resolved resolve(fs::path path)
{
    Resolved out;
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        out.path = path;
        if (::lstat(path.c_str(), &out.status) != 0) {
            out.error = lastSystemError();
            out.found = out.error == std::errc::no_such_file_or_directory ? Found::Nothing : Found::Unreadable;
            return out;
        }
        if (!S_ISLNK(out.status.st_mode)) {
            out.found = S_ISREG(out.status.st_mode) ? Found::Regular : Found::Other;
            return out;
        }
        fs::path next = fs::read_symlink(path, out.error);
        if (out.error) return out;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    out.found = Found::Loop;
    return out;
}

fs::path folderOf(const fs::path& path)
{
    fs::path folder = path.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// Gives the new file `fd` the owner, group and permission bits `mode` of
// the file it replaces. Without the right to give it the old group, the
// group loses its access rather than pass it to the process's own group;
// likewise the set-id bits need their owner.
bool takeOver(int fd, mode_t mode, uid_t owner, gid_t group)
{
    struct stat now {};
    if (::fstat(fd, &now) != 0) return false;
    bool ownerKept = now.st_uid == owner;
    bool groupKept = now.st_gid == group;
    if (!ownerKept || !groupKept) {
        if (::fchown(fd, owner, group) == 0)
            ownerKept = groupKept = true;
        else if (!groupKept && ::fchown(fd, uid_t(-1), group) == 0)
            groupKept = true;
    }
    if (!ownerKept) mode &= ~mode_t(S_ISUID);
    if (!groupKept) mode &= ~mode_t(S_ISGID | S_IRWXG);
    return ::fchmod(fd, mode) == 0;
}

// The system's words for `error`; a failure without a code of its own is
// told as an input/output error.
std::string systemReason(std::error_code error)
{
    return (error ? error : std::make_error_code(std::errc::io_error)).message();
}

bool syncFolder(const fs::path& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    return ok;
}

}  // namespace

ReplacingFile::ReplacingFile(std::filesystem::path destination) : myDestination(std::move(destination)) {}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : myDestination(std::move(other.myDestination)),
      myTarget(std::move(other.myTarget)),
      myTemporary(std::exchange(other.myTemporary, {})),
      myFailureReason(std::move(other.myFailureReason)),
      myReplacing(other.myReplacing),
      myOldMode(other.myOldMode),
      myOldOwner(other.myOldOwner),
      myOldGroup(other.myOldGroup),
      myLock(std::exchange(other.myLock, -1))
{
}

ReplacingFile& ReplacingFile::operator=(ReplacingFile&& other) noexcept
{
    if (this != &other) {
        discard();
        myDestination = std::move(other.myDestination);
        myTarget = std::move(other.myTarget);
        myTemporary = std::exchange(other.myTemporary, {});
        myFailureReason = std::move(other.myFailureReason);
        myReplacing = other.myReplacing;
        myOldMode = other.myOldMode;
        myOldOwner = other.myOldOwner;
        myOldGroup = other.myOldGroup;
        myLock = std::exchange(other.myLock, -1);
    }
    return *this;
}

ReplacingFile::~ReplacingFile()
{
    discard();
}

bool ReplacingFile::create()
{
    discard();
    myFailureReason.clear();
    const Resolved target = resolve(myDestination);
    switch (target.found) {
    case Found::Nothing:
    case Found::Regular:
        break;
    case Found::Other:
        trace("Error: \"" + destinationText() + "\" is not a regular file; it is left as it is");
        myFailureReason = "not a regular file";
        return false;
    case Found::Loop:
        trace("Error: \"" + destinationText() + "\" is a loop of symbolic links; it is left as it is");
        myFailureReason = systemReason(std::make_error_code(std::errc::too_many_symbolic_link_levels));
        return false;
    case Found::Unreadable:
        myFailureReason = systemReason(target.error);
        return false;
    }
    myTarget = target.path;
    const bool replacing = target.found == Found::Regular;
    myReplacing = replacing;
    myOldMode = target.status.st_mode & 07777;
    myOldOwner = target.status.st_uid;
    myOldGroup = target.status.st_gid;
    // A short name of our own: the destination's name may already be as long
    // as the file system allows. Private until it is complete; it takes the
    // old file's rights at the commit (a read-only one could not be written).
    // It is held locked until the save ends, so that no other save takes it
    // for one that was killed: a shared lock on a read-only descriptor, which
    // every file system with locks grants (NFS only grants an exclusive one
    // for writing) and whose release after the rename writes nothing under
    // the final name. Where there is no lock, the process number alone
    // tells that the save is alive.
    const fs::path folder = folderOf(myTarget);
    removeStaleTemporaries(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = folder / temporaryName(getpid(), nextTemporaryNumber());
        int fd = ::open(candidate.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            myFailureReason = systemReason(lastSystemError());
            return false;
        }
        ::flock(fd, LOCK_SH);
        // Another save may have taken it for a stale one before the lock.
        struct stat held {}, named {};
        if (::fstat(fd, &held) != 0 || ::lstat(candidate.c_str(), &named) != 0 || !sameFile(held, named)) {
            ::close(fd);
            continue;
        }
        myLock = fd;
        myTemporary = std::move(candidate);
        return true;
    }
    myFailureReason = systemReason(std::make_error_code(std::errc::file_exists));
    return false;
}

bool ReplacingFile::commit()
{
    if (myTemporary.empty()) {
        if (myFailureReason.empty()) myFailureReason = "nothing was written";
        return false;
    }
    // The old file's rights, then the data on disk before the name: otherwise
    // a power cut soon after the rename can leave an empty file in place of
    // the old one.
    const int fd = ::open(myTemporary.c_str(), O_RDONLY | O_CLOEXEC);
    bool ready = fd >= 0 && (!myReplacing || takeOver(fd, myOldMode, myOldOwner, myOldGroup)) && ::fsync(fd) == 0;
    std::error_code error = ready ? std::error_code() : lastSystemError();
    if (fd >= 0 && ::close(fd) != 0 && ready) {
        error = lastSystemError();
        ready = false;
    }
    if (!ready) {
        fail(error);
        return false;
    }
    // Something other than a file may have taken the name since create().
    struct stat now {};
    if (::lstat(myTarget.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) {
        trace("Error: \"" + destinationText() + "\" is not a regular file; it is left as it is");
        fail("not a regular file");
        return false;
    }
    if (std::rename(myTemporary.c_str(), myTarget.c_str()) != 0) {
        fail(lastSystemError());
        return false;
    }
    myTemporary.clear();
    releaseLock();
    // The new name on disk too. The file is in place whatever this returns:
    // at worst a power cut brings the complete old one back.
    syncFolder(folderOf(myTarget));
    return true;
}

void ReplacingFile::discard()
{
    if (!myTemporary.empty()) ::unlink(myTemporary.c_str());
    myTemporary.clear();
    releaseLock();
}

void ReplacingFile::releaseLock()
{
    if (myLock >= 0) ::close(myLock);
    myLock = -1;
}

void ReplacingFile::fail(std::error_code error)
{
    fail(systemReason(error));
}

void ReplacingFile::fail(const std::string& reason)
{
    myFailureReason = reason;
    discard();
}

std::string ReplacingFile::failureText() const
{
    return destinationText() + ": " + (myFailureReason.empty() ? std::string("not written") : myFailureReason);
}
