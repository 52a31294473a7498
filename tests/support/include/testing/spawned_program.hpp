#pragma once
// A program started by a test with its output going to a file, which the test can kill at once (SIGKILL
// on Linux, TerminateProcess on Windows: neither lets the program do anything more) or wait for. For
// crash tests that need a program of their own rather than a copy of the test.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

class SpawnedProgram {
public:
    SpawnedProgram(std::filesystem::path const& program, std::vector<std::string> const& arguments,
        std::filesystem::path const& output);
    SpawnedProgram(SpawnedProgram const&) = delete;
    SpawnedProgram& operator=(SpawnedProgram const&) = delete;
    // Kills a program still running, so that no test leaves one behind.
    ~SpawnedProgram();

    bool started() const;
    // Kills the program and waits until it has ended.
    void kill_now();
    // Waits for the program to end by itself.
    void wait();

private:
    std::intptr_t m_process = -1; // the process handle (Windows) or id (Linux)
    bool m_ended = false;
};

}
