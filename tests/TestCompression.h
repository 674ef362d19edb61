#pragma once
// gzip and bzip2 streams of test data, compressed for real, so that a
// fixture of megabytes of contents stays a few hundred bytes on disk.

#include <bzlib.h>
#include <zlib.h>

#include <string>

namespace test_compression {

inline std::string gzipped(const std::string& data)
{
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out(deflateBound(&stream, uLong(data.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return status == Z_STREAM_END ? out : std::string();
}

inline std::string bzipped(const std::string& data)
{
    std::string out(data.size() + data.size() / 100 + 1024, '\0');
    unsigned length = unsigned(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()), unsigned(data.size()), 9, 0,
                                 0) != BZ_OK)
        return {};
    out.resize(length);
    return out;
}

}  // namespace test_compression
