// Signatures made by Debian's minisign, in both of its forms, and each way one can be wrong.
#include "app/update_minisign.hpp"

#include "minisign_tool.hpp"

#include <gtest/gtest.h>

namespace {

using testing_support::MinisignTool;
using testing_support::TempDir;
using testing_support::to_base64;

// The parsed key and signature of one signing, kept together so that a test can copy either and
// alter a single field.
struct Signed {
    app::MinisignKey key;
    app::MinisignSignature signature;
};

// Goes through the same text readers as the updater, so the tests below start from parsed values
// that the tool really produced.
Signed sign(MinisignTool const& tool, std::filesystem::path const& file, std::string const& comment, bool legacy)
{
    auto key = app::read_minisign_key(tool.pubkey());
    auto signature = app::read_minisign_signature(tool.sign(file, comment, legacy));
    EXPECT_TRUE(key && signature);
    return {*key, *signature};
}

TEST(Minisign, AcceptsBothFormsOfTheToolAndTheirSignedVersion)
{
    MinisignTool tool;
    TempDir dir;
    std::string bytes(100'000, 'x');
    // A zero byte inside the data shows that the check goes by length and does not stop as it
    // would for a C string.
    bytes[500] = '\0';
    testing_support::write_bytes(dir / "release", bytes);
    for (bool legacy : {false, true}) {
        auto s = sign(tool, dir / "release", "timestamp:1765965600\tfile:release\tversion:v1.0.2", legacy);
        // The tool's present form signs a hash of the file, and the legacy form signs the file's
        // bytes themselves.
        EXPECT_EQ(s.signature.prehashed, !legacy);
        EXPECT_TRUE(app::check_signature(s.key, s.signature, bytes)) << legacy;
        // Fed in pieces of any size, the check is the same.
        app::SignatureCheck pieces(s.key, s.signature);
        // 100,000 bytes make twelve pieces of 7,777 and a last one of 6,676. substr shortens the
        // last piece by itself.
        for (std::size_t at = 0; at < bytes.size(); at += 7777) pieces.update(std::string_view(bytes).substr(at, 7777));
        EXPECT_TRUE(pieces.finish());
        // The comment says "v1.0.2". The leading "v" is dropped here, and also from the offered
        // version two lines down, so both spellings agree.
        EXPECT_EQ(app::signed_version(s.signature.trusted_comment), "1.0.2");
        EXPECT_TRUE(app::check_signed_version(s.signature, "1.0.2"));
        EXPECT_TRUE(app::check_signed_version(s.signature, "v1.0.2"));
    }
}

TEST(Minisign, RefusesEveryChangeWithTheUpdatersText)
{
    MinisignTool tool, other;
    TempDir dir;
    std::string bytes = "the release's bytes";
    testing_support::write_bytes(dir / "release", bytes);
    for (bool legacy : {false, true}) {
        auto s = sign(tool, dir / "release", "version:1.0.2", legacy);
        std::string changed = bytes;
        // One flipped bit with the length unchanged; the check after it covers added length.
        changed[3] ^= 1;
        EXPECT_EQ(app::check_signature(s.key, s.signature, changed).error(), app::signature_failed_text);
        EXPECT_EQ(app::check_signature(s.key, s.signature, bytes + "!").error(), app::signature_failed_text);

        // Each change is made on a copy, so s.signature stays genuine for the checks that follow.
        auto edited = s.signature;
        edited.trusted_comment = "version:1.0.3";
        EXPECT_EQ(app::check_signature(s.key, edited, bytes).error(), app::signature_failed_text);

        auto swapped = s.signature;
        // The flag decides whether the bytes or their hash are verified. With the wrong choice a
        // genuine signature must fail.
        swapped.prehashed = !swapped.prehashed;
        EXPECT_EQ(app::check_signature(s.key, swapped, bytes).error(), app::signature_failed_text);

        auto foreign = app::read_minisign_key(other.pubkey());
        ASSERT_TRUE(foreign);
        // A key id that does not match is reported with its own text, apart from a signature that
        // fails.
        EXPECT_EQ(app::check_signature(*foreign, s.signature, bytes).error(), app::other_key_text);
        // Another key that happens to carry the same key id still fails on the signature itself.
        foreign->key_id = s.key.key_id;
        EXPECT_EQ(app::check_signature(*foreign, s.signature, bytes).error(), app::signature_failed_text);
    }
}

TEST(Minisign, TheSignedVersionMustBeTheOfferedOne)
{
    // Only the trusted comment is filled in, because the version check reads nothing else. That
    // the comment is genuine is for check_signature to establish.
    auto with = [](std::string comment) {
        app::MinisignSignature signature;
        signature.trusted_comment = std::move(comment);
        return signature;
    };
    EXPECT_EQ(app::check_signed_version(with("timestamp:1\tfile:x\tversion:1.0.3"), "1.0.2").error(),
        "The update was signed for version 1.0.3 but the update endpoint announced version 1.0.2. The endpoint "
        "response may have been tampered with to force installing a different release.");
    EXPECT_EQ(app::check_signed_version(with("timestamp:1\tfile:x"), "1.0.2").error(), app::no_signed_version_text);
    // "version:" has to start a tab-separated field; finding it inside a longer word does not
    // count.
    EXPECT_EQ(app::check_signed_version(with("aversion:1.0.2"), "1.0.2").error(), app::no_signed_version_text);
    // The first version field decides and the later 9.9.9 is ignored. Every leading "v" is
    // dropped, so "vv1.0.2+b" and "v1.0.2+b" both become "1.0.2+b".
    EXPECT_TRUE(app::check_signed_version(with("version:vv1.0.2+b\tversion:9.9.9"), "v1.0.2+b"));
    // What remains is compared as plain text: build metadata counts, a trailing blank is not
    // trimmed, and a word such as "nightly" need not be a version number.
    EXPECT_FALSE(app::check_signed_version(with("version:1.0.2+b"), "1.0.2"));
    EXPECT_FALSE(app::check_signed_version(with("version:1.0.2 "), "1.0.2"));
    EXPECT_TRUE(app::check_signed_version(with("version:nightly"), "nightly"));
}

TEST(Minisign, RefusesFilesThatAreNotMinisignsOwn)
{
    MinisignTool tool;
    TempDir dir;
    testing_support::write_bytes(dir / "f", "x");
    tool.sign(dir / "f", "version:1.0.2");
    std::string file = tool.last_signature_file();
    // Returns line n, counted from zero, without its newline. A signature file has four: untrusted
    // comment, signature, trusted comment, and the signature that covers the comment.
    auto line = [&](int n) {
        std::size_t at = 0;
        for (int i = 0; i < n; ++i) at = file.find('\n', at) + 1;
        return file.substr(at, file.find('\n', at) - at);
    };
    // After the empty text, the non-Base64 text and the single line come a missing fourth line, a
    // signature line cut by four characters, a third line without its prefix, a last line three
    // bytes too long, and a fifth line.
    std::string const bad_signatures[] = {
        "", "not base64!", to_base64("one line\n"), to_base64(line(0) + "\n" + line(1) + "\n" + line(2) + "\n"),
        to_base64(line(0) + "\n" + line(1).substr(4) + "\n" + line(2) + "\n" + line(3) + "\n"),
        to_base64(line(0) + "\n" + line(1) + "\ncomment: x\n" + line(3) + "\n"),
        to_base64(line(0) + "\n" + line(1) + "\n" + line(2) + "\n" + line(3) + "AAAA\n"),
        to_base64(file + "extra line\n"),
    };
    for (auto const& bad : bad_signatures) EXPECT_FALSE(app::read_minisign_signature(bad)) << bad;
    // The unaltered file is accepted, so the refusals above come from the edits alone.
    EXPECT_TRUE(app::read_minisign_signature(to_base64(file)));
    // Carriage returns and blanks around the Base64 text do not matter.
    EXPECT_TRUE(app::read_minisign_signature(" " + to_base64(file) + "\n"));

    std::string key = testing_support::read_bytes(tool.public_path());
    EXPECT_TRUE(app::read_minisign_key(to_base64(key)));
    // The last entry is the genuine key file without the outer Base64 layer. It is refused because
    // the reader expects the whole file to be encoded once more.
    for (auto const& bad : {std::string(""), to_base64("untrusted comment: x\n"), to_base64(key.substr(0, key.size() - 6) + "\n"),
             to_base64("untrusted comment: x\nRWQAAAAA\n"), key})
        EXPECT_FALSE(app::read_minisign_key(bad)) << bad;
}

}
