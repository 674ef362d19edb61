#include "export/ReplacingFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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
      myOldGroup(other.myOldGroup)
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
    const fs::path folder = folderOf(myTarget);
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate =
            folder / (".morvendil-" + std::to_string(getpid()) + "-" + std::to_string(nextTemporaryNumber()) + ".tmp");
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            myFailureReason = systemReason(lastSystemError());
            return false;
        }
        if (::close(fd) != 0) {
            myFailureReason = systemReason(lastSystemError());
            ::unlink(candidate.c_str());
            return false;
        }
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
    // The new name on disk too. The file is in place whatever this returns:
    // at worst a power cut brings the complete old one back.
    syncFolder(folderOf(myTarget));
    return true;
}

void ReplacingFile::discard()
{
    if (myTemporary.empty()) return;
    ::unlink(myTemporary.c_str());
    myTemporary.clear();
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
