// The program: everything happens in the app's run function.
#include "app/lib.hpp"
#include "os/program.hpp"

int main(int argc, char** argv)
{
    app::RunOptions options;
    // A path handed over to the running instance keeps its letters on Windows too.
    options.args = os::program_arguments(argc, argv);
    app::run(std::move(options));
}
