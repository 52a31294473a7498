/*
 * Lets libzip read an archive through an already opened os::File. open_zip_over_file moves the
 * file into a heap-allocated FileSource, and libzip then calls file_source with that state for
 * each read, seek or size query. The archive owns the state once opened, and it is deleted when
 * libzip sends ZIP_SOURCE_FREE. The file is consumed on failure too, where the result is null.
 */
#include "mc/zip_file.hpp"

#include <zip.h>

#include <algorithm>
#include <span>

namespace mc {

namespace {

struct FileSource {
    os::File file;
    std::uint64_t size;
    std::uint64_t position = 0;
    zip_error_t error;
};

zip_int64_t file_source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* source = static_cast<FileSource*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        source->position = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // The inner min keeps the subtraction from wrapping when position lies past the end: with
        // size 100, position 90 and length 64 this wants 10 bytes, at position 120 none.
        auto want = static_cast<std::size_t>(std::min<zip_uint64_t>(length, source->size - std::min(source->position, source->size)));
        std::size_t done = 0;
        while (done < want) {
            auto n = source->file.read_at(source->position + done, std::span<char>(static_cast<char*>(data) + done, want - done));
            if (!n) {
                zip_error_set(&source->error, ZIP_ER_READ, static_cast<int>(n.error().code));
                return -1;
            }
            // The file ended before the stated size; the bytes read so far are returned as a short
            // read, not as an error.
            if (*n == 0)
                break;
            done += *n;
        }
        source->position += done;
        return static_cast<zip_int64_t>(done);
    }
    case ZIP_SOURCE_CLOSE:
        // The file stays open, since libzip may open the source again; deleting the state ends it.
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source->error);
        if (!st)
            return -1;
        zip_stat_init(st);
        st->size = source->size;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&source->error);
        delete source;
        return 0;
    case ZIP_SOURCE_SEEK: {
        auto to = zip_source_seek_compute_offset(source->position, source->size, data, length, &source->error);
        if (to < 0)
            return -1;
        source->position = static_cast<std::uint64_t>(to);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(source->position);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default:
        zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

}

::zip* open_zip_over_file(os::File file, std::uint64_t size)
{
    auto* state = new FileSource { std::move(file), size, 0, {} };
    zip_error_init(&state->error);
    zip_error_t error;
    zip_error_init(&error);
    auto* source = zip_source_function_create(file_source, state, &error);
    if (!source) {
        // Without a source libzip never took over the state, so it is released by hand here.
        zip_error_fini(&state->error);
        delete state;
        zip_error_fini(&error);
        return nullptr;
    }
    auto* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source); // frees the state as well
        return nullptr;
    }
    return archive;
}

}
