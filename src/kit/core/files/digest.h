// SHA-256 digests of bytes and of files, through OpenSSL's libcrypto (its
// EVP interface).
//
// Contract:
//   - Sha256 hashes bytes handed to it piece by piece: update() as often as
//     needed, then finish() once for the digest; after finish() the object
//     starts over, empty. Pieces may be of any size, so a file's digest costs
//     the piece being read, never the file.
//   - sha256(bytes) is the digest of a span or a text in one call.
//   - add_range(hash, source, offset, n) hands bytes [offset, offset + n) of
//     a source to `hash` in pieces of kDigestPieceBytes; false when the
//     source cannot give them (it shrank while it was read), error() of the
//     source then says why.
//   - sha256_file(path) is the digest of a file read through a FileSource
//     (kit/core/files/byte_source.h) in those pieces: `bytes` is the file's
//     size, or `error` one sentence naming the file ("x.bin: no such file",
//     a file that shrank while it was read).
//   - digest_hex(d): 64 lowercase hexadecimal digits; digest_from_hex(text,
//     d) reads them back (exactly 64 digits, lowercase), false otherwise.
//   - sha256_hex(bytes) and sha256_file_hex(path, error) give the hex form
//     at once: the file's "" with `error` set as sha256_file says it (a
//     FIFO or a device is refused without waiting on it), else `error`
//     cleared.
//   - crypto_library_version() is the version of the libcrypto loaded
//     (OpenSSL_version), its number only: "3.0.19".
//   - A libcrypto that cannot give SHA-256 throws std::runtime_error, and an
//     allocation it cannot make std::bad_alloc: neither happens on a working
//     system, and neither ends the process here.
//
// Example: digest_hex(sha256("abc")) is
//   "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kit/core/files/byte_source.h"

struct evp_md_ctx_st;

namespace sstwalk::kit {

using Sha256Digest = std::array<uint8_t, 32>;

// The piece a source is read in for its digest: large enough that the
// source reads it straight from the file (past half its window).
inline constexpr size_t kDigestPieceBytes = size_t{1} << 20;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::byte> bytes);
  void update(std::string_view text);
  Sha256Digest finish();

 private:
  void start();
  evp_md_ctx_st* context_ = nullptr;
};

Sha256Digest sha256(std::span<const std::byte> bytes);
Sha256Digest sha256(std::string_view text);

bool add_range(Sha256& hash, const ByteSource& source, uint64_t offset, uint64_t n);

struct FileDigest {
  Sha256Digest digest{};
  uint64_t bytes = 0;
  std::string error;  // empty when the file was read to its end

  bool ok() const { return error.empty(); }
};

FileDigest sha256_file(const std::string& path);

std::string digest_hex(const Sha256Digest& digest);
bool digest_from_hex(std::string_view text, Sha256Digest& digest);

std::string crypto_library_version();

std::string sha256_hex(std::span<const std::byte> bytes);
std::string sha256_file_hex(const std::string& path, std::string& error);

}  // namespace sstwalk::kit
