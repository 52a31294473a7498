// The GTK host with a real web view under Xvfb: events reach the page as data, whatever their payload
// holds, commands answer from the main thread and from other threads, and a dropped call is rejected.
// The page reports what it saw through a command, and the loop's exit code is the verdict.
#include "host/gtk_host.hpp"

#include "brotli_compress.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Script-breaking text in every form an event payload might carry it.
host::Json const tricky = {{"text", "</script><script>window.__pwned=1</script>'\"\\`${x}\u2028\u2029"},
    {"list", {1, 2.5, nullptr, true}}, {"nested", {{"é", "\xF0\x9F\x98\x80"}}}};

// The page's script comes from the page's own origin: its policy runs no inline script.
char const page[] = R"(<!doctype html><html><body><script src="/test.js"></script></body></html>)";
char const script[] = R"(
(async () => {
  const seen = [];
  await window.__panel.listen('test://echo', (e) => seen.push(e.payload));
  const inline = await window.__panel.invoke('inline', { n: 2 });
  const worker = await window.__panel.invoke('worker', { n: 3 });
  let dropped = null;
  try { await window.__panel.invoke('dropped') } catch (e) { dropped = e }
  let unknown = null;
  try { await window.__panel.invoke('unknown') } catch (e) { unknown = e }
  await window.__panel.invoke('emit');
  while (seen.length < 2) await new Promise((r) => setTimeout(r, 10));
  window.__panel.invoke('report', { inline, worker, dropped, unknown, seen, pwned: window.__pwned === 1 });
})();
)";

}

int main()
{
    auto created = host::GtkHost::create({"org.example.hosttest", false, ""});
    if (!created) {
        std::fprintf(stderr, "no display: %s\n", created.error().c_str());
        return 1;
    }
    auto& host = **created;
    std::string stored_page = testing_support::brotli_compress(page);
    std::string stored_script = testing_support::brotli_compress(script);
    host::AssetEntry entries[] = {{"/index.html", "text/html", stored_page, sizeof page - 1},
        {"/test.js", "text/javascript", stored_script, sizeof script - 1}};
    host::AssetTable table {entries, "/index.html"};
    host.set_asset_table(&table);

    host.set_command_handler([&](host::Invocation& call) {
        if (call.name == "inline") {
            call.responder.resolve(call.args["n"].get<int>() * 10);
        } else if (call.name == "worker") {
            std::thread([&host, call = std::move(call)]() mutable {
                if (!host.is_main_thread()) call.responder.resolve(call.args["n"].get<int>() * 100);
            }).detach();
        } else if (call.name == "dropped") {
            auto gone = std::move(call.responder);
        } else if (call.name == "emit") {
            // Both sent before the answer; the page hears them in order.
            std::thread([&host, call = std::move(call)]() mutable {
                (void)host.emit("main", "test://echo", tricky);
                (void)host.emit("main", "test://echo", "second");
                (void)host.emit("nobody", "test://echo", 1);
                call.responder.resolve(nullptr);
            }).detach();
        } else if (call.name == "report") {
            host::Json want = {{"inline", 20}, {"worker", 300}, {"dropped", host::dropped_answer_text},
                {"unknown", "command unknown not found"}, {"seen", {tricky, "second"}}, {"pwned", false}};
            // Compared as content: the page's own key order is not what this test is about.
            bool same = nlohmann::json(call.args) == nlohmann::json(want);
            std::printf("%s\n%s\n", same ? "ok" : "FAILED", call.args.dump(2).c_str());
            call.responder.resolve(nullptr);
            host.exit(same ? 0 : 1);
        } else {
            return false;
        }
        return true;
    });

    if (host.emit("main", "bad name", 1)) return 1;
    // An overall deadline, generous enough for a sanitized build on a loaded machine. It ends the process
    // itself: ending the loop from here would let main return and destroy the host under this thread.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(150));
        std::fputs("timed out\n", stderr);
        std::_Exit(2);
    }).detach();
    return host.run_loop([&]() -> std::expected<void, std::string> {
        auto window = host.create_window({"main", "index.html", "host test", 400, 300});
        if (!window) return std::unexpected(window.error());
        return {};
    });
}
