// Decoding goes as far as the stream decodes: every byte the library's
// reader can get is delivered, so that what is judged of the contents holds
// for what the reader reads.

#include "intake/SceneFileBytes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// Size of the compressed read-ahead buffer. fill is asked for at most 2 bytes, far below this
// size.
constexpr size_t kInputBytes = 1 << 14;

}  // namespace

SceneFileBytes::SceneFileBytes(int fd) : myFd(fd)
{
    unsigned char head[4];
    // A file shorter than four bytes stays Plain, as the reader takes it. pread leaves the
    // descriptor at the file's start for the reads that follow.
    if (pread(myFd, head, sizeof head, 0) != ssize_t(sizeof head)) return;
    if (head[0] == 'B' && head[1] == 'Z') {
        // If the decoder fails to initialise, the file is passed through as plain bytes.
        if (BZ2_bzDecompressInit(&myBzip2, 0, 0) == BZ_OK) myFormat = Format::Bzip2;
    } else if (head[0] == 0x1F && head[1] == 0x8B) {
        // 16 + MAX_WBITS makes zlib expect a gzip header and trailer rather than a bare zlib
        // stream.
        if (inflateInit2(&myGzip, 16 + MAX_WBITS) == Z_OK) myFormat = Format::Gzip;
    }
    if (myFormat != Format::Plain) myInput.resize(kInputBytes);
}

SceneFileBytes::~SceneFileBytes()
{
    if (myFormat == Format::Gzip) inflateEnd(&myGzip);
    if (myFormat == Format::Bzip2) BZ2_bzDecompressEnd(&myBzip2);
}

bool SceneFileBytes::fill(size_t bytes)
{
    // When too few bytes are ahead, the unread ones are moved to the front so the reads below have
    // room at the end.
    if (myInputEnd - myInputStart >= bytes) return true;
    std::memmove(myInput.data(), myInput.data() + myInputStart, myInputEnd - myInputStart);
    myInputEnd -= myInputStart;
    myInputStart = 0;
    while (myInputEnd < bytes) {
        const ssize_t got = ::read(myFd, myInput.data() + myInputEnd, myInput.size() - myInputEnd);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        myInputEnd += size_t(got);
    }
    return true;
}

size_t SceneFileBytes::read(unsigned char* into, size_t size)
{
    if (myEnded || size == 0) return 0;
    // Capped because the decoders count output space in unsigned ints.
    size = std::min<size_t>(size, UINT_MAX);
    switch (myFormat) {
    case Format::Gzip:
        return readGzip(into, size);
    case Format::Bzip2:
        return readBzip2(into, size);
    case Format::Plain:
        break;
    }
    for (;;) {
        const ssize_t got = ::read(myFd, into, size);
        if (got < 0 && errno == EINTR) continue;
        // End of file or an error sets myEnded, so later calls return 0 without reading again.
        if (got <= 0) myEnded = true;
        return got > 0 ? size_t(got) : 0;
    }
}

size_t SceneFileBytes::readGzip(unsigned char* into, size_t size)
{
    myGzip.next_out = into;
    myGzip.avail_out = unsigned(size);
    // Loops until at least one byte comes out, because inflate can consume input without producing
    // any output, e.g. while it reads a header.
    while (myGzip.avail_out == size) {
        if (!fill()) {
            myEnded = true;  // cut short
            break;
        }
        myGzip.next_in = myInput.data() + myInputStart;
        myGzip.avail_in = unsigned(myInputEnd - myInputStart);
        const int status = inflate(&myGzip, Z_NO_FLUSH);
        // Input that inflate did not consume stays in the buffer for the next round.
        myInputStart = myInputEnd - myGzip.avail_in;
        if (status == Z_STREAM_END) {
            // Another member follows, or what follows is ignored.
            if (fill(2) && myInput[myInputStart] == 0x1F && myInput[myInputStart + 1] == 0x8B &&
                inflateReset(&myGzip) == Z_OK)
                continue;
            myEnded = true;
            break;
        }
        // Z_BUF_ERROR only means no progress this round, so more input is fetched.
        if (status != Z_OK && status != Z_BUF_ERROR) {
            myEnded = true;  // damaged
            break;
        }
    }
    return size - myGzip.avail_out;
}

size_t SceneFileBytes::readBzip2(unsigned char* into, size_t size)
{
    myBzip2.next_out = reinterpret_cast<char*>(into);
    myBzip2.avail_out = unsigned(size);
    while (myBzip2.avail_out == size) {
        if (!fill()) {
            myEnded = true;
            break;
        }
        myBzip2.next_in = reinterpret_cast<char*>(myInput.data() + myInputStart);
        myBzip2.avail_in = unsigned(myInputEnd - myInputStart);
        const int status = BZ2_bzDecompress(&myBzip2);
        myInputStart = myInputEnd - myBzip2.avail_in;
        // BZ_STREAM_END also ends reading here, so bytes after the first stream are never decoded.
        if (status != BZ_OK) {
            myEnded = true;  // the first stream's end, or damage
            break;
        }
    }
    return size - myBzip2.avail_out;
}
