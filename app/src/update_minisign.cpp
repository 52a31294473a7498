// portable: built and tested for Windows too
#include "app/update_minisign.hpp"

#include "app/update_version.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace app {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

bool init_sodium()
{
    // Runs once, on first use, even with several threads. sodium_init gives 0 the first time and 1
    // if the library was already set up, so only a negative result is a failure.
    static bool const ready = sodium_init() >= 0;
    return ready;
}

std::string_view trim_blanks(std::string_view text)
{
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Base64 with padding, as minisign writes it; anything else is refused rather than guessed at.
std::optional<std::string> from_base64(std::string_view text)
{
    if (!init_sodium()) return std::nullopt;
    // Four characters give at most three bytes, and the extra 3 covers a length that is not a
    // multiple of four. A 56-character key line gets room for 45 bytes and fills 42.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    // With an end pointer given, sodium stops at the first character it cannot use and may still
    // report success, so the end must be compared with the text's own end to catch trailing junk.
    char const* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
            &length, &end, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

// The lines of a decoded file: "\n" or "\r\n" ends a line; empty lines at the end do not count.
std::vector<std::string_view> lines_of(std::string_view text)
{
    // These views point into the caller's text, which must outlive them.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

template<std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from)
{
    std::memcpy(to.data(), from.data(), N);
}

}

// Base64 is undone twice: once for the whole file, as the key is handed over in encoded form, and
// again for its second line, which holds the key itself.
std::expected<MinisignKey, std::string> read_minisign_key(std::string_view base64_text)
{
    auto file = from_base64(trim_blanks(base64_text));
    if (!file) return std::unexpected(std::string("the public key is not Base64 text"));
    auto lines = lines_of(*file);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
        return std::unexpected(std::string("the public key is not a minisign public key file"));
    auto bytes = from_base64(trim_blanks(lines[1]));
    // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the public key, which is
    // how the offsets 2 and 10 below come about.
    if (!bytes || bytes->size() != 42 || bytes->substr(0, 2) != "Ed")
        return std::unexpected(std::string("the public key's key line is not an Ed25519 key"));
    MinisignKey key;
    copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
    copy_bytes(key.public_key, std::string_view(*bytes).substr(10, 32));
    return key;
}

// Only takes the signature apart and checks its shape; nothing is verified until
// SignatureCheck::finish. The four lines are a comment, the signature, the trusted comment and the
// global signature.
std::expected<MinisignSignature, std::string> read_minisign_signature(std::string_view base64_text)
{
    auto file = from_base64(trim_blanks(base64_text));
    if (!file) return std::unexpected(std::string("the signature is not Base64 text"));
    auto lines = lines_of(*file);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return std::unexpected(std::string("the signature is not a minisign signature file"));
    auto line = from_base64(trim_blanks(lines[1]));
    // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
    if (!line || line->size() != 74) return std::unexpected(std::string("the signature line cannot be read"));
    MinisignSignature signature;
    auto algorithm = line->substr(0, 2);
    // The case of the second letter matters: "ED" signs a BLAKE2b hash of the file, "Ed" signs the
    // file's own bytes.
    if (algorithm == "ED") signature.prehashed = true;
    else if (algorithm != "Ed") return std::unexpected(std::string("the signature's algorithm is not known"));
    copy_bytes(signature.key_id, std::string_view(*line).substr(2, 8));
    copy_bytes(signature.signature, std::string_view(*line).substr(10, 64));
    // Kept exactly as written, without trimming blanks, because the global signature covers these
    // bytes and any change would make it fail.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    auto global = from_base64(trim_blanks(lines[3]));
    if (!global || global->size() != 64) return std::unexpected(std::string("the global signature cannot be read"));
    copy_bytes(signature.global_signature, *global);
    return signature;
}

// The digest is used only for a prehashed signature and bytes only for the other kind, which has
// to hold the whole signed file in memory until finish.
struct SignatureCheck::State {
    MinisignKey key;
    MinisignSignature signature;
    crypto_generichash_blake2b_state digest;
    std::string bytes;
};

// Key and signature are copied, so the caller's own may go away before finish.
SignatureCheck::SignatureCheck(MinisignKey const& key, MinisignSignature const& signature)
    : m_state(std::make_unique<State>())
{
    init_sodium();
    m_state->key = key;
    m_state->signature = signature;
    if (signature.prehashed) crypto_generichash_blake2b_init(&m_state->digest, nullptr, 0, crypto_generichash_blake2b_BYTES_MAX);
}

// Defaulted here rather than in the header because State is a complete type only from this point
// on.
SignatureCheck::SignatureCheck(SignatureCheck&&) noexcept = default;
SignatureCheck& SignatureCheck::operator=(SignatureCheck&&) noexcept = default;
SignatureCheck::~SignatureCheck() = default;

// Pieces must arrive in file order, but where they are cut makes no difference to the result.
void SignatureCheck::update(std::string_view piece)
{
    if (m_state->signature.prehashed)
        crypto_generichash_blake2b_update(&m_state->digest, reinterpret_cast<unsigned char const*>(piece.data()), piece.size());
    else
        m_state->bytes.append(piece);
}

// Call it once, after the last update: it finalises the digest or empties the collected bytes. Two
// signatures must hold, one over the file and one over the trusted comment.
std::expected<void, std::string> SignatureCheck::finish()
{
    auto& state = *m_state;
    // Tested first so that a signature made with another key gets its own message instead of a
    // general failure.
    if (state.key.key_id != state.signature.key_id) return std::unexpected(std::string(other_key_text));
    std::string message;
    if (state.signature.prehashed) {
        message.resize(crypto_generichash_blake2b_BYTES_MAX);
        crypto_generichash_blake2b_final(&state.digest, reinterpret_cast<unsigned char*>(message.data()), message.size());
    } else {
        message = std::move(state.bytes);
        state.bytes.clear();
    }
    if (crypto_sign_verify_detached(state.signature.signature.data(),
            reinterpret_cast<unsigned char const*>(message.data()), message.size(), state.key.public_key.data())
        != 0)
        return std::unexpected(std::string(signature_failed_text));
    // The global signature covers the 64 signature bytes followed by the trusted comment. This
    // ties the comment to this file, and the version check relies on it.
    std::string global(state.signature.signature.begin(), state.signature.signature.end());
    global += state.signature.trusted_comment;
    if (crypto_sign_verify_detached(state.signature.global_signature.data(),
            reinterpret_cast<unsigned char const*>(global.data()), global.size(), state.key.public_key.data())
        != 0)
        return std::unexpected(std::string(signature_failed_text));
    return {};
}

std::expected<void, std::string> check_signature(MinisignKey const& key, MinisignSignature const& signature,
    std::string_view bytes)
{
    SignatureCheck check(key, signature);
    check.update(bytes);
    return check.finish();
}

// Walks the tab-separated fields and takes the first that starts with "version:". From
// "timestamp:1", a tab and "version:v1.2.3" it returns "1.2.3"; without such a field it returns
// nothing.
std::optional<std::string> signed_version(std::string_view trusted_comment)
{
    while (true) {
        auto tab = trusted_comment.find('\t');
        auto field = trusted_comment.substr(0, tab);
        if (field.starts_with("version:")) return std::string(without_leading_v(field.substr(8)));
        if (tab == std::string_view::npos) return std::nullopt;
        trusted_comment.remove_prefix(tab + 1);
    }
}

// Compares the version in the trusted comment with the announced one, so a genuine but different
// release is refused. The comment counts for something only if SignatureCheck::finish also
// succeeds for the same signature.
std::expected<void, std::string> check_signed_version(MinisignSignature const& signature, std::string_view offered)
{
    auto signed_text = signed_version(signature.trusted_comment);
    if (!signed_text) return std::unexpected(std::string(no_signed_version_text));
    auto offered_text = without_leading_v(offered);
    auto a = parse_release_version(*signed_text);
    auto b = parse_release_version(offered_text);
    // If either text does not parse as a version, the two must match character for character,
    // apart from the leading v.
    bool same = a && b ? *a == *b : *signed_text == offered_text;
    if (same) return {};
    return std::unexpected("The update was signed for version " + *signed_text
        + " but the update endpoint announced version " + std::string(offered_text)
        + ". The endpoint response may have been tampered with to force installing a different release.");
}

}
