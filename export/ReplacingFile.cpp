#include "export/ReplacingFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

unsigned nextTemporaryNumber()
{
    static unsigned counter = 0;
    return counter++;
}

}  // namespace

ReplacingFile::ReplacingFile(std::filesystem::path destination) : myDestination(std::move(destination)) {}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : myDestination(std::move(other.myDestination)), myTemporary(std::exchange(other.myTemporary, {}))
{
}

ReplacingFile& ReplacingFile::operator=(ReplacingFile&& other) noexcept
{
    if (this != &other) {
        discard();
        myDestination = std::move(other.myDestination);
        myTemporary = std::exchange(other.myTemporary, {});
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
    std::filesystem::path directory = myDestination.parent_path();
    if (directory.empty()) directory = ".";
    // A short name of our own: the destination's name may already be as long
    // as the file system allows.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate =
            directory / (".morvendil-" + std::to_string(getpid()) + "-" + std::to_string(nextTemporaryNumber()) + ".tmp");
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            myTemporary = std::move(candidate);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

bool ReplacingFile::commit()
{
    if (myTemporary.empty()) return false;
    if (std::rename(myTemporary.c_str(), myDestination.c_str()) != 0) {
        discard();
        return false;
    }
    myTemporary.clear();
    return true;
}

void ReplacingFile::discard()
{
    if (myTemporary.empty()) return;
    ::unlink(myTemporary.c_str());
    myTemporary.clear();
}
