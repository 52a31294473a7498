#include "app/setup_guard.hpp"

#include "app/log.hpp"
#include "app/panel.hpp"
#include "app/setup_status.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace app {

SetupBusyGuard::SetupBusyGuard(SetupBusyGuard&& other) noexcept
    : m_flag(std::exchange(other.m_flag, nullptr)), m_changes(std::exchange(other.m_changes, nullptr))
{
}

SetupBusyGuard& SetupBusyGuard::operator=(SetupBusyGuard&& other) noexcept
{
    if (this != &other) {
        release();
        m_flag = std::exchange(other.m_flag, nullptr);
        m_changes = std::exchange(other.m_changes, nullptr);
    }
    return *this;
}

SetupBusyGuard::~SetupBusyGuard() { release(); }

void SetupBusyGuard::release()
{
    auto* changes = std::exchange(m_changes, nullptr);
    if (auto* flag = std::exchange(m_flag, nullptr)) {
        // Counted first, so that a status read starting once the flag is free never takes itself for one
        // that began before the work ended.
        if (changes) changes->fetch_add(1);
        flag->store(false);
    }
}

std::expected<SetupBusyGuard, std::string> take_setup_busy(std::atomic<bool>& flag)
{
    if (flag.exchange(true)) return std::unexpected(std::string(setup_at_work_text));
    return SetupBusyGuard(flag);
}

std::expected<SetupBusyGuard, std::string> take_setup_busy(App& app)
{
    auto guard = take_setup_busy(app.setup_busy);
    if (guard) {
        app.setup_changes.fetch_add(1);
        guard->m_changes = &app.setup_changes;
    }
    return guard;
}

bool is_setup_window(std::string_view label) { return label == "setup"; }

namespace {

// What the pool's job owns. The pool copies its jobs, so the guard and the responder travel behind one
// shared pointer; a job dropped unrun still ends the guard and rejects the call.
struct GuardedJob {
    App& app;
    SetupBusyGuard guard;
    host::Responder responder;
    GuardedWork work;
};

std::expected<void, std::string> run_work(GuardedWork const& work)
{
    try {
        return work();
    } catch (std::exception const& fault) {
        log("panel_app_lib::setup")->error("setup: the work stopped on a fault: {}", fault.what());
        return std::unexpected("The setup stopped on an unexpected fault: " + std::string(fault.what()));
    } catch (...) {
        log("panel_app_lib::setup")->error("setup: the work stopped on a fault");
        return std::unexpected(std::string("The setup stopped on an unexpected fault."));
    }
}

void finish(GuardedJob& job, std::expected<void, std::string> outcome)
{
    job.guard.release();
    // The panel asks for the status as soon as it hears of the change; the read that answers this call
    // is already the one under way by then, so the panel's call shares it instead of hashing the pack
    // a second time beside it.
    auto const read = outcome ? begin_status_read(job.app) : nullptr;
    (void)emit_to_panel(job.app, setup_changed_event);
    if (!outcome) {
        job.responder.reject(std::move(outcome.error()));
        return;
    }
    auto const status = end_status_read(job.app, read);
    if (!status) {
        job.responder.reject(status.error());
        return;
    }
    std::optional<host::Json> view;
    try {
        view = write_setup_view(*status);
    } catch (std::exception const& fault) {
        job.responder.reject("The setup status could not be read: " + std::string(fault.what()));
        return;
    }
    job.responder.resolve(std::move(*view));
}

}

void start_guarded_work(App& app, host::Invocation call, GuardedWork work)
{
    if (!is_setup_window(call.label)) {
        call.responder.reject(std::string(only_setup_window_text));
        return;
    }
    auto guard = take_setup_busy(app);
    if (!guard) {
        call.responder.reject(std::move(guard.error()));
        return;
    }
    auto job = std::make_shared<GuardedJob>(GuardedJob {app, std::move(*guard), std::move(call.responder), std::move(work)});
    app.tasks.post([job] { finish(*job, run_work(job->work)); });
}

}
