/*
 * Computes a SHA-256 digest through Windows CNG. The constructor opens the provider and the hash,
 * Update may run many times, and Finish runs once; after it both throw logic_error.
 */
#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

#include "platform/sha256.h"

namespace lumora::platform {

struct Sha256::Impl {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool finished = false;
  // The hash goes before the provider it was made from. This also runs when the constructor
  // throws, since impl_ is already built.
  ~Impl() {
    if (hash) BCryptDestroyHash(hash);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

namespace {
bool Ok(NTSTATUS status) { return status >= 0; }
}  // namespace

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  if (!Ok(BCryptOpenAlgorithmProvider(&impl_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !Ok(BCryptCreateHash(impl_->algorithm, &impl_->hash, nullptr, 0, nullptr, 0, 0)))
    throw std::runtime_error("SHA-256 unavailable");
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
  if (impl_->finished) throw std::logic_error("SHA-256 already finished");
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
  while (size > 0) {
    // CNG takes a 32-bit length, so large input goes in pieces: 2.5 GiB becomes 1, 1 and 0.5 GiB.
    const ULONG chunk = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    if (!Ok(BCryptHashData(impl_->hash, bytes, chunk, 0))) throw std::runtime_error("SHA-256 failed");
    bytes += chunk;
    size -= chunk;
  }
}

Sha256Digest Sha256::Finish() {
  if (impl_->finished) throw std::logic_error("SHA-256 already finished");
  // Set before the call, so a failed finish cannot be repeated.
  impl_->finished = true;
  Sha256Digest digest{};
  if (!Ok(BCryptFinishHash(impl_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0)))
    throw std::runtime_error("SHA-256 failed");
  return digest;
}

}  // namespace lumora::platform
