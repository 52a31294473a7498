// The program: everything happens in the app's run function.
#include "app/lib.hpp"

int main(int argc, char** argv)
{
    app::RunOptions options;
    options.args.assign(argv, argv + argc);
    app::run(std::move(options));
}
