/*
 * Applies a batch of settings edits to the files of one folder and reports which files changed and
 * which were left, with a reason for each one left. Under one lock, a first pass reads the files
 * and works out their new texts, and a second pass writes the texts that differ. A file that
 * cannot be used does not stop the others. The two error helpers turn an OptionsError into words
 * for the user.
 */
#include "mc/settings_edits.hpp"

#include "mc/pack.hpp"

namespace mc {

namespace {

constexpr std::string_view unreadable_reason = "could not be understood, so it was left as it is";
constexpr std::string_view too_old_reason = "was last saved by a very old version of the game, so it was left as it "
                                            "is. Start the game once, close it, then try again";
constexpr std::string_view io_reason = "it could not be changed. If it is write-protected, take that off and try again";

// A write the first pass has decided on. `name` points into the caller's edits, so they must
// outlive this list; `previous` is empty when the file was absent.
struct PendingWrite {
    std::string const* name;
    os::Path path;
    std::optional<std::string> previous;
    std::string text;
};

}

std::string options_error_text(OptionsError const& error)
{
    switch (error.kind) {
    case OptionsError::Kind::Unreadable:
        return error.value + " " + std::string(unreadable_reason);
    case OptionsError::Kind::TooOld:
        return "the game's settings file " + std::string(too_old_reason);
    case OptionsError::Kind::Io:
        return error.value;
    }
    return error.value;
}

std::string_view edit_failure_reason(OptionsError const& error)
{
    switch (error.kind) {
    case OptionsError::Kind::Unreadable:
        return unreadable_reason;
    case OptionsError::Kind::TooOld:
        return too_old_reason;
    case OptionsError::Kind::Io:
        return io_reason;
    }
    return io_reason;
}

EditOutcome apply_file_edits(os::Path const& folder, std::vector<SettingsEdit> const& edits)
{
    // Held across both passes, so another holder of this lock cannot change a file between its
    // read and its write.
    auto lock = lock_settings_files();
    EditOutcome outcome;
    std::vector<PendingWrite> pending;
    for (auto const& edit : edits) {
        os::Path path = game_path(folder, edit.name);
        SettingsRead read = read_settings_file(path, edit.name);
        std::optional<std::string> current;
        switch (read.kind) {
        case SettingsRead::Kind::Absent:
            break;
        case SettingsRead::Kind::Text:
            current = std::move(read.value);
            break;
        case SettingsRead::Kind::Unusable:
            outcome.left.push_back({ edit.name, std::string(unreadable_reason) });
            continue;
        case SettingsRead::Kind::Failed:
            outcome.left.push_back({ edit.name, std::string(io_reason) });
            continue;
        }

        // The edit gets nullopt for an absent file and may still answer with text, which then
        // creates the file. An answer without text means there is nothing to do.
        ChangeResult changed = edit.change(current ? std::optional<std::string_view>(*current) : std::nullopt);
        if (!changed) {
            outcome.left.push_back({ edit.name, std::string(edit_failure_reason(changed.error())) });
            continue;
        }
        if (!*changed)
            continue;
        std::string& text = **changed;
        if (text.size() > settings_file_limit) {
            outcome.left.push_back({ edit.name, std::string(unreadable_reason) });
            continue;
        }
        // Unchanged text lands in neither list. An absent file has no current text to compare
        // with, so even an empty result is written.
        if (current && text == *current)
            continue;
        pending.push_back({ &edit.name, std::move(path), std::move(current), std::move(text) });
    }

    for (auto const& write : pending) {
        auto previous = write.previous ? std::optional<std::string_view>(*write.previous) : std::nullopt;
        // A failed write is noted and the loop goes on. Earlier writes stay, so the batch is not
        // all or nothing.
        if (write_settings_file(write.path, *write.name, previous, write.text))
            outcome.changed.push_back(*write.name);
        else
            outcome.left.push_back({ *write.name, std::string(io_reason) });
    }
    return outcome;
}

}
