// The host's life: the display, the event loop, work posted from other threads, and the end.
#include "gtk_host_impl.hpp"
#include "host/web_context.hpp"

#include <cstdio>

namespace host {
namespace {

using Posted = std::function<void()>;

gboolean run_posted(gpointer data)
{
    (*static_cast<Posted*>(data))();
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data)
{
    std::unique_ptr<Posted>(static_cast<Posted*>(data)).reset();
}

}

void GtkHost::Impl::post(std::function<void()> fn)
{
    // GLib owns the callback from here on and frees it once it ran, or with the loop.
    auto owned = std::make_unique<Posted>(std::move(fn));
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, owned.release(), free_posted);
}

GtkHost::GtkHost(std::unique_ptr<Impl> impl) : m_impl(std::move(impl))
{
    m_impl->self = this;
}

GtkHost::~GtkHost() = default;

std::expected<std::unique_ptr<GtkHost>, std::string> GtkHost::create(GtkHostOptions options)
{
    gdk_set_allowed_backends("x11,*");
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("the display cannot be opened"));
    outlive_vanished_windows();
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    impl->loop = g_main_loop_new(nullptr, FALSE);
    impl->context = new_web_context();
    impl->serve_pages();
    impl->add_test_hooks();
    return std::unique_ptr<GtkHost>(new GtkHost(std::move(impl)));
}

int GtkHost::run_loop(ReadyHook on_ready)
{
    m_impl->post([this, on_ready = std::move(on_ready)] {
        if (m_impl->exiting) return;
        if (auto ready = on_ready(); !ready) {
            std::fprintf(stderr, "Failed to setup app: %s\n", ready.error().c_str());
            // The loop ends as for any other exit, so the caller still flushes its log and the exit
            // hooks run; nothing is torn down under threads that may still be working.
            this->exit(1);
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

void GtkHost::watch_second_starts(SingleInstance instance, std::function<void(SecondStart)> on_second_start)
{
    m_impl->single_instance.emplace(std::move(instance));
    m_impl->single_instance->watch(std::move(on_second_start));
}

}
