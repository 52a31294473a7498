#pragma once
// Reading a file whole within a size limit. At most limit + 1 bytes are ever read, so a file that grows
// after its size was asked for is still caught as too big.
#include "os/files.hpp"

#include <cstdint>
#include <expected>
#include <string>

namespace mc {

enum class ReadProblem {
    Missing,  // the path does not exist
    NotPlain, // a folder, a link the system does not follow, a device
    TooBig,   // more bytes than the limit
    Failed,   // any other failure of the system; `text` holds its message
};

struct ReadError {
    ReadProblem problem;
    std::string text;
};

std::expected<std::string, ReadError> read_file_limited(os::Path const& path, std::uint64_t limit);

}
