// The bridge between the page and the app: commands from the page's top frame, answers and events back,
// always as JSON data, never spliced into script text.
#include "gtk_host_impl.hpp"

#include "host_bridge.hpp"
#include "text/json.hpp"

namespace host {
namespace {

constexpr char const* handler_name = "panel";
constexpr std::string_view refused_caller_text = "commands are taken only from the app's own page";

// The answer to one page call: settled once, on the main thread, through WebKit's reply object.
class ScriptReply final : public Responder::Target {
public:
    ScriptReply(GtkHost::Impl* host, WebKitScriptMessageReply* reply, JSCContext* context)
        : m_host(host), m_reply(webkit_script_message_reply_ref(reply)),
          m_context(JSC_CONTEXT(g_object_ref(context)))
    {
    }

    ~ScriptReply() override
    {
        // The last reference may go on any thread; WebKit objects are released on the main one.
        auto* reply = m_reply;
        auto* context = m_context;
        m_host->post([reply, context] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    void settle(std::expected<Json, std::string> answer) override
    {
        auto* reply = m_reply;
        auto* context = m_context;
        // The reply and context stay referenced until this object's own release is posted after it.
        auto keep = std::make_shared<std::expected<Json, std::string>>(std::move(answer));
        m_host->post([reply, context, keep] {
            if (keep->has_value()) {
                // Sent as text and parsed by the bridge: a value handed over as an object crosses to the
                // page's process with its keys in another order.
                auto text = page_json(**keep);
                JSCValue* value = jsc_value_new_string(context, text.c_str());
                webkit_script_message_reply_return_value(reply, value);
                g_object_unref(value);
            } else {
                webkit_script_message_reply_return_error_message(reply, keep->error().c_str());
            }
        });
    }

private:
    GtkHost::Impl* m_host;
    WebKitScriptMessageReply* m_reply;
    JSCContext* m_context;
};

gboolean on_script_message(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply,
    gpointer data)
{
    static_cast<GtkHost::Impl*>(data)->take_message(content, value, reply);
    return TRUE;
}

}

std::string page_json(Json const& value)
{
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

void GtkHost::Impl::add_bridge(Window& window)
{
    auto source = std::string(bridge_script()) + "(" + page_json(window.token) + ");";
    auto* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(window.content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(window.content, handler_name, nullptr);
    g_signal_connect(window.content, "script-message-with-reply-received::panel", G_CALLBACK(on_script_message), this);
}

void GtkHost::Impl::take_message(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply)
{
    auto window = window_by_content(content);
    if (!window || !on_app_origin(webkit_web_view_get_uri(window->view))) {
        webkit_script_message_reply_return_error_message(reply, std::string(refused_caller_text).c_str());
        return;
    }
    char* text = jsc_value_to_json(value, 0);
    auto message = text::parse_json_as<Json>(text == nullptr ? "" : text);
    g_free(text);
    auto field = [&](char const* key) -> Json const* {
        if (!message || !message->is_object()) return nullptr;
        auto it = message->find(key);
        return it == message->end() ? nullptr : &*it;
    };
    auto const* token = field("token");
    if (token == nullptr || !token->is_string() || token->get_ref<std::string const&>() != window->token) {
        webkit_script_message_reply_return_error_message(reply, std::string(refused_caller_text).c_str());
        return;
    }
    auto const* name = field("name");
    auto const* args = field("args");
    if (name == nullptr || !name->is_string() || (args != nullptr && !args->is_object())) {
        webkit_script_message_reply_return_error_message(reply, "the call names no command or its arguments are not an object");
        return;
    }
    auto target = std::make_shared<ScriptReply>(this, reply, jsc_value_get_context(value));
    Invocation call {name->get<std::string>(), args ? *args : Json::object(), window->label, Responder(target)};
    bool taken = commands && commands(call);
    if (!taken) call.responder.reject("command " + call.name + " not found");
}

void GtkHost::Impl::send_event(std::string const& label, std::string const& name, std::string const& payload)
{
    auto window = window_by_label(label);
    if (!window) return;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "name", "s", name.c_str());
    g_variant_dict_insert(&arguments, "payload", "s", payload.c_str());
    // Events that come before the page has its bridge find no listener and are dropped.
    webkit_web_view_call_async_javascript_function(window->view,
        "if (typeof window.__panelDispatch === 'function') window.__panelDispatch(name, payload)", -1,
        g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::expected<void, std::string> GtkHost::emit(std::string const& label, std::string const& name, Json const& payload)
{
    if (!is_event_name(name)) return std::unexpected("the event name " + name + " is not allowed");
    m_impl->post([impl = m_impl.get(), label, name, text = page_json(payload)] { impl->send_event(label, name, text); });
    return {};
}

}
