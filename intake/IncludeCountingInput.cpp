#include "intake/IncludeCountingInput.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

bool IncludeCountingInput::currentFile(FileId& id) const
{
    // A compressed file has no stream of its own to the library: its name
    // tells which file it is.
    struct stat info {};
    FILE* file = getCurFile();
    const char* name = getCurFileName();
    if (file ? fstat(fileno(file), &info) != 0 : !name || stat(name, &info) != 0) return false;
    id = {info.st_dev, info.st_ino};
    return true;
}

SbBool IncludeCountingInput::openFile(const char* fileName, SbBool okIfNotFound)
{
    myReading.clear();
    myIncluded = 0;
    myRefusal.clear();
    if (!SoInput::openFile(fileName, okIfNotFound)) return FALSE;
    myTopName = fileName;
    FileId id{};  // a file it cannot tell stays {0, 0}, which no file is
    currentFile(id);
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
    if (!myRefusal.empty()) {
        SoInput::popFile();
        return FALSE;
    }
    myReading.push_back(id);
    return TRUE;
}

SbBool IncludeCountingInput::popFile()
{
    const SbBool popped = SoInput::popFile();
    if (popped && myReading.size() > 1) myReading.pop_back();
    return popped;
}
