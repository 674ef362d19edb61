/*
 * Wraps the library's scene input so that every file it opens or includes is tracked by device and
 * inode on a stack, counted against an include limit and, when compressed, measured against a
 * bound on expanded bytes. openFile resets this state for each new read. pushFile turns away a
 * file that is already on the stack, one over the include limit, or one whose expansion passes the
 * bound. The first refusal is kept and blocks every later include.
 */
#include "intake/IncludeCountingInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "intake/SceneFileBytes.h"
#include "intake/SceneFileScreen.h"

const long long IncludeCountingInput::kMaxExpandedBytes = SceneFileLimits{}.maxExpandedBytes;

bool IncludeCountingInput::countExpansion(const FileId& id, const std::string& name)
{
    // Each compressed file is expanded once and its size remembered; later includes of it add the
    // stored size again, because the library expands it again each time.
    auto known = myExpansions.find(id);
    if (known == myExpansions.end()) {
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return true;  // the library reads nothing of it either
        struct stat info {};
        long long size = 0;
        bool measured = true;
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            SceneFileBytes bytes(fd);
            // A plain or non-regular file keeps size 0 and is stored, so it never adds to the
            // count.
            if (bytes.format() != SceneFileBytes::Format::Plain) {
                // Read no further than takes the count past the bound.
                const long long room = myMaxExpandedBytes - myExpandedBytes;
                std::vector<unsigned char> block(size_t(1) << 16);
                for (size_t n; (n = bytes.read(block.data(), block.size())) > 0;) {
                    size += (long long)n;
                    // Example: with a bound of 1000 and 900 already counted, room is 100; reading
                    // stops at the first block that takes size past 100.
                    if (size > room) {
                        measured = false;
                        break;
                    }
                }
            }
        }
        ::close(fd);
        // The partial size is added but not stored, so the caller's comparison fails and the file
        // is refused.
        if (!measured) {
            myExpandedBytes += size;
            return false;
        }
        known = myExpansions.emplace(id, size).first;
    }
    myExpandedBytes += known->second;
    return myExpandedBytes <= myMaxExpandedBytes;
}

bool IncludeCountingInput::currentFile(FileId& id) const
{
    // A compressed file has no stream of its own to the library: its name
    // tells which file it is.
    struct stat info {};
    FILE* file = getCurFile();
    const char* name = getCurFileName();
    // Without a FILE* the name is looked up with stat instead.
    if (file ? fstat(fileno(file), &info) != 0 : !name || stat(name, &info) != 0) return false;
    id = {info.st_dev, info.st_ino};
    return true;
}

SbBool IncludeCountingInput::openFile(const char* fileName, SbBool okIfNotFound)
{
    myReading.clear();
    myIncluded = 0;
    myRefusal.clear();
    myExpandedBytes = 0;
    myExpansions.clear();
    if (!SoInput::openFile(fileName, okIfNotFound)) return FALSE;
    myTopName = fileName;
    FileId id{};  // a file it cannot tell stays {0, 0}, which no file is
    if (currentFile(id) && !countExpansion(id, getCurFileName() ? getCurFileName() : fileName))
        myRefusal = expandedContentsFault(getCurFileName() ? getCurFileName() : fileName, myMaxExpandedBytes);
    // Pushed even when refused or unidentified, so the top-level file always stays first.
    myReading.push_back(id);
    return TRUE;
}

SbBool IncludeCountingInput::pushFile(const char* fileName)
{
    // Once refused, nothing more is included: the read ends quickly.
    if (!myRefusal.empty()) return FALSE;
    if (!SoInput::pushFile(fileName)) return FALSE;
    FileId id{};
    const bool known = currentFile(id);
    const std::string name = getCurFileName() ? getCurFileName() : fileName;
    if (known && std::find(myReading.begin(), myReading.end(), id) != myReading.end())
        myRefusal = name + ": the file includes itself (directly or through the files it includes)";
    else if (++myIncluded > myMaxIncludedFiles)
        myRefusal = myTopName + ": includes more than " + std::to_string(myMaxIncludedFiles) + " files";
    else if (known && !countExpansion(id, name))
        myRefusal = expandedContentsFault(name, myMaxExpandedBytes);
    if (!myRefusal.empty()) {
        // The qualified call skips this class's popFile: the refused file's id was never pushed
        // onto myReading.
        SoInput::popFile();
        return FALSE;
    }
    myReading.push_back(id);
    return TRUE;
}

SbBool IncludeCountingInput::popFile()
{
    const SbBool popped = SoInput::popFile();
    // The top-level entry is never popped, so the stack always holds the file the read began with.
    if (popped && myReading.size() > 1) myReading.pop_back();
    return popped;
}
