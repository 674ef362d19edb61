/*
 * Buffers stream output in a 64 KiB heap array and writes it to a POSIX file descriptor, keeping
 * the first errno of opening, writing or closing. The stream's open and close wrap the buffer's
 * and turn its results into failbit or badbit. When output reaches the end of the array, the
 * stream calls overflow, which drains the array with write before storing the character; a flush
 * calls sync. After the first error, drain refuses to write, so later output fails and close
 * reports false.
 */
#include "export/FileOutputStream.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// The buffer is a member, built after the stream's base: handed over once it exists.
FileOutputStream::FileOutputStream() : std::ostream(nullptr)
{
    rdbuf(&myBuffer);
}

FileOutputStream::~FileOutputStream()
{
    myBuffer.close();
}

bool FileOutputStream::open(const std::filesystem::path& path)
{
    // Clears any state left by an earlier file, so a reused stream starts good.
    clear();
    if (myBuffer.open(path)) return true;
    setstate(std::ios::failbit);
    return false;
}

bool FileOutputStream::close()
{
    const bool closed = myBuffer.close();
    if (!closed) setstate(std::ios::badbit);
    // A fail or bad state set by earlier output also makes close report false, even when the
    // buffer's own close succeeded.
    return closed && !fail();
}

FileOutputStream::Buffer::Buffer() : myBytes(size_t(1) << 16)
{
    setp(myBytes.data(), myBytes.data() + myBytes.size());
}

bool FileOutputStream::Buffer::open(const std::filesystem::path& path)
{
    close();
    myError.clear();
    myFile = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (myFile < 0) {
        noteError(errno);
        return false;
    }
    setp(myBytes.data(), myBytes.data() + myBytes.size());
    return true;
}

bool FileOutputStream::Buffer::close()
{
    // With no file open (never opened, or already closed) the stored error still decides the
    // result, so close after a failed open returns false.
    if (myFile < 0) return !myError;
    drain();
    if (::close(myFile) != 0) noteError(errno);
    myFile = -1;
    return !myError;
}

FileOutputStream::Buffer::int_type FileOutputStream::Buffer::overflow(int_type c)
{
    if (myFile < 0 || !drain()) return traits_type::eof();
    // An eof argument only asks for a drain; not_eof reports success without storing anything.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int FileOutputStream::Buffer::sync()
{
    return myFile >= 0 && drain() ? 0 : -1;
}

bool FileOutputStream::Buffer::drain()
{
    if (myError) return false;
    const char* next = pbase();
    while (next < pptr()) {
        const ssize_t written = ::write(myFile, next, size_t(pptr() - next));
        // A write interrupted by a signal before it wrote anything is retried.
        if (written < 0 && errno == EINTR) continue;
        // Zero bytes written with no errno is recorded as EIO, so the loop cannot spin forever.
        if (written <= 0) {
            noteError(written < 0 ? errno : EIO);
            return false;
        }
        // A partial write advances and the loop writes the rest: 65536 buffered and 40000 written
        // leaves 25536 for the next call.
        next += written;
    }
    setp(myBytes.data(), myBytes.data() + myBytes.size());
    return true;
}

void FileOutputStream::Buffer::noteError(int code)
{
    // Only the first error is kept; later ones would hide the cause.
    if (!myError) myError = std::error_code(code, std::generic_category());
}
