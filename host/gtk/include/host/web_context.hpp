#pragma once
// The web context of the program's pages. WebKit measures each web process's memory every 30 s by
// reading the whole of /proc/self/smaps, which for a page with a JIT heap takes 10-20 ms of the web
// process's main thread: at rest, the largest part of what a still or hidden panel costs. The pages here
// are the program's own and of fixed size, so their memory is measured every few minutes instead; the
// engine's limits are unchanged.
#include <webkit2/webkit2.h>

namespace host {

inline constexpr double memory_poll_seconds = 300;

inline WebKitWebContext* new_web_context()
{
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_poll_interval(memory, memory_poll_seconds);
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    return context;
}

}
