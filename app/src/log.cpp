/*
 * Keeps one process-wide set of log sinks and the loggers made on them by name. set_up_logging
 * builds the sinks and passes them to set_log_sinks, which also hands them to loggers that already
 * exist, so a logger may be asked for before or after that call. Lines logged while there are no
 * sinks go nowhere. The registry's lock is held whenever its list or map is used.
 */
#include "app/log.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <map>
#include <mutex>

namespace app {
namespace {

class LevelName final : public spdlog::custom_flag_formatter {
public:
    void format(spdlog::details::log_msg const& msg, std::tm const&, spdlog::memory_buf_t& dest) override
    {
        std::string_view name;
        switch (msg.level) {
        case spdlog::level::trace: name = "TRACE"; break;
        case spdlog::level::debug: name = "DEBUG"; break;
        case spdlog::level::info: name = "INFO"; break;
        case spdlog::level::warn: name = "WARN"; break;
        case spdlog::level::err: name = "ERROR"; break;
        // Critical is what is left here, so a level without a case of its own is written as
        // CRITICAL too.
        default: name = "CRITICAL"; break;
        }
        dest.append(name.data(), name.data() + name.size());
    }
    // spdlog copies formatters through clone; a new object will do, as this one holds no state.
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelName>(); }
};

struct Registry {
    std::mutex lock;
    std::vector<spdlog::sink_ptr> sinks;
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

Registry& registry()
{
    static auto* r = new Registry; // never destroyed: threads may still log while the process ends
    return *r;
}

}

std::unique_ptr<spdlog::formatter> log_formatter()
{
    // One line ending on every system, so that panel.log reads the same wherever it was written (spdlog
    // would end Windows lines with CR LF).
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, "\n");
    // The flag must be added before the pattern is set, as spdlog looks up custom flags while it
    // compiles the pattern. An info line then reads "[INFO][panel_app_lib::setup] text" after its
    // UTC date and time.
    formatter->add_flag<LevelName>('*').set_pattern("[%Y-%m-%d][%H:%M:%S][%*][%n] %v");
    return formatter;
}

void set_log_sinks(std::vector<spdlog::sink_ptr> sinks)
{
    auto& r = registry();
    std::lock_guard lock(r.lock);
    r.sinks = std::move(sinks);
    // set_formatter takes ownership, so each sink needs a formatter of its own.
    for (auto& sink : r.sinks) sink->set_formatter(log_formatter());
    for (auto& [name, logger] : r.loggers) logger->sinks() = r.sinks;
}

void set_up_logging(std::filesystem::path const* log_folder)
{
    std::vector<spdlog::sink_ptr> sinks {std::make_shared<spdlog::sinks::stdout_sink_mt>()};
    if (log_folder != nullptr) {
        std::error_code error;
        // A failure here is not looked at, as opening the file below then fails and reports it.
        std::filesystem::create_directories(*log_folder, error);
        try {
            // The name as the system spells it: on Windows a narrow name would go through the ANSI code
            // page, which cannot spell every user's folder.
            sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                spdlog::filename_t((*log_folder / "panel.log").native()), log_file_limit, 1));
        } catch (spdlog::spdlog_ex const& e) {
            // Written to stderr directly, as the new sinks are not in place yet; the program goes
            // on with the console alone.
            std::fprintf(stderr, "the log file cannot be opened: %s\n", e.what());
        }
    }
    set_log_sinks(std::move(sinks));
}

std::shared_ptr<spdlog::logger> log(std::string const& target)
{
    auto& r = registry();
    std::lock_guard lock(r.lock);
    auto it = r.loggers.find(target);
    if (it != r.loggers.end()) return it->second;
    auto logger = std::make_shared<spdlog::logger>(target, r.sinks.begin(), r.sinks.end());
    logger->set_level(spdlog::level::info);
    // The same level as the threshold above, so each line that is let through is flushed at once.
    logger->flush_on(spdlog::level::info);
    r.loggers.emplace(target, logger);
    return logger;
}

void flush_log()
{
    auto& r = registry();
    std::lock_guard lock(r.lock);
    for (auto& sink : r.sinks) sink->flush();
}

}
