/*
 * Gives a test a folder of its own that lives as long as the TempDir object, with helpers to seed,
 * read and probe files. Failed setup, writes and reads throw std::runtime_error, while errors
 * during removal in the destructor are ignored.
 */
#include "testing/temp_dir.hpp"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace testing_support {

TempDir::TempDir()
{
    static std::atomic<unsigned> counter { 0 };
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto name = "panel-test-" + std::to_string(rd()) + "-" + std::to_string(counter++);
        auto candidate = fs::temp_directory_path() / name;
        std::error_code ec;
        // Returns false without an error when the folder already exists, so a name that is taken
        // leads to another attempt, not to a shared folder.
        if (fs::create_directory(candidate, ec)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir()
{
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

fs::path TempDir::operator/(std::string_view relative) const
{
    return m_path / fs::path(std::u8string(relative.begin(), relative.end()));
}

void write_bytes(fs::path const& path, std::string_view bytes)
{
    // Left unread: without the parent folder the open fails, and the check below throws.
    std::error_code ec;
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("could not seed " + path.string());
}

std::string read_bytes(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("could not read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool path_exists(fs::path const& path)
{
    std::error_code ec;
    // Links are not followed, so a dangling link still counts as existing.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

}
