#pragma once
// Changing several of an installation's settings files in one go: every change is computed first, and
// only then are the files that really change replaced, each by the safe write. A file that cannot be
// read, understood or written is reported and left as it is; it never stops the others.
#include "mc/safe_write.hpp"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mc {

// The failure of a settings-file operation.
struct OptionsError {
    enum class Kind {
        Unreadable, // `value` is the file's name
        TooOld,     // the game's options predate the version line
        Io,         // `value` is the failure text: the file's name, ": " and the system's message
    };
    Kind kind;
    std::string value;
};

// The whole message, for a failure shown on its own.
std::string options_error_text(OptionsError const& error);
// The shorter reason, shown beside the file's name.
std::string_view edit_failure_reason(OptionsError const& error);

// What a change makes of a file: a failure, nothing (leave the file as it is), or its new text.
using ChangeResult = std::expected<std::optional<std::string>, OptionsError>;
// Gets the file's current text, or nothing when it does not exist.
using ChangeOperation = std::function<ChangeResult(std::optional<std::string_view> current)>;

struct SettingsEdit {
    std::string name; // relative to the installation folder, written with "/"
    ChangeOperation change;
};

struct LeftFile {
    std::string name;
    std::string reason;
    friend bool operator==(LeftFile const&, LeftFile const&) = default;
};

struct EditOutcome {
    std::vector<std::string> changed; // files written, in the order of the edits
    std::vector<LeftFile> left;       // files left as they are, in the order of the failures
};

// Runs the edits under the settings-file lock; a change that gives the text it was given writes nothing.
EditOutcome apply_file_edits(os::Path const& folder, std::vector<SettingsEdit> const& edits);

}
