// fuzzes the app
// minisign key and signature files on any bytes: the input is a signature file, then a line "--key--"
// and a public key file, then a line "--data--" and the signed bytes. Nothing may crash; a signature
// that reads must give the same verdict fed whole or in pieces; a reading is stable.
#include "app/update_minisign.hpp"

#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool condition)
{
    if (!condition) std::abort();
}

std::string to_base64(std::string_view bytes)
{
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

std::string_view cut(std::string_view& rest, std::string_view marker)
{
    auto at = rest.find(marker);
    auto head = rest.substr(0, at);
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + marker.size());
    return head;
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (sodium_init() < 0) return 0;
    std::string_view rest(reinterpret_cast<char const*>(data), size);
    auto signature_file = cut(rest, "\n--key--\n");
    auto key_file = cut(rest, "\n--data--\n");
    auto bytes = rest;

    // The texts themselves, as Base64 would carry them wrongly, must be refused or read without harm.
    (void)app::read_minisign_signature(signature_file);
    (void)app::read_minisign_key(key_file);

    auto signature = app::read_minisign_signature(to_base64(signature_file));
    auto key = app::read_minisign_key(to_base64(key_file));
    if (signature) {
        (void)app::signed_version(signature->trusted_comment);
        (void)app::check_signed_version(*signature, "1.0.2");
    }
    if (!signature || !key) return 0;
    auto whole = app::check_signature(*key, *signature, bytes);
    app::SignatureCheck pieces(*key, *signature);
    for (std::size_t at = 0; at < bytes.size(); at += 3) pieces.update(bytes.substr(at, 3));
    auto split = pieces.finish();
    require(whole.has_value() == split.has_value());
    if (!whole) require(whole.error() == split.error());
    return 0;
}
