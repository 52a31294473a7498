#pragma once
// A test's files written and read through the file layer, which reaches any depth: the tests' usual
// helpers go through the C++ library, which on Windows stops at 260 characters.
#include "os/files.hpp"

#include <string>
#include <string_view>

namespace testing_support {

// Writes `bytes` as the whole file, failing the test if it cannot.
void write_through_os(os::Path const& path, std::string_view bytes);

// The whole file, or "(not read: ...)" with the reason, so that a comparison shows why.
std::string read_through_os(os::Path const& path);

}
