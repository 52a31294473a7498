/*
 * Reads a whole file into memory under a size limit and sorts the failures into missing, not
 * plain, too big and failed. The size asked for up front turns away big files early, but the count
 * of bytes really read has the last word, because the file can change in between.
 */
#include "mc/files.hpp"

#include <algorithm>

namespace mc {

std::expected<std::string, ReadError> read_file_limited(os::Path const& path, std::uint64_t limit)
{
    auto info = os::file_info(path);
    if (!info) {
        if (info.error().kind == os::ErrorKind::NotFound)
            return std::unexpected(ReadError { ReadProblem::Missing, info.error().text });
        return std::unexpected(ReadError { ReadProblem::Failed, info.error().text });
    }
    if (info->kind != os::FileKind::Regular)
        return std::unexpected(ReadError { ReadProblem::NotPlain, {} });
    if (info->size > limit)
        return std::unexpected(ReadError { ReadProblem::TooBig, {} });

    auto file = os::File::open(path, os::File::Mode::Read);
    if (!file) {
        auto problem = file.error().kind == os::ErrorKind::NotFound ? ReadProblem::Missing : ReadProblem::Failed;
        return std::unexpected(ReadError { problem, file.error().text });
    }
    std::string bytes;
    // One spare byte past the known size: under a limit of 100, a 10-byte file gets an 11-byte
    // buffer, so after its 10 bytes a read still has room and its 0 tells the end.
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(info->size, limit) + 1));
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > limit)
                return std::unexpected(ReadError { ReadProblem::TooBig, {} });
            // The file grew since its size was asked for: make room up to one byte past the limit.
            bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1, bytes.size() * 2)));
        }
        auto n = file->read(std::span<char>(bytes.data() + filled, bytes.size() - filled));
        if (!n)
            return std::unexpected(ReadError { ReadProblem::Failed, n.error().text });
        if (*n == 0)
            break;
        filled += *n;
    }
    if (filled > limit)
        return std::unexpected(ReadError { ReadProblem::TooBig, {} });
    bytes.resize(filled);
    return bytes;
}

}
