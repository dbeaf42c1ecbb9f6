// SHA-256 (FIPS 180-4), for comparing a program file with the digest the
// package recorded of its own copy when it was built.
#pragma once

#include <string>

// The digest of Bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(const std::string &Bytes);
