#pragma once
// A file written under a temporary name beside its destination and renamed
// over it only once it is complete and on disk, so that a failed save (or a
// power cut) never leaves a truncated file in place of a good one.
//
// The destination is what its name resolves to: a symbolic link (or a chain
// of them) is kept and the file it names is replaced, or created when the
// link dangles. A replaced file keeps its permission bits, and its owner and
// group where the process may set them. Anything there that is not a regular
// file (a FIFO, a device, a socket, a directory) is never replaced nor
// opened: create() refuses it with a trace line.
//
// The temporary file is ".morvendil-PID-N.tmp", PID the writing process,
// held locked (flock) until the save ends. create() first removes those of a
// save that was killed before its end from the folder: names of that form
// whose process no longer runs and that no one holds locked.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <system_error>

class ReplacingFile {
public:
    explicit ReplacingFile(std::filesystem::path destination);
    ReplacingFile(ReplacingFile&& other) noexcept;
    ReplacingFile& operator=(ReplacingFile&& other) noexcept;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~ReplacingFile();

    // Resolves the destination, removes the stale temporaries in the
    // directory of the file it resolves to and creates the empty temporary
    // file there: private while it is written when
    // it will replace a file, else 0666 less the umask. False when the
    // directory is missing or not writable, or the destination is no regular
    // file (traced) or a loop of links.
    bool create();
    // Gives the temporary file the permissions and owner of the file it
    // replaces, flushes it to disk, moves it over the resolved destination,
    // then flushes the directory. False (temporary removed, destination
    // untouched) when any step before the rename fails.
    bool commit();
    // Removes the temporary file now.
    void discard();
    // Notes that writing into the temporary file failed for `error` (the
    // system's reason from the failing call) and removes it.
    void fail(std::error_code error);
    void fail(const std::string& reason);

    // Why the last create(), commit() or fail() failed, in the system's words
    // ("No space left on device"); empty while nothing has failed.
    const std::string& failureReason() const { return myFailureReason; }
    // The destination and the reason, as one line for the user:
    // "/out/model.wrl: No space left on device".
    std::string failureText() const;

    // The path as the caller named it.
    const std::filesystem::path& destination() const { return myDestination; }
    // The destination as text, for messages.
    std::string destinationText() const { return myDestination.string(); }
    const std::filesystem::path& temporaryPath() const { return myTemporary; }

private:
    void releaseLock();

    std::filesystem::path myDestination;
    std::filesystem::path myTarget;     // the resolved destination, set by create()
    std::filesystem::path myTemporary;  // empty when none exists
    std::string myFailureReason;
    // Of the file to replace, when there is one:
    bool myReplacing = false;
    mode_t myOldMode = 0;
    uid_t myOldOwner = 0;
    gid_t myOldGroup = 0;
    int myLock = -1;  // the temporary file, open and locked while it exists
};
