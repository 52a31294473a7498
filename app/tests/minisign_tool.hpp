#pragma once
// Keys and signatures made at run time by Debian's minisign, as a release is published: the feed carries
// the Base64 text of the signature file, the app's settings the Base64 text of the public key file.
#include "testing/temp_dir.hpp"

#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

inline std::string to_base64(std::string_view bytes)
{
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

#ifdef _WIN32

// Debian's minisign is a Unix program: Wine starts one but can neither wait for it nor learn how it ended,
// so the tests that sign are left out of the Windows run.
inline std::string tool_path(std::filesystem::path const& path) { return path.string(); }

inline bool run_minisign(std::vector<std::string> const&)
{
    throw std::runtime_error("Debian's minisign cannot be run from a Windows program");
}

#else

inline std::string tool_path(std::filesystem::path const& path) { return path.string(); }

inline std::string shell_quote(std::string const& text)
{
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline bool run_minisign(std::vector<std::string> const& arguments)
{
    std::string command = "minisign";
    for (auto const& argument : arguments) command += " " + shell_quote(argument);
    return std::system((command + " </dev/null >/dev/null 2>&1").c_str()) == 0;
}

#endif

class MinisignTool {
public:
    MinisignTool()
    {
        if (!run_minisign({"-G", "-W", "-f", "-p", tool_path(public_path()), "-s", tool_path(secret_path())}))
            throw std::runtime_error("minisign cannot make a key");
    }

    // The app's `pubkey` setting for this key.
    std::string pubkey() const { return to_base64(read_bytes(public_path())); }

    // The feed's `signature` text for a file, with the given trusted comment; `legacy` signs the bytes
    // rather than their digest.
    std::string sign(std::filesystem::path const& file, std::string const& trusted_comment, bool legacy = false) const
    {
        auto signature = m_dir / "last.minisig";
        std::vector<std::string> arguments {"-S"};
        if (legacy) arguments.push_back("-l");
        arguments.insert(arguments.end(), {"-s", tool_path(secret_path()), "-m", tool_path(file), "-x",
            tool_path(signature), "-t", trusted_comment});
        if (!run_minisign(arguments)) throw std::runtime_error("minisign cannot sign");
        return to_base64(read_bytes(signature));
    }

    // The signature file as minisign wrote it, for tests that edit it.
    std::string last_signature_file() const { return read_bytes(m_dir / "last.minisig"); }

    // minisign's own check of a file, the peer of the program's.
    bool verify(std::filesystem::path const& file, std::filesystem::path const& signature) const
    {
        return run_minisign({"-V", "-q", "-p", tool_path(public_path()), "-m", tool_path(file), "-x", tool_path(signature)});
    }

    std::filesystem::path public_path() const { return m_dir / "key.pub"; }
    std::filesystem::path secret_path() const { return m_dir / "key.sec"; }

private:
    TempDir m_dir;
};

}
