#pragma once
// A copy of the child program started under a chosen name and folder, stopped when the test ends.
#include "testing/child_program.hpp"
#include "testing/temp_dir.hpp"

#include "text/unicode.hpp"
#include "os/processes.hpp"
#include "os/program.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class StartedChild {
public:
    static constexpr std::chrono::milliseconds child_time_limit { 60000 };

    // Copies the child program to `folder`/`name` and starts it with `mode_arguments` followed by
    // the stop file and a safety time limit. Waits until the system lists it by `name`.
    StartedChild(std::filesystem::path const& folder, std::string const& name, std::vector<std::string> mode_arguments)
        : m_stop(folder / (name + ".stop"))
        , m_lower_name(text::ascii_lower(name))
    {
        std::filesystem::create_directories(folder);
        m_program = folder / std::filesystem::u8path(name);
        std::filesystem::copy_file(child_program_path(), m_program, std::filesystem::copy_options::overwrite_existing);
        mode_arguments.push_back(m_stop.string());
        mode_arguments.push_back(std::to_string(child_time_limit.count()));
        started = os::start_program(m_program, mode_arguments).has_value();
        std::vector<std::string> names { m_lower_name };
        // A loaded machine (or Wine starting a process) may take many seconds: the wait ends when the
        // system lists the child, or, failing that, when the child's own time limit would have ended it.
        auto const deadline = std::chrono::steady_clock::now() + child_time_limit;
        while (started && os::processes_by_name(names, true).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    ~StartedChild()
    {
        write_bytes(m_stop, "stop");
        std::vector<std::string> names { m_lower_name };
        auto const deadline = std::chrono::steady_clock::now() + child_time_limit;
        while (!os::processes_by_name(names, true).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    bool started = false;

private:
    std::filesystem::path m_stop;
    std::filesystem::path m_program;
    std::string m_lower_name;
};

}
