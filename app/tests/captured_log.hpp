#pragma once
// The app's log records of one test, kept in memory; every sink is taken away again when it ends, so no
// later record reaches a stream that has gone.
#include "app/log.hpp"

#include <spdlog/sinks/base_sink.h>

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// spdlog's stream sink, with a read of the stream under the sink's own lock: a test may look at the
// records while another thread still logs.
class StreamSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit StreamSink(std::ostringstream& out) : m_out(out) { }
    std::string text()
    {
        std::lock_guard lock(mutex_);
        return m_out.str();
    }

protected:
    void sink_it_(spdlog::details::log_msg const& msg) override
    {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        m_out.write(formatted.data(), static_cast<std::streamsize>(formatted.size()));
    }
    void flush_() override { m_out.flush(); }

private:
    std::ostringstream& m_out;
};

struct CapturedLog {
    std::ostringstream out;
    std::shared_ptr<StreamSink> sink = std::make_shared<StreamSink>(out);
    CapturedLog() { app::set_log_sinks({sink}); }
    ~CapturedLog() { app::set_log_sinks({}); }
    // The records so far, also while other threads log.
    std::string text() { return sink->text(); }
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
