// Putting a release in place: the kinds of file, the installer taken out of an archive, and the swap of
// the program, interrupted at every step, at random moments and on a full disk.
#include "app/update_install.hpp"

#include "minisign_tool.hpp"
#include "testing/child_program.hpp"
#include "testing/temp_dir.hpp"
#include "os/files.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <zip.h>

#include <chrono>
#include <random>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves the declaration of environ to the program; run() passes it on so that children
// inherit this environment.
extern char** environ;
#endif

namespace {

using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

TEST(UpdateInstall, FileKindsByTheirFirstBytes)
{
    using Kind = app::UpdateFileKind;
    // A kind needs its whole signature: "M" alone and four of the eight Msi bytes are Unknown. The
    // ELF literal is split after \x7F because the E would otherwise be read as another hex digit.
    struct Case {
        std::string bytes;
        Kind kind;
    } const cases[] = {
        {std::string("PK\3\4rest", 8), Kind::Zip}, {std::string("PK\5\6", 4), Kind::Zip}, {std::string("PK\7\x08", 4), Kind::Zip},
        {std::string("PK\1\2", 4), Kind::Unknown}, {"MZ\x90", Kind::Exe}, {"M", Kind::Unknown},
        {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), Kind::Msi}, {std::string("\xD0\xCF\x11\xE0", 4), Kind::Unknown},
        {"\x7F" "ELF\2", Kind::Elf}, {"#!/bin/sh", Kind::Unknown}, {"", Kind::Unknown},
    };
    for (auto const& c : cases) EXPECT_EQ(app::update_file_kind(c.bytes), c.kind) << c.bytes;
}

// A failed ASSERT in here returns only from this helper, and the calling test goes on.
void make_zip(std::filesystem::path const& path, std::vector<std::pair<std::string, std::string>> const& entries)
{
    int error = 0;
    zip_t* zip = zip_open(os::path_to_utf8(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_TRUE(zip);
    // libzip reads the buffers when the archive is closed; the caller's entries outlive that.
    for (auto const& [name, bytes] : entries) {
        // The final 0 tells libzip not to free the buffer, which still belongs to the caller's
        // string.
        zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
        ASSERT_GE(zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(zip), 0);
}

// Entries are looked at in archive order: the readme is passed over, the upper-case .EXE counts as
// an installer, and later.msi is not reached as the choice.
TEST(UpdateInstall, TheInstallerIsTakenOutOfAnArchiveByItsBaseNameAlone)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "out");
    make_zip(dir / "release.zip", {{"docs/readme.txt", "read me"}, {"../../escape/Vashmorrow Setup.EXE", "MZ installer"},
                                      {"later.msi", "not this one"}});
    auto taken = app::take_installer_from_archive(dir / "release.zip", dir / "out");
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_EQ(*taken, dir / "out" / "Vashmorrow Setup.EXE");
    EXPECT_EQ(read_bytes(*taken), "MZ installer");
    EXPECT_FALSE(std::filesystem::exists(dir / "escape"));
    // From the out folder, ../../escape leads to the parent of the temporary folder, so that place
    // is checked as well.
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape"));

    // None of these counts as an installer: a folder named app.exe, a text file, and an entry with
    // nothing before its extension.
    make_zip(dir / "none.zip", {{"app.exe/", ""}, {"readme.txt", "x"}, {".exe", "no name"}});
    auto none = app::take_installer_from_archive(dir / "none.zip", dir / "out");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), app::not_in_archive_text);

    write_bytes(dir / "broken.zip", "PK\3\4 and nothing else");
    auto broken = app::take_installer_from_archive(dir / "broken.zip", dir / "out");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("the archive cannot be read: ")) << broken.error();
}

// The program's own swap is the Linux program's way to put a release in place; the Windows program starts
// the release's installer instead.
#ifndef _WIN32

// Runs a program and answers how it ended.
int run(std::vector<std::string> args, pid_t* started = nullptr)
{
    // The pointers lead into the strings of args, which is a copy owned by this call. posix_spawn
    // needs the closing null and takes argv[0] as a path, without a PATH search.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    if (started) {
        *started = child;
        // The child is still running here; a caller that passes started must wait for it itself.
        return 0;
    }
    int status = 0;
    waitpid(child, &status, 0);
    // This is the raw wait status, not the exit code: on Linux an exit with 3 reads as 768. Only a
    // plain exit with 0 equals 0; other endings need the W macros.
    return status;
}

// Members are initialised in the order declared, so dir must stay ahead of program, which is built
// from it.
struct SwapRig {
    TempDir dir;
    testing_support::MinisignTool tool;
    std::filesystem::path program = dir / "bin" / "vashmorrow";
    std::string old_program = read_bytes(testing_support::child_program_path());
    std::string new_program;
    std::string signature;

    SwapRig()
    {
        std::filesystem::create_directories(program.parent_path());
        // Large enough that an install takes a while, so that random moments fall inside it.
        std::string tail(24 * 1024 * 1024, '\0');
        randombytes_buf(tail.data(), tail.size());
        // The new program is the old one with bytes appended that do not change how it runs, so
        // both can be started with the same arguments.
        new_program = old_program + tail;
        write_bytes(dir / "release", new_program);
        // Signed once for these bytes; a test that rewrites the release afterwards has a signature
        // that no longer fits.
        signature = tool.sign(dir / "release", "version:1.0.2");
        put_old_program();
    }

