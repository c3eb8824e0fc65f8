// The kit's SHA-256 digests: the published test vectors in one piece and in
// pieces, a file across the boundaries of its read pieces, the hex form, and
// the hex digests of files checked against sha256sum, with the files that
// cannot be digested.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "kit/core/files/digest.h"
#include "support/child_process.h"

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;
using testing::ChildResult;
using testing::TempDir;
using testing::write_file;

// FIPS 180-2's examples and the digest of no bytes.
const struct {
  const char* name;
  // Held as std::string so that a vector can be built by repetition, as the million-byte one is.
  std::string bytes;
  const char* hex;
} kVectors[] = {
    {"no bytes", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"a million a", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Digest, PublishedVectorsInOnePieceAndInPieces) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(digest_hex(sha256(v.bytes)), v.hex);
    // In pieces of 1, 63 and 64 bytes: the block edges of SHA-256.
    for (const size_t piece : {size_t{1}, size_t{63}, size_t{64}}) {
      // A million one-byte updates are skipped; the 63- and 64-byte passes still cover that
      // vector. 1000000 is 15625 whole blocks of 64, but 15873 pieces of 63 leave a last piece of
      // 1 byte.
      if (piece == 1 && v.bytes.size() > 1000) continue;
      Sha256 hash;
      for (size_t at = 0; at < v.bytes.size(); at += piece) {
        // substr shortens the last piece to what is left. For the vector of no bytes the loop body
        // does not run, so finish() is called without any update().
        hash.update(std::string_view(v.bytes).substr(at, piece));
      }
      EXPECT_EQ(digest_hex(hash.finish()), v.hex) << "pieces of " << piece;
    }
    // finish() starts over: the same object gives the same digest again.
    Sha256 twice;
    twice.update(v.bytes);
    // The digest is dropped here because only the reset matters: without it "abc" would come out
    // below as the digest of "abcabc".
    twice.finish();
    twice.update(v.bytes);
    EXPECT_EQ(digest_hex(twice.finish()), v.hex);
  }
}

TEST(Digest, FilesAcrossTheirReadPieces) {
  TempDir dir;
  for (const size_t size : {size_t{0}, size_t{1}, kDigestPieceBytes - 1, kDigestPieceBytes,
                            kDigestPieceBytes + 1, 3 * kDigestPieceBytes + 17}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    // The k / 7 term makes the pattern repeat every 896 bytes instead of every 256, so pieces read
    // twice or in the wrong order are less likely to give the same digest. Byte 7 is (917 + 1) &
    // 0xFF = 150.
    for (size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>((k * 131 + k / 7) & 0xFF);
    const std::string path = dir.file(std::string("f").append(std::to_string(size)));
    write_file(path, bytes);
    const FileDigest d = sha256_file(path);
    ASSERT_TRUE(d.ok()) << d.error;
    EXPECT_EQ(d.bytes, size);
    // The in-memory digest serves as the reference, since the vectors above already tie it to
    // known answers.
    EXPECT_EQ(d.digest, sha256(bytes));

    // A range of the file from an odd offset.
    if (size < 10) continue;
    const FileSource::Opened file = FileSource::open(path);
    ASSERT_TRUE(file.source);
    Sha256 hash;
    // The range runs from byte 3 to byte size - 7, leaving bytes out at both ends. For sizes 0 and
    // 1 the unsigned size - 10 would wrap round, hence the skip above.
    ASSERT_TRUE(add_range(hash, *file.source, 3, size - 10));
    EXPECT_EQ(hash.finish(), sha256(std::string_view(bytes).substr(3, size - 10)));
    // Two bytes remain from size - 2, so asking for three goes one byte too far.
    EXPECT_FALSE(add_range(hash, *file.source, size - 2, 3)) << "past the end";
  }
  const FileDigest missing = sha256_file(dir.file("nowhere"));
  EXPECT_EQ(missing.error, dir.file("nowhere") + ": no such file");
}

TEST(Digest, HexFormReadBack) {
  const Sha256Digest d = sha256("abc");
  Sha256Digest back{};
  ASSERT_TRUE(digest_from_hex(digest_hex(d), back));
  EXPECT_EQ(back, d);
  const std::string good = digest_hex(d);
  const struct {
    const char* name;
    // Rows are derived from the good text where possible. "not hex" swaps only the first digit for
    // a g and keeps the length at 64, so it is the digit and not the length that must be refused.
    std::string text;
  } bad[] = {
      {"empty", ""},
      {"one digit short", good.substr(1)},
      {"one digit more", good + "0"},
      {"uppercase", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {"not hex", std::string("g").append(good, 1)},
  };
  for (const auto& b : bad) EXPECT_FALSE(digest_from_hex(b.text, back)) << b.name;
}

TEST(Digest, KnownAnswersForBytesAndFilesAcrossPieces) {
  TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
    // Null where no known digest is written down; that row rests on sha256sum and on the agreement
    // of the two functions.
    const char* hex;
  } rows[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"one piece and a byte", std::string(kDigestPieceBytes, '\0') + "x", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string of_bytes = sha256_hex(std::as_bytes(std::span(row.bytes.data(), row.bytes.size())));
    if (row.hex != nullptr) {
      EXPECT_EQ(of_bytes, row.hex);
    }
    write_file(dir.file("f"), row.bytes);
    // Starts non-empty so that the check below shows that success clears an old message.
    std::string error = "left over";
    EXPECT_EQ(sha256_file_hex(dir.file("f"), error), of_bytes);
    EXPECT_EQ(error, "");
    const ChildResult sum = testing::run_program("/usr/bin/sha256sum", {dir.file("f")}, dir.path());
    // sha256sum prints 64 hex digits and then the file name, which is cut off here.
    EXPECT_EQ(sum.out.substr(0, 64), of_bytes);
  }
}

TEST(Digest, FilesThatCannotBeDigestedSayWhy) {
  TempDir dir;
  // No writer opens this FIFO, so an ordinary blocking open for reading would hang the test.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  fs::create_directories(dir.file("folder"));
  const struct {
    const char* name;
    const char* why;
  } rows[] = {{"missing", "no such file"}, {"folder", "is a directory"}, {"fifo", "not a regular file"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string error;
    EXPECT_EQ(sha256_file_hex(dir.file(row.name), error), "");  // a FIFO is refused without waiting on it
    EXPECT_EQ(error, dir.file(row.name) + ": " + row.why);
  }
}

}  // namespace
}  // namespace sstwalk::kit
