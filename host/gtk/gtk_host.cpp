#include "host/gtk_host.hpp"

#include "host_bridge.hpp"
#include "mc/json.hpp"

#include <gtk/gtk.h>
#include <glib-unix.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace host {
namespace {

constexpr char const* scheme = "app";
constexpr std::string_view origin = "app://localhost/";
constexpr char const* handler_name = "panel";
constexpr std::string_view refused_caller_text = "commands are taken only from the app's own page";

bool on_app_origin(char const* uri)
{
    return uri != nullptr && std::string_view(uri).starts_with(origin);
}

std::string new_token()
{
    std::random_device device;
    std::string token;
    static constexpr char digits[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) token += digits[device() % 16];
    return token;
}

std::string dump(Json const& value)
{
    // ASCII only, so that no line or paragraph separator ever reaches the page as raw text.
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

struct Posted {
    std::function<void()> fn;
};

gboolean run_posted(gpointer data)
{
    static_cast<Posted*>(data)->fn();
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data)
{
    delete static_cast<Posted*>(data);
}

}

struct Window {
    WindowId id = 0;
    std::string label;
    std::string token;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
};

struct GtkHost::Impl {
    GtkHostOptions options;
    std::thread::id main_thread = std::this_thread::get_id();
    GMainLoop* loop = nullptr;
    std::atomic<bool> exiting = false;
    std::atomic<int> exit_code = 0;
    std::vector<std::function<void()>> exit_hooks;

    WebKitWebContext* context = nullptr;
    AssetTable const* assets = nullptr;
    CommandHandler commands;

    std::mutex windows_lock; // guards the maps, never held across a call into GTK or the app
    std::map<WindowId, std::shared_ptr<Window>> windows;
    WindowId next_id = 1;

    AppIndicator* indicator = nullptr;
    std::map<std::string, GtkWidget*> tray_items;
    std::function<void(std::string const&)> on_tray_menu;

    std::optional<SingleInstance> single_instance;
    std::function<void(SecondStart)> on_second_start;

    GtkHost* self = nullptr;

    void post(std::function<void()> fn)
    {
        g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new Posted{std::move(fn)}, free_posted);
    }

    // Runs fn on the main thread and waits for it; inline when already there.
    template<class T>
    T call_on_main(std::function<T()> fn)
    {
        if (std::this_thread::get_id() == main_thread) return fn();
        auto promise = std::make_shared<std::promise<T>>();
        auto future = promise->get_future();
        post([promise, fn = std::move(fn)] { promise->set_value(fn()); });
        return future.get();
    }

    std::shared_ptr<Window> window_by_id(WindowId id)
    {
        std::lock_guard lock(windows_lock);
        auto it = windows.find(id);
        return it == windows.end() ? nullptr : it->second;
    }

    std::shared_ptr<Window> window_by_label(std::string const& label)
    {
        std::lock_guard lock(windows_lock);
        for (auto const& [id, window] : windows)
            if (window->label == label) return window;
        return nullptr;
    }

    std::shared_ptr<Window> window_by_content(WebKitUserContentManager* content)
    {
        std::lock_guard lock(windows_lock);
        for (auto const& [id, window] : windows)
            if (window->content == content) return window;
        return nullptr;
    }

    std::expected<WindowId, std::string> make_window(WindowSpec const& spec);
    void serve(WebKitURISchemeRequest* request);
    void take_message(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply);
};

namespace {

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
                auto text = dump(**keep);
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

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data)
{
    static_cast<GtkHost::Impl*>(data)->serve(request);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        auto* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (on_app_origin(uri)) return FALSE; // WebKit's own handling: load it
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    default:
        return FALSE;
    }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr; // the page never opens windows of its own
}

gboolean on_script_message(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply,
    gpointer data)
{
    static_cast<GtkHost::Impl*>(data)->take_message(content, value, reply);
    return TRUE;
}

