#pragma once
// minisign public keys and signatures, as the update feed and the app's settings carry them: the Base64
// text of a whole key file or signature file. A release is signed by minisign with "version:<version>"
// among the tab-separated fields of its trusted comment.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace app {

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 32> public_key {};
};

struct MinisignSignature {
    bool prehashed = false; // "ED": the signature covers the file's BLAKE2b-512 digest; "Ed": the bytes
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 64> signature {};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature {};
};

inline constexpr std::string_view signature_failed_text = "The signature verification failed";
inline constexpr std::string_view other_key_text
    = "The signature was created with a different key than the one provided";
inline constexpr std::string_view no_signed_version_text
    = "The signature does not specify the version it was signed for, and this app requires it";

// The Base64 text of a public key file: an untrusted comment line, then the key line.
std::expected<MinisignKey, std::string> read_minisign_key(std::string_view base64_text);
// The Base64 text of a signature file: an untrusted comment, the signature, "trusted comment: " and the
// global signature, one line each.
std::expected<MinisignSignature, std::string> read_minisign_signature(std::string_view base64_text);

// Checks a file's bytes fed piece by piece. The prehashed form keeps only a digest; the older form must
// keep the bytes, as its signature covers them whole.
class SignatureCheck {
public:
    SignatureCheck(MinisignKey const& key, MinisignSignature const& signature);
    SignatureCheck(SignatureCheck&&) noexcept;
    SignatureCheck& operator=(SignatureCheck&&) noexcept;
    ~SignatureCheck();

    void update(std::string_view piece);
    // The key id, then the signature over the bytes, then the global signature over the signature and
    // the trusted comment.
    std::expected<void, std::string> finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

std::expected<void, std::string> check_signature(MinisignKey const& key, MinisignSignature const& signature,
    std::string_view bytes);

// The first tab-separated field of the trusted comment that begins with "version:", its rest without
// leading "v" characters.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// A signed version must name the offered one (compared as versions when both are, else byte for byte);
// a missing one is refused.
std::expected<void, std::string> check_signed_version(MinisignSignature const& signature, std::string_view offered);

}
