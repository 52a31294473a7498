// A program that takes its arguments the way the app's main() does and writes them, one per line, to
// the file its first argument names.
#include "os/files.hpp"
#include "os/program.hpp"

#include <string>

int main(int argc, char** argv)
{
    auto const arguments = os::program_arguments(argc, argv);
    if (arguments.size() < 2)
        return 2;
    std::string lines;
    for (std::size_t i = 2; i < arguments.size(); ++i)
        lines += arguments[i] + "\n";
    auto out = os::File::open(os::path_from_utf8(arguments[1]), os::File::Mode::Truncate);
    if (!out || !out->write_all(lines) || !out->close())
        return 1;
    return 0;
}