    // Leaves other files in the folder alone, so a copy left by a killed install is still there
    // for the next one.
    void put_old_program()
    {
        write_bytes(program, old_program);
        std::filesystem::permissions(program, std::filesystem::perms(0755));
    }

    // The order is the one the child program reads, which makes the first extra argument its
    // argv[5].
    std::vector<std::string> install_args(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args {UPDATE_INSTALL_CHILD, program.string(), (dir / "release").string(), tool.pubkey(),
            signature};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // The program's path holds the old or the new program exactly, executable, and it runs.
    void expect_whole_program(bool may_be_new = true, bool may_be_old = true)
    {
        // The flags say which versions are acceptable: both after a kill at an unknown moment,
        // just one when the outcome is certain.
        auto bytes = read_bytes(program);
        bool is_old = bytes == old_program, is_new = bytes == new_program;
        EXPECT_TRUE((is_old && may_be_old) || (is_new && may_be_new)) << "size " << bytes.size();
        EXPECT_EQ(std::filesystem::status(program).permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::owner_exec);
        auto out = dir / "ran.txt";
        // A file from an earlier run would otherwise pass for proof that this one ran.
        std::filesystem::remove(out);
        EXPECT_EQ(run({program.string(), "args", out.string(), "ran"}), 0);
        EXPECT_EQ(read_bytes(out), "ran\n");
    }

    // The release and ran.txt lie one folder higher, so what is listed here comes from the install
    // itself.
    std::vector<std::string> leftovers()
    {
        std::vector<std::string> out;
        for (auto const& entry : std::filesystem::directory_iterator(program.parent_path()))
            if (entry.path() != program) out.push_back(entry.path().filename().string());
        return out;
    }
};

TEST(UpdateInstall, KilledAtEveryStepTheProgramIsWholeAndTheNextInstallClearsUp)
{
    SwapRig rig;
    using Step = app::InstallStep;
    for (Step step : {Step::Cleared, Step::Written, Step::Flushed, Step::Executable, Step::Checked, Step::Renamed,
             Step::FolderFlushed}) {
        SCOPED_TRACE(static_cast<int>(step));
        rig.put_old_program();
        int status = run(rig.install_args({"kill-at-step", std::to_string(static_cast<int>(step))}));
        // An ordinary exit would mean that the install ended without reaching this step.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        // Relies on the enum values rising in the order of the steps: from Renamed on the new
        // program must be in place, before that the old one.
        bool renamed = step >= Step::Renamed;
        rig.expect_whole_program(renamed, !renamed);
        // At Cleared no copy exists yet, and the rename uses it up; a kill at a step between them
        // leaves it behind.
        EXPECT_EQ(rig.leftovers().empty(), renamed || step == Step::Cleared);

        EXPECT_EQ(run(rig.install_args()), 0);
        rig.expect_whole_program(true, false);
        EXPECT_TRUE(rig.leftovers().empty());
    }
}

TEST(UpdateInstall, KilledAtRandomMomentsTheProgramIsWhole)
{
    SwapRig rig;
    std::mt19937 random(std::random_device {}());
    // How long a whole install takes here, to spread the moments over it.
    auto begun = std::chrono::steady_clock::now();
    ASSERT_EQ(run(rig.install_args()), 0);
    auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun).count();
    for (int i = 0; i < 12; ++i) {
        rig.put_old_program();
        pid_t child = 0;
        ASSERT_EQ(run(rig.install_args(), &child), 0);
        // Anything from no wait up to the full measured time, so kills can fall early, late or
        // after the end.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, whole)(random)));
        kill(child, SIGKILL);
        int status = 0;
        // Until this wait the child's process id cannot be reused, even if it has already ended,
        // so the kill above hits no other process. The wait also ensures that the child has
        // stopped writing before the program is read.
        waitpid(child, &status, 0);
        rig.expect_whole_program();
    }
    EXPECT_EQ(run(rig.install_args()), 0);
    rig.expect_whole_program(true, false);
    EXPECT_TRUE(rig.leftovers().empty());
}

TEST(UpdateInstall, AFullDiskLeavesTheOldProgramAndNoCopy)
{
    SwapRig rig;
    // The limit of 1 MiB is far below the release of more than 24 MiB, so writing the copy is sure
    // to fail partway.
    int status = run(rig.install_args({"file-size-limit", std::to_string(1024 * 1024)}));
    // A death by signal would also leave the old program in place, so a normal exit with a
    // reported reason is required first.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 3);
    rig.expect_whole_program(false, true);
    EXPECT_TRUE(rig.leftovers().empty());
}

TEST(UpdateInstall, ACopyThatIsNotTheSignedOneNeverTakesThePlace)
{
    SwapRig rig;
    // A release whose signature is for other bytes: the copy is written, checked, and removed.
    write_bytes(rig.dir / "release", rig.new_program + "x");
    // Code 3 shows that the swap itself refused; the child ends with 2 when the key or signature
    // cannot be read.
    EXPECT_EQ(WEXITSTATUS(run(rig.install_args())), 3);
    rig.expect_whole_program(false, true);
    EXPECT_TRUE(rig.leftovers().empty());
}

#endif

}