void on_window_destroyed(GtkWidget*, gpointer data)
{
    auto* pair = static_cast<std::pair<GtkHost::Impl*, WindowId>*>(data);
    std::shared_ptr<Window> gone;
    {
        std::lock_guard lock(pair->first->windows_lock);
        auto it = pair->first->windows.find(pair->second);
        if (it != pair->first->windows.end()) {
            gone = it->second;
            pair->first->windows.erase(it);
        }
    }
    if (gone && gone->content) g_object_unref(gone->content);
    delete pair;
}

void on_tray_item(GtkMenuItem* item, gpointer data)
{
    auto* impl = static_cast<GtkHost::Impl*>(data);
    auto const* id = static_cast<char const*>(g_object_get_data(G_OBJECT(item), "panel-item-id"));
    if (id != nullptr && impl->on_tray_menu) impl->on_tray_menu(id);
}

gboolean on_second_start_ready(gint, GIOCondition, gpointer data)
{
    auto* impl = static_cast<GtkHost::Impl*>(data);
    while (auto start = impl->single_instance->accept_one())
        if (impl->on_second_start) impl->on_second_start(std::move(*start));
    return G_SOURCE_CONTINUE;
}

gboolean on_sigusr1(gpointer data)
{
    auto* impl = static_cast<GtkHost::Impl*>(data);
    impl->self->activate_tray_item(impl->options.tray_item_on_sigusr1);
    return G_SOURCE_CONTINUE;
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data)
{
    auto* impl = static_cast<GtkHost::Impl*>(data);
    static int count = 0;
    WindowSpec spec;
    spec.label = "automation-" + std::to_string(++count);
    spec.page = "index.html";
    spec.title = "automation";
    auto id = impl->make_window(spec);
    if (!id) return nullptr;
    return impl->window_by_id(*id)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

}

std::expected<WindowId, std::string> GtkHost::Impl::make_window(WindowSpec const& spec)
{
    if (window_by_label(spec.label)) return std::unexpected("a window labelled " + spec.label + " exists");

    auto window = std::make_shared<Window>();
    window->label = spec.label;
    window->token = new_token();
    window->content = webkit_user_content_manager_new();
    auto source = std::string(bridge_script()) + "(" + dump(window->token) + ");";
    auto* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(window->content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(window->content, handler_name, nullptr);
    g_signal_connect(window->content, "script-message-with-reply-received::panel", G_CALLBACK(on_script_message), this);

    window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
        window->content, "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
    GdkRGBA background {spec.background.r / 255.0, spec.background.g / 255.0, spec.background.b / 255.0,
        spec.background.a / 255.0};
    webkit_web_view_set_background_color(window->view, &background);
    g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(window->view, "create", G_CALLBACK(on_create), this);

    window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window->window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window->window), static_cast<int>(std::lround(spec.width)),
        static_cast<int>(std::lround(spec.height)));
    gtk_widget_override_background_color(window->window, GTK_STATE_FLAG_NORMAL, &background);
    gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));
    gtk_widget_show(GTK_WIDGET(window->view));

    {
        std::lock_guard lock(windows_lock);
        window->id = next_id++;
        windows.emplace(window->id, window);
    }
    auto* destroyed = new std::pair<Impl*, WindowId>(this, window->id);
    g_signal_connect(window->window, "destroy", G_CALLBACK(on_window_destroyed), destroyed);

    webkit_web_view_load_uri(window->view, (std::string(origin) + spec.page).c_str());
    if (spec.visible) {
        gtk_window_set_focus_on_map(GTK_WINDOW(window->window), spec.focused);
        gtk_widget_show(window->window);
    }
    return window->id;
}

