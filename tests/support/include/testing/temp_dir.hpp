#pragma once
// A fresh folder per test, removed afterwards, and small helpers to seed and read files in it.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::filesystem::path const& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view relative) const;

private:
    std::filesystem::path m_path;
};

void write_bytes(std::filesystem::path const& path, std::string_view bytes);
std::string read_bytes(std::filesystem::path const& path);
bool path_exists(std::filesystem::path const& path);

}
