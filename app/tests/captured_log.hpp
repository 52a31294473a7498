#pragma once
// The app's log records of one test, kept in memory; every sink is taken away again when it ends, so no
// later record reaches a stream that has gone.
#include "app/log.hpp"

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

namespace testing_support {

struct CapturedLog {
    std::ostringstream out;
    CapturedLog() { app::set_log_sinks({std::make_shared<spdlog::sinks::ostream_sink_mt>(out)}); }
    ~CapturedLog() { app::set_log_sinks({}); }
    CapturedLog(CapturedLog const&) = delete;
    CapturedLog& operator=(CapturedLog const&) = delete;
};

}
