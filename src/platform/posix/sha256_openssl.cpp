/*
 * Computes SHA-256 with OpenSSL's EVP interface: the constructor starts a context, Update feeds it
 * and Finish reads the digest out once, each throwing when OpenSSL fails.
 */
#include <openssl/evp.h>

#include <stdexcept>

#include "platform/sha256.h"

namespace lumora::platform {

struct Sha256::Impl {
  EVP_MD_CTX* context = nullptr;
  bool finished = false;
  ~Impl() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  impl_->context = EVP_MD_CTX_new();
  if (!impl_->context || EVP_DigestInit_ex(impl_->context, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 unavailable");
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
  if (impl_->finished) throw std::logic_error("SHA-256 already finished");
  // An empty chunk leaves the hash unchanged, so its pointer may be null.
  if (size != 0 && EVP_DigestUpdate(impl_->context, data, size) != 1) throw std::runtime_error("SHA-256 failed");
}

Sha256Digest Sha256::Finish() {
  if (impl_->finished) throw std::logic_error("SHA-256 already finished");
  // Set before the final call, so that after a failure too the object refuses further use.
  impl_->finished = true;
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(impl_->context, digest.data(), &length) != 1 || length != digest.size())
    throw std::runtime_error("SHA-256 failed");
  return digest;
}

}  // namespace lumora::platform
