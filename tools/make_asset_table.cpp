// Build-time generator of the page's asset table: every file of the built page, compressed with Brotli
// at the highest quality, into one blob and a C++ table of keys, content types and sizes.
//
//   make_asset_table <page-folder> <out.cpp> <out.bin>
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string mime_of(fs::path const& path)
{
    static std::map<std::string, std::string> const types = {
        {".html", "text/html"}, {".js", "text/javascript"}, {".mjs", "text/javascript"}, {".css", "text/css"},
        {".json", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
        {".webp", "image/webp"}, {".woff2", "font/woff2"}, {".woff", "font/woff"}, {".txt", "text/plain"},
        {".ico", "image/x-icon"},
    };
    auto it = types.find(path.extension().string());
    return it == types.end() ? "application/octet-stream" : it->second;
}

std::string escape(std::string const& text)
{
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: make_asset_table <page-folder> <out.cpp> <out.bin>\n";
        return 2;
    }
    fs::path root = argv[1];
    std::vector<fs::path> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->is_regular_file()) files.push_back(it->path());
    if (error || files.empty()) {
        std::cerr << "make_asset_table: no page files in " << root << "\n";
        return 1;
    }
    std::sort(files.begin(), files.end());

    std::ofstream blob(argv[3], std::ios::binary);
    std::ostringstream table;
    std::size_t offset = 0;
    for (auto const& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
        std::size_t out_size = out.size();
        if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                reinterpret_cast<std::uint8_t const*>(bytes.data()), &out_size, out.data())) {
            std::cerr << "make_asset_table: cannot compress " << file << "\n";
            return 1;
        }
        blob.write(reinterpret_cast<char const*>(out.data()), static_cast<std::streamsize>(out_size));
        auto key = "/" + fs::relative(file, root).generic_string();
        table << "    {\"" << escape(key) << "\", \"" << mime_of(file) << "\", std::string_view(blob + " << offset
              << ", " << out_size << "), " << bytes.size() << "},\n";
        offset += out_size;
    }
    blob.close();

    std::ofstream cpp(argv[2]);
    cpp << "// Made by tools/make_asset_table from the built page; do not edit.\n"
        << "#include \"app/asset_table.hpp\"\n\n"
        // The table is compiled for the target, which may not be the machine running this: Windows' object
        // format knows no section stack, so there the bytes go to its read-only section and the assembler
        // returns to the code section, where the compiler left it at the top of the file.
        << "#ifdef _WIN32\n#define PANEL_ASSET_SECTION \".section .rdata,\\\"dr\\\"\\n\"\n"
        << "#define PANEL_ASSET_RETURN \".text\"\n#else\n"
        << "#define PANEL_ASSET_SECTION \".section .rodata\\n\"\n#define PANEL_ASSET_RETURN \".previous\"\n#endif\n"
        << "__asm__(PANEL_ASSET_SECTION \".balign 16\\npanel_asset_blob:\\n.incbin \\\"" << escape(fs::absolute(argv[3]).string())
        << "\\\"\\n\" PANEL_ASSET_RETURN);\n"
        << "extern \"C\" char const panel_asset_blob[];\n\n"
        << "namespace app {\nnamespace {\nchar const* const blob = panel_asset_blob;\n"
        << "host::AssetEntry const entries[] = {\n"
        << table.str() << "};\n}\n\n"
        << "host::AssetTable const& asset_table()\n{\n    static host::AssetTable const table{entries, \"/index.html\"};\n"
        << "    return table;\n}\n}\n";
    return cpp ? 0 : 1;
}
