// Renames reach the disk with their folders: each rename is followed by a sync of the folders it changed,
// unless the caller batches them and syncs each folder once. The test build answers fsync itself, to
// see which files and folders were forced to disk, and passes every call on to the kernel.
#ifndef _WIN32
#include "os/files.hpp"

#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

std::mutex synced_lock;
std::vector<std::string> synced_folders;

std::vector<std::string> take_synced_folders()
{
    std::lock_guard lock(synced_lock);
    return std::exchange(synced_folders, {});
}

}

// Calls from the os library resolve to this definition, as the library is linked into this program.
extern "C" int fsync(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        char target[PATH_MAX];
        auto link = "/proc/self/fd/" + std::to_string(fd);
        auto n = ::readlink(link.c_str(), target, sizeof target - 1);
        std::lock_guard lock(synced_lock);
        synced_folders.emplace_back(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

using testing_support::TempDir;
using testing_support::write_bytes;

TEST(FolderSync, EveryRenameSyncsTheFoldersItChanged)
{
    TempDir dir;
    auto const folder = std::filesystem::canonical(dir.path());
    std::filesystem::create_directory(folder / "other");
    write_bytes(folder / "a", "a");
    write_bytes(folder / "b", "b");
    (void)take_synced_folders();

    ASSERT_TRUE(os::replace_file(folder / "a", folder / "b"));
    EXPECT_EQ(take_synced_folders(), std::vector<std::string> { folder.string() });

    ASSERT_TRUE(os::rename_no_replace(folder / "b", folder / "other" / "b"));
    EXPECT_EQ(take_synced_folders(), (std::vector<std::string> { (folder / "other").string(), folder.string() }));

    // A batch leaves the syncing to its end, once for each folder.
    ASSERT_TRUE(os::rename_no_replace(folder / "other" / "b", folder / "c", os::SyncFolder::No));
    EXPECT_TRUE(take_synced_folders().empty());
    ASSERT_TRUE(os::sync_folder(folder));
    EXPECT_EQ(take_synced_folders(), std::vector<std::string> { folder.string() });

    auto missing = os::sync_folder(folder / "gone");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, os::ErrorKind::NotFound);
}
#endif
