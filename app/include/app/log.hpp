#pragma once
// The app's log: records of level info and above to standard output and to "panel.log" in the log
// folder, which is rotated (one previous file kept) before a record would take it past 40000 bytes.
// Lines read "[YYYY-MM-DD][HH:MM:SS][LEVEL][target] message", in UTC.
#include <filesystem>
#include <memory>
#include <string>

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

namespace app {

inline constexpr std::size_t log_file_limit = 40000;

// Sets the sinks every target writes to. Without a log folder only standard output gets the records.
void set_up_logging(std::filesystem::path const* log_folder);

// Replaces the sinks (tests capture records through this).
void set_log_sinks(std::vector<spdlog::sink_ptr> sinks);

// The logger of a target such as "panel_app_lib::setup".
std::shared_ptr<spdlog::logger> log(std::string const& target);

// The line format, for sinks made elsewhere.
std::unique_ptr<spdlog::formatter> log_formatter();

void flush_log();

}
