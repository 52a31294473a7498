// The status exchange on any bytes as the server's whole answer: no crash, never a frame over the
// limit, and what it accepts is within the limits on names and texts.
#include "mc/ping.hpp"
#include "text/unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// The server's side in memory: hands out the answer in pieces and takes whatever the client sends.
class MemoryConnection final : public mc::PingConnection {
public:
    explicit MemoryConnection(std::string_view answer) : m_answer(answer) { }

    std::expected<std::size_t, mc::PingError> send_some(std::span<char const> bytes) override { return bytes.size(); }

    std::expected<std::size_t, mc::PingError> receive_some(std::span<char> into) override
    {
        // Pieces of varying size, so that reads across piece boundaries are exercised.
        std::size_t n = std::min({ into.size(), m_answer.size(), std::size_t(1) + m_piece++ % 7 * 61 });
        std::copy_n(m_answer.data(), n, into.data());
        m_answer.remove_prefix(n);
        return n;
    }

private:
    std::string_view m_answer;
    std::size_t m_piece = 0;
};

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<char const*>(data), size);
    MemoryConnection connection(bytes);
    auto result = mc::ask_status(connection, mc::ServerAddress { "alpha", 25565 });
    if (result) {
        if (result->names.size() > mc::kept_names || !text::is_valid_utf8(result->version))
            std::abort();
        for (auto const& name : result->names)
            if (name.empty() || name.size() > 4 * mc::name_limit || !text::is_valid_utf8(name))
                std::abort();
        if (result->version.size() > 4 * mc::version_limit)
            std::abort();
    }
    // The packet parser alone, on the same bytes taken as one packet.
    (void)mc::read_status_answer(bytes);
    return 0;
}
