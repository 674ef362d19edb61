#pragma once
// A file written under a temporary name in its destination's directory and
// renamed over the destination only once it is complete, so that a failed
// save never leaves a truncated file in place of a good one.

#include <filesystem>
#include <string>

class ReplacingFile {
public:
    explicit ReplacingFile(std::filesystem::path destination);
    ReplacingFile(ReplacingFile&& other) noexcept;
    ReplacingFile& operator=(ReplacingFile&& other) noexcept;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~ReplacingFile();

    // Creates the empty temporary file (mode 0666 less the umask, like a
    // plain new file). False when the directory is missing or not writable.
    bool create();
    // Moves the temporary file over the destination. False (temporary
    // removed, destination untouched) when the rename fails.
    bool commit();
    // Removes the temporary file now.
    void discard();

    const std::filesystem::path& destination() const { return myDestination; }
    // The destination as text, for messages.
    std::string destinationText() const { return myDestination.string(); }
    const std::filesystem::path& temporaryPath() const { return myTemporary; }

private:
    std::filesystem::path myDestination;
    std::filesystem::path myTemporary;  // empty when none exists
};
