// SHA-256 through the platform's cryptography: the standard test vectors,
// whole and in uneven pieces.
#include "patch/Sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Sha256Vector {
    const char* name;
    std::string message;
    const char* digest;
};

const Sha256Vector kVectors[] = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"a million a", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

// The message's digest in hex, fed in pieces of piece bytes (0: at once).
std::string DigestOf(const std::string& message, std::size_t piece)
{
    CSha256 hash;
    if (piece == 0) hash.Update(message.data(), message.size());
    for (std::size_t at = 0; piece != 0 && at < message.size(); at += piece)
        hash.Update(message.data() + at, std::min(piece, message.size() - at));
    Sha256Digest digest;
    EXPECT_TRUE(hash.Final(digest));
    return Sha256Hex(digest).c_str();
}

}  // namespace

TEST(Sha256Test, GivesTheStandardDigestsWholeAndInPieces)
{
    // Pieces around the 64-byte block, so that a buffer that loses or
    // repeats bytes at a block's edge shows.
    const std::size_t pieces[] = {0, 1, 63, 64, 65, 1000};
    for (const auto& vector : kVectors)
        for (std::size_t piece : pieces)
            EXPECT_EQ(vector.digest, DigestOf(vector.message, piece)) << vector.name << ", pieces of " << piece;
}

TEST(Sha256Test, TakesNoPieceAfterTheEnd)
{
    CSha256 hash;
    hash.Update("abc", 3);
    Sha256Digest digest;
    ASSERT_TRUE(hash.Final(digest));
    EXPECT_FALSE(hash.Final(digest));
}
