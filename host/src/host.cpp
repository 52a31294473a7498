/*
 * Settles each command's promise through its target and checks event names character by character.
 */
#include "host/host.hpp"

namespace host {

Responder::~Responder()
{
    if (m_target) m_target->settle(std::unexpected(std::string(dropped_answer_text)));
}

void Responder::resolve(Json value)
{
    // Emptying m_target before settling makes a second answer, and the destructor's rejection, do
    // nothing. A moved-from responder is likewise empty.
    if (auto target = std::exchange(m_target, nullptr)) target->settle(std::move(value));
}

void Responder::reject(std::string text)
{
    if (auto target = std::exchange(m_target, nullptr)) target->settle(std::unexpected(std::move(text)));
}

bool is_event_name(std::string_view name)
{
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}
