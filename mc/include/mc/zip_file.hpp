#pragma once
// A ZIP archive read through a file that is already open, by position. The archive reader then sees the
// file that was checked, whatever the name leads to later; and since the file is open for reading only,
// with every kind of sharing, a rename or a removal of the archive by another program never fails while
// it is being read (Windows keeps a file from being renamed by those who did not share it).
#include "os/files.hpp"

#include <cstdint>

struct zip; // libzip's archive

namespace mc {

// The archive inside `file`, which holds `size` bytes: nothing when it is no ZIP archive. The archive
// owns the file from then on, and closes it when it is discarded (zip_discard).
::zip* open_zip_over_file(os::File file, std::uint64_t size);

}
