#pragma once
// A load of a scene file in a forked child process, for files whose read or
// traversal could crash, hang or run away with memory: the child's end then
// costs only the child, and the file is refused saying what happened.
//
// fork() copies only the calling thread: the child uses the library and the
// allocator (which glibc keeps usable across fork); a lock another thread
// held at that moment would stop the child, which then counts as stalled.

#include <functional>
#include <string>

struct ChildLoadLimits {
    // Reading is stalled when for this long the child reads no byte of any
    // file and its reader gets no byte from a decompressor (it waits on a
    // FIFO or device, or loops over what it read). A device or FIFO it opens
    // ends it at once.
    unsigned stallSeconds = 5;
    // After the read the rest of the load gets at least this long, and as
    // long again as the read took ten times over.
    unsigned minimumSecondsAfterRead = 30;
    // Memory the child may take on top of what the program holds when it
    // forks: at least this much, and so many bytes per byte of the scene.
    long long minimumMemoryBytes = 4LL << 30;
    long long memoryBytesPerSceneByte = 64;
    // Bytes the child may read from all files (included files and images
    // too; not the pixels an image decoder hands back): at least this many,
    // and so many per byte of the scene.
    long long minimumReadBytes = 1LL << 30;
    long long readBytesPerSceneByte = 16;
};

// The child's load: true when the scene loaded, false when it was refused
// (the caller's own load then refuses it again, with its own messages).
using ChildLoad = std::function<bool()>;

// Runs `load` in a child; the scene file's size (of its contents, for a
// compressed file as far as its header tells) scales the memory cap. Empty
// when the child finished, loaded or refused; otherwise why it did not,
// worded as a reason ("the library's reader crashed on it (signal 11,
// Segmentation fault)").
std::string childLoadFault(const std::string& fileName, const ChildLoad& load, const ChildLoadLimits& limits = {});

// True inside such a child: its load reads the file in place.
bool inChildLoad();

// Called in such a child for bytes it reads that come from no file (the
// pixels an image decoder hands back): they are left out of its read bound.
void noteChildBytesNotFromFiles(long long bytes);

// Called by a child's load once the library has read the file: from then on
// it reads no more of it, and the time after the read applies.
void noteChildReadDone();
