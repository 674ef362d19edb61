#pragma once
// An output stream into a file that keeps the system's reason when writing
// fails (a full disk, a file size limit, an I/O error), which a file stream
// of the standard library does not tell.

#include <filesystem>
#include <ostream>
#include <streambuf>
#include <system_error>
#include <vector>

class FileOutputStream : public std::ostream {
public:
    FileOutputStream();
    ~FileOutputStream() override;
    FileOutputStream(const FileOutputStream&) = delete;
    FileOutputStream& operator=(const FileOutputStream&) = delete;

    // Opens `path` for writing, emptied (created when missing); false, with
    // error() set, when it cannot be opened.
    bool open(const std::filesystem::path& path);
    bool isOpen() const { return myBuffer.isOpen(); }
    // Writes what is buffered and closes the file; false when that, or any
    // earlier write, failed.
    bool close();
    // The first failure of opening, writing or closing; none while every
    // step succeeded.
    std::error_code error() const { return myBuffer.error(); }

private:
    class Buffer : public std::streambuf {
    public:
        Buffer();
        bool open(const std::filesystem::path& path);
        bool isOpen() const { return myFile >= 0; }
        bool close();
        std::error_code error() const { return myError; }

    protected:
        int_type overflow(int_type c) override;
        int sync() override;

    private:
        // Writes the buffered bytes; false (error kept) when that fails.
        bool drain();
        void noteError(int code);

        int myFile = -1;
        std::error_code myError;
        std::vector<char> myBytes;  // on the heap: the stream may live on a small stack
    };

    Buffer myBuffer;
};
