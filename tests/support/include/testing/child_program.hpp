#pragma once
// The path of tests/support/child_program, built with the tests.
#include <filesystem>

namespace testing_support {

inline std::filesystem::path child_program_path() { return std::filesystem::u8path(PANEL_CHILD_PROGRAM); }

}
