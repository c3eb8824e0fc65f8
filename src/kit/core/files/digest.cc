/*
 * Keeps a libcrypto digest context ready for a new message and builds the one-call, ranged and
 * whole-file digests on it. A file's bytes pass from a FileSource through add_range into one
 * Sha256, and the finished digest can be turned into hex. Faults of libcrypto are thrown, while
 * faults of the file come back as text.
 */
#include "kit/core/files/digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <vector>

namespace sstwalk::kit {

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr) throw std::bad_alloc();
  start();
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void Sha256::start() {
  if (EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("libcrypto gives no SHA-256 digest");
  }
}

void Sha256::update(std::span<const std::byte> bytes) {
  if (bytes.empty()) return;
  if (EVP_DigestUpdate(context_, bytes.data(), bytes.size()) != 1) {
    throw std::runtime_error("libcrypto's SHA-256 digest failed");
  }
}

void Sha256::update(std::string_view text) { update(std::as_bytes(std::span(text))); }

Sha256Digest Sha256::finish() {
  Sha256Digest d{};
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(context_, d.data(), &n) != 1 || n != d.size()) {
    throw std::runtime_error("libcrypto's SHA-256 digest failed");
  }
  // A finalised context takes no more data until it is initialised again, so this readies the
  // object for its next message.
  start();
  return d;
}

Sha256Digest sha256(std::span<const std::byte> bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish();
}

Sha256Digest sha256(std::string_view text) { return sha256(std::as_bytes(std::span(text))); }

bool add_range(Sha256& hash, const ByteSource& source, uint64_t offset, uint64_t n) {
  // The buffer is no larger than the range: 2.5 MiB is read as 1, 1 and 0.5 MiB. It is empty only
  // when n is 0, and then the loop does not run.
  std::vector<std::byte> piece(static_cast<size_t>(std::min<uint64_t>(n, kDigestPieceBytes)));
  while (n > 0) {
    const auto k = static_cast<size_t>(std::min<uint64_t>(n, piece.size()));
    // Earlier pieces are already in `hash` when this fails, so the caller must not use its digest
    // for the range.
    if (!source.read(offset, k, piece.data())) return false;
    hash.update(std::span(piece.data(), k));
    offset += k;
    n -= k;
  }
  return true;
}

FileDigest sha256_file(const std::string& path) {
  FileDigest out;
  const FileSource::Opened file = FileSource::open(path);
  if (!file.source) {
    out.error = path + ": " + file.error;
    return out;
  }
  Sha256 hash;
  if (!add_range(hash, *file.source, 0, file.source->size())) {
    out.error = path + ": " + file.source->error();
    return out;
  }
  // Size and digest are set only after a full read; on a fault the digest stays all zeros, so
  // check ok() first.
  out.bytes = file.source->size();
  out.digest = hash.finish();
  return out;
}

std::string digest_hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * digest.size());
  for (const uint8_t b : digest) {
    // The high half goes first: 0x4F becomes "4f".
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

// The bytes are written as they are decoded, so a bad digit in the third pair returns false with
// two bytes of `digest` already replaced. Use it only on true.
bool digest_from_hex(std::string_view text, Sha256Digest& digest) {
  if (text.size() != 2 * digest.size()) return false;
  auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t k = 0; k < digest.size(); ++k) {
    const int hi = nibble(text[2 * k]), lo = nibble(text[2 * k + 1]);
    if (hi < 0 || lo < 0) return false;
    // "ba" gives 11 and 10, hence 11 * 16 + 10 = 186.
    digest[k] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

std::string sha256_hex(std::span<const std::byte> bytes) { return digest_hex(sha256(bytes)); }

std::string sha256_file_hex(const std::string& path, std::string& error) {
  FileDigest d = sha256_file(path);
  // Only the error text is moved out, so d.digest is still valid below; an empty text also clears
  // an old error of the caller's.
  error = std::move(d.error);
  return error.empty() ? digest_hex(d.digest) : std::string();
}

std::string crypto_library_version() { return OpenSSL_version(OPENSSL_VERSION_STRING); }

}  // namespace sstwalk::kit
