// File primitives shared by both platforms.
#include "os/files.hpp"

namespace os {

std::expected<void, Error> make_folder(Path const& path); // per platform

std::expected<void, Error> create_folders(Path const& path)
{
    if (path.empty())
        return {};
    auto info = file_info(path);
    if (info && info->kind == FileKind::Directory)
        return {};
    if (info || info.error().kind != ErrorKind::NotFound) {
        if (!info)
            return std::unexpected(info.error());
        // Something that is not a folder has the name.
        auto made = make_folder(path);
        return made ? made : std::unexpected(made.error());
    }
    if (path.has_parent_path() && path.parent_path() != path) {
        auto parent = create_folders(path.parent_path());
        if (!parent)
            return parent;
    }
    auto made = make_folder(path);
    if (!made && made.error().kind == ErrorKind::AlreadyExists) {
        // Another process made it in between.
        auto again = file_info(path);
        if (again && again->kind == FileKind::Directory)
            return {};
    }
    return made;
}

}
