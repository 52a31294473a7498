/*
 * Writes and reads whole files through os::File, turning a failed write into a test failure and a
 * failed read into the returned text.
 */
#include "testing/os_file_bytes.hpp"

#include <gtest/gtest.h>

#include <array>

namespace testing_support {

void write_through_os(os::Path const& path, std::string_view bytes)
{
    auto file = os::File::open(path, os::File::Mode::Truncate);
    ASSERT_TRUE(file) << file.error().text;
    ASSERT_TRUE(file->write_all(bytes));
    ASSERT_TRUE(file->close());
}

std::string read_through_os(os::Path const& path)
{
    auto file = os::File::open(path, os::File::Mode::Read);
    if (!file)
        return "(not read: " + file.error().text + ")";
    std::string bytes;
    std::array<char, 4096> buffer {};
    for (;;) {
        auto n = file->read(buffer);
        if (!n)
            return "(not read: " + n.error().text + ")";
        // Zero bytes mark the end; a read shorter than the buffer just appends what came and goes
        // on.
        if (*n == 0)
            return bytes;
        bytes.append(buffer.data(), *n);
    }
}

}
