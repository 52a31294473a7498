#pragma once
// The app's log records of one test, kept in memory; every sink is taken away again when it ends, so no
// later record reaches a stream that has gone.
#include "app/log.hpp"

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

struct CapturedLog {
    std::ostringstream out;
    CapturedLog() { app::set_log_sinks({std::make_shared<spdlog::sinks::ostream_sink_mt>(out)}); }
    ~CapturedLog() { app::set_log_sinks({}); }
    CapturedLog(CapturedLog const&) = delete;
    CapturedLog& operator=(CapturedLog const&) = delete;
};

// Records of one logger target as "LEVEL message", without their time and target.
inline std::vector<std::string> records(std::string const& log, std::string const& target = "panel_app_lib::update")
{
    std::vector<std::string> out;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("[" + target + "]") == std::string::npos) continue;
        auto time = line.find("][", line.find("][") + 2);
        auto level = line.substr(time + 2, line.find("][", time + 2) - time - 2);
        out.push_back(level + " " + line.substr(line.find("] ") + 2));
    }
    return out;
}

}
