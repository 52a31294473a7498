#pragma once
// A failure of the operating system, with the system's own text for it.
#include <string>

namespace os {

enum class ErrorKind {
    NotFound,      // the path, or a folder on the way to it, does not exist
    AlreadyExists, // a plain file already has the name (create-new, rename without replacing)
    Other,
};

struct Error {
    ErrorKind kind = ErrorKind::Other;
    unsigned long code = 0; // errno on Linux, the Win32 error code on Windows
    std::string text;       // the system's message, without a final full stop or line break
};

// The system's message for an error code of this platform.
std::string error_text(unsigned long code);

// The error the calling thread's last failed system call left (errno, or GetLastError()).
Error last_error();
Error error_from_code(unsigned long code);

}
