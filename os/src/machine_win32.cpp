// Windows side of the machine facts: memory status, system information and DXGI's adapters.
#include <windows.h>

#include <dxgi.h>

#include "os/machine.hpp"

namespace os {

std::optional<std::uint64_t> total_memory_bytes()
{
    MEMORYSTATUSEX status {};
    // The call fails unless dwLength already holds the structure's size.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return std::nullopt;
    return status.ullTotalPhys;
}

std::uint64_t hardware_threads()
{
    SYSTEM_INFO info {};
    GetSystemInfo(&info);
    // Logical processors of the calling thread's processor group only, so at most 64.
    return info.dwNumberOfProcessors;
}

// No value means the factory could not be made; an empty list means it was made but no adapter
// could be described.
std::optional<std::vector<GraphicsAdapter>> graphics_adapters()
{
    IDXGIFactory1* factory = nullptr;
    if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory))) || !factory)
        return std::nullopt;
    std::vector<GraphicsAdapter> adapters;
    // Enumeration normally ends when EnumAdapters1 fails past the last adapter; 16 bounds it
    // regardless.
    for (UINT index = 0; index < 16; ++index) {
        IDXGIAdapter1* adapter = nullptr;
        if (FAILED(factory->EnumAdapters1(index, &adapter)) || !adapter)
            break;
        DXGI_ADAPTER_DESC1 desc {};
        HRESULT read = adapter->GetDesc1(&desc);
        // Released before the result is checked, so the skip below leaks nothing; desc is already
        // a copy.
        adapter->Release();
        if (FAILED(read))
            continue;
        std::size_t n = 0;
        // Stops at the array's 128 characters even without a terminator.
        while (n < 128 && desc.Description[n])
            ++n;
        GraphicsAdapter entry;
        entry.description.assign(reinterpret_cast<char16_t const*>(desc.Description), n);
        entry.dedicated_memory = desc.DedicatedVideoMemory;
        entry.software = (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0;
        adapters.push_back(std::move(entry));
    }
    factory->Release();
    return adapters;
}

}
