// The SHA-256 checks again, on BCrypt.
#include "../../unit/transport/sha256_test.cpp"
