/*
 * Compares SHA-256 digests with known values and shows that a message fed in pieces hashes the
 * same as one passed whole.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/sha256.h"

namespace {

using lumora::platform::Sha256;
using lumora::platform::Sha256Hex;
using lumora::platform::Sha256Of;

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(Sha256Hex(Sha256Of("abc", 3)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex(Sha256Of("", 0)), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string million(1000000, 'a');
  EXPECT_EQ(Sha256Hex(Sha256Of(million.data(), million.size())),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, PiecesGiveTheSameDigest) {
  const std::string text(100000, 'x');
  Sha256 split;
  // The pieces hold 1, 0 and 99999 bytes; the empty one must leave the digest unchanged.
  split.Update(text.data(), 1);
  split.Update(text.data() + 1, 0);
  split.Update(text.data() + 1, text.size() - 1);
  EXPECT_EQ(split.Finish(), Sha256Of(text.data(), text.size()));
  // Finish ends the object's use, so a later Update throws instead of adding bytes.
  EXPECT_THROW(split.Update("x", 1), std::logic_error);
}

}  // namespace