void GtkHost::Impl::serve(WebKitURISchemeRequest* request)
{
    auto* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<ServedAsset> asset;
    if (assets != nullptr && on_app_origin(uri)) asset = serve_asset(*assets, webkit_uri_scheme_request_get_path(request));
    if (!asset) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not in the app's page");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto* body = new std::string(std::move(asset->body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
        [](gpointer data) { delete static_cast<std::string*>(data); }, body);
    auto size = static_cast<gint64>(g_bytes_get_size(bytes));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    auto* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
    auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    bool text = asset->mime.starts_with("text/") || asset->mime == "application/json";
    soup_message_headers_append(headers, "Content-Type", (asset->mime + (text ? "; charset=utf-8" : "")).c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void GtkHost::Impl::take_message(WebKitUserContentManager* content, JSCValue* value, WebKitScriptMessageReply* reply)
{
    auto window = window_by_content(content);
    if (!window || !on_app_origin(webkit_web_view_get_uri(window->view))) {
        webkit_script_message_reply_return_error_message(reply, std::string(refused_caller_text).c_str());
        return;
    }
    char* text = jsc_value_to_json(value, 0);
    auto message = mc::parse_json_as<Json>(text == nullptr ? "" : text);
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

GtkHost::GtkHost(std::unique_ptr<Impl> impl) : m_impl(std::move(impl))
{
    m_impl->self = this;
}

GtkHost::~GtkHost() = default;

std::expected<std::unique_ptr<GtkHost>, std::string> GtkHost::create(GtkHostOptions options)
{
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("the display cannot be opened"));
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    impl->loop = g_main_loop_new(nullptr, FALSE);
    impl->context = webkit_web_context_new();
    auto* raw = impl.get();
    webkit_web_context_register_uri_scheme(impl->context, scheme, on_scheme_request, raw, nullptr);
    auto* security = webkit_web_context_get_security_manager(impl->context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    if (impl->options.automation) {
        webkit_web_context_set_automation_allowed(impl->context, TRUE);
        g_signal_connect(impl->context, "automation-started", G_CALLBACK(on_automation_started), raw);
    }
    if (!impl->options.tray_item_on_sigusr1.empty()) g_unix_signal_add(SIGUSR1, on_sigusr1, raw);
    return std::unique_ptr<GtkHost>(new GtkHost(std::move(impl)));
}

int GtkHost::run_loop(ReadyHook on_ready)
{
    m_impl->post([this, on_ready = std::move(on_ready)] {
        if (m_impl->exiting) return;
        if (auto ready = on_ready(); !ready) {
            std::fprintf(stderr, "Failed to setup app: %s\n", ready.error().c_str());
            exit(1);
        }
    });
    if (!m_impl->exiting) g_main_loop_run(m_impl->loop);
    for (auto& hook : m_impl->exit_hooks) hook();
    return m_impl->exit_code;
}

void GtkHost::exit(int code)
{
    if (m_impl->exiting.exchange(true)) return;
    m_impl->exit_code = code;
    auto* loop = m_impl->loop;
    m_impl->post([loop] { g_main_loop_quit(loop); });
}

void GtkHost::post(std::function<void()> fn)
{
    m_impl->post(std::move(fn));
}

bool GtkHost::is_main_thread() const
{
    return std::this_thread::get_id() == m_impl->main_thread;
}

void GtkHost::on_exit(std::function<void()> fn)
{
    m_impl->exit_hooks.push_back(std::move(fn));
}

void GtkHost::set_asset_table(AssetTable const* table)
{
    m_impl->assets = table;
}

void GtkHost::set_command_handler(CommandHandler handler)
{
    m_impl->commands = std::move(handler);
}

std::expected<WindowId, std::string> GtkHost::create_window(WindowSpec const& spec)
{
    return m_impl->call_on_main<std::expected<WindowId, std::string>>([this, spec] { return m_impl->make_window(spec); });
}

std::optional<WindowId> GtkHost::find_window(std::string const& label)
{
    auto window = m_impl->window_by_label(label);
    if (!window) return std::nullopt;
    return window->id;
}

std::expected<void, std::string> GtkHost::window_op(WindowId id, WindowOp op)
{
    return m_impl->call_on_main<std::expected<void, std::string>>([this, id, op]() -> std::expected<void, std::string> {
        auto window = m_impl->window_by_id(id);
        if (!window) return std::unexpected(std::string("the window is gone"));
        auto* widget = window->window;
        switch (op) {
        case WindowOp::Unminimize: gtk_window_deiconify(GTK_WINDOW(widget)); break;
        case WindowOp::Show: gtk_widget_show(widget); break;
        case WindowOp::Focus: gtk_window_present(GTK_WINDOW(widget)); break;
        case WindowOp::Close: gtk_window_close(GTK_WINDOW(widget)); break;
        case WindowOp::Destroy: gtk_widget_destroy(widget); break;
        }
        return {};
    });
}

std::optional<double> GtkHost::primary_monitor_logical_height()
{
    return m_impl->call_on_main<std::optional<double>>([]() -> std::optional<double> {
        auto* display = gdk_display_get_default();
        if (display == nullptr) return std::nullopt;
        auto* monitor = gdk_display_get_primary_monitor(display);
        if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
        if (monitor == nullptr) return std::nullopt;
        GdkRectangle geometry {};
        gdk_monitor_get_geometry(monitor, &geometry); // already in logical pixels
        return static_cast<double>(geometry.height);
    });
}

std::expected<void, std::string> GtkHost::emit(std::string const& label, std::string const& name, Json const& payload)
{
    if (!is_event_name(name)) return std::unexpected("the event name " + name + " is not allowed");
    m_impl->post([impl = m_impl.get(), label, name, text = dump(payload)] {
        auto window = impl->window_by_label(label);
        if (!window) return;
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert(&arguments, "name", "s", name.c_str());
        g_variant_dict_insert(&arguments, "payload", "s", text.c_str());
        // Events that come before the page has its bridge find no listener and are dropped.
        webkit_web_view_call_async_javascript_function(window->view,
            "if (typeof window.__panelDispatch === 'function') window.__panelDispatch(name, payload)", -1,
            g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    return {};
}

std::expected<void, std::string> GtkHost::create_tray(TraySpec spec)
{
    auto* menu = gtk_menu_new();
    for (auto const& item : spec.items) {
        auto* widget = gtk_menu_item_new_with_label(item.text.c_str());
        gtk_widget_set_sensitive(widget, item.enabled);
        g_object_set_data_full(G_OBJECT(widget), "panel-item-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(widget, "activate", G_CALLBACK(on_tray_item), m_impl.get());
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        gtk_widget_show(widget);
        m_impl->tray_items[item.id] = widget;
    }
    m_impl->on_tray_menu = std::move(spec.on_menu);

    std::string icon = "application-x-executable";
    std::string icon_dir;
    if (spec.rgba && spec.side > 0 && spec.rgba->size() == static_cast<std::size_t>(spec.side) * spec.side * 4) {
        auto dir = runtime_folder(m_impl->options.identifier);
        auto* pixbuf = gdk_pixbuf_new_from_data(spec.rgba->data(), GDK_COLORSPACE_RGB, TRUE, 8, spec.side, spec.side,
            spec.side * 4, nullptr, nullptr);
        auto name = spec.id + "-tray-" + std::to_string(spec.side);
        auto file = (dir / (name + ".png")).string();
        // A picture that cannot be saved leaves the icon without it.
        if (pixbuf != nullptr && gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr)) {
            icon = name;
            icon_dir = dir.string();
        }
        if (pixbuf != nullptr) g_object_unref(pixbuf);
    }
    m_impl->indicator = app_indicator_new(spec.id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (m_impl->indicator == nullptr) return std::unexpected(std::string("the tray icon cannot be made"));
    if (!icon_dir.empty()) app_indicator_set_icon_theme_path(m_impl->indicator, icon_dir.c_str());
    app_indicator_set_title(m_impl->indicator, spec.tooltip.c_str());
    app_indicator_set_menu(m_impl->indicator, GTK_MENU(menu));
    app_indicator_set_status(m_impl->indicator, APP_INDICATOR_STATUS_ACTIVE);
    return {};
}

void GtkHost::watch_second_starts(SingleInstance instance, std::function<void(SecondStart)> on_second_start)
{
    m_impl->on_second_start = std::move(on_second_start);
    m_impl->single_instance.emplace(std::move(instance));
    g_unix_fd_add(m_impl->single_instance->listen_fd(), G_IO_IN, on_second_start_ready, m_impl.get());
}

bool GtkHost::activate_tray_item(std::string const& id)
{
    auto it = m_impl->tray_items.find(id);
    if (it == m_impl->tray_items.end()) return false;
    gtk_menu_item_activate(GTK_MENU_ITEM(it->second));
    return true;
}

}
