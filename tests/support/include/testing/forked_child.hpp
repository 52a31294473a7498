#pragma once
// Work run in a forked copy of the test, for crash tests: the child can be killed at a moment the test
// chooses (after a number of reports it sends), or end by itself, and the parent checks what it left.
// POSIX only.
#include <functional>
#include <sys/types.h>

namespace testing_support {

struct ChildEnd {
    bool exited = false; // ended by _exit; otherwise by a signal
    int code = -1;       // the exit code, or the signal's number
};

class ForkedChild {
public:
    // Forks; the child calls work with a reporting function, then ends with work's answer as its exit code.
    explicit ForkedChild(std::function<int(std::function<void()> const& report)> const& work);
    ForkedChild(ForkedChild const&) = delete;
    ForkedChild& operator=(ForkedChild const&) = delete;
    // Kills a child still running, so that no test leaves one behind.
    ~ForkedChild();

    bool started() const { return m_pid > 0; }
    // Waits until the child has reported `count` times in all; false when it ended first.
    bool wait_for_reports(int count);
    // Kills the child at once and reaps it.
    ChildEnd kill_now();
    // Waits for the child to end by itself.
    ChildEnd wait();

private:
    pid_t m_pid = -1;
    int m_reports = -1;
    int m_seen = 0;
};

// Runs work in a child and waits for it: for work that may crash the process or change its limits.
ChildEnd run_in_child(std::function<int()> const& work);

}
