#pragma once
// Keys and signatures made at run time by Debian's minisign, as a release is published: the feed carries
// the Base64 text of the signature file, the app's settings the Base64 text of the public key file.
#include "testing/temp_dir.hpp"

#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace testing_support {

inline std::string to_base64(std::string_view bytes)
{
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

inline std::string shell_quote(std::string const& text)
{
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class MinisignTool {
public:
    MinisignTool()
    {
        auto command = "minisign -G -W -f -p " + shell_quote(public_path().string()) + " -s "
            + shell_quote(secret_path().string()) + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("minisign cannot make a key");
    }

    // The app's `pubkey` setting for this key.
    std::string pubkey() const { return to_base64(read_bytes(public_path())); }

    // The feed's `signature` text for a file, with the given trusted comment; `legacy` signs the bytes
    // rather than their digest.
    std::string sign(std::filesystem::path const& file, std::string const& trusted_comment, bool legacy = false) const
    {
        auto signature = m_dir / "last.minisig";
        auto command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " + shell_quote(secret_path().string())
            + " -m " + shell_quote(file.string()) + " -x " + shell_quote(signature.string()) + " -t "
            + shell_quote(trusted_comment) + " </dev/null >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("minisign cannot sign");
        return to_base64(read_bytes(signature));
    }

    // The signature file as minisign wrote it, for tests that edit it.
    std::string last_signature_file() const { return read_bytes(m_dir / "last.minisig"); }

    // minisign's own check of a file, the peer of the program's.
    bool verify(std::filesystem::path const& file, std::filesystem::path const& signature) const
    {
        auto command = "minisign -V -q -p " + shell_quote(public_path().string()) + " -m " + shell_quote(file.string())
            + " -x " + shell_quote(signature.string()) + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    std::filesystem::path public_path() const { return m_dir / "key.pub"; }
    std::filesystem::path secret_path() const { return m_dir / "key.sec"; }

private:
    TempDir m_dir;
};

}
