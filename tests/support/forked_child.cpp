/*
 * Runs work in a forked child that sends one byte through a pipe per report, which the parent
 * counts to know how far the child has come. Killing or waiting reaps the child and sets m_pid to
 * -1, so a second call or the destructor leaves that id alone.
 */
#include "testing/forked_child.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {
namespace {

ChildEnd reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return {};
    if (WIFEXITED(status))
        return { true, WEXITSTATUS(status) };
    return { false, WIFSIGNALED(status) ? WTERMSIG(status) : -1 };
}

}

ForkedChild::ForkedChild(std::function<int(std::function<void()> const& report)> const& work)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(channel[0]);
        int const out = channel[1];
        int code = work([out] { (void)!::write(out, "r", 1); });
        ::_exit(code);
    }
    ::close(channel[1]);
    if (m_pid < 0)
        ::close(channel[0]);
    else
        m_reports = channel[0];
}

ForkedChild::~ForkedChild()
{
    if (m_pid > 0)
        (void)kill_now();
    if (m_reports >= 0)
        ::close(m_reports);
}

bool ForkedChild::wait_for_reports(int count)
{
    char buffer[64];
    while (m_seen < count) {
        // Asks for no more than is still missing, so further reports stay in the pipe for a later
        // call: with count 3 and m_seen 1 it takes at most 2 bytes.
        auto n = ::read(m_reports, buffer, std::min<std::size_t>(sizeof buffer, static_cast<std::size_t>(count - m_seen)));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is end of file: the parent closed its own write end, so the child's exit shows up
        // here.
        if (n <= 0)
            return false;
        m_seen += static_cast<int>(n);
    }
    return true;
}

ChildEnd ForkedChild::kill_now()
{
    if (m_pid <= 0)
        return {};
    ::kill(m_pid, SIGKILL);
    auto end = reap(m_pid);
    m_pid = -1;
    return end;
}

ChildEnd ForkedChild::wait()
{
    if (m_pid <= 0)
        return {};
    auto end = reap(m_pid);
    m_pid = -1;
    return end;
}

ChildEnd run_in_child(std::function<int()> const& work)
{
    ForkedChild child([&](std::function<void()> const&) { return work(); });
    return child.wait();
}

}
