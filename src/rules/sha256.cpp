/*
 * Computes the SHA-256 digest of a string held whole in memory and returns it as 64 lower-case hex
 * digits. Sha256Hex feeds the full 64-byte blocks to Compress straight from the input, then one or
 * two padded blocks built in a zeroed buffer. The eight-word state carries the result from block
 * to block, so the blocks must go in order.
 */
#include "rules/sha256.h"

#include <array>
#include <cstdint>

namespace {

constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::size_t kBlockBytes = 64;
constexpr char kHexDigits[] = "0123456789abcdef";

std::uint32_t Rotated(std::uint32_t Value, int Bits)
{
    // Bits must be from 1 to 31, since a shift by 32 is undefined; the calls here use 2 to 25.
    return (Value >> Bits) | (Value << (32 - Bits));
}

// One 64-byte block into the state.
void Compress(std::array<std::uint32_t, 8> &State, const unsigned char *Block)
{
    std::array<std::uint32_t, 64> Words{};
    for (std::size_t k = 0; k < 16; ++k) {
        // Words are read high byte first, whatever the machine's own order.
        Words[k] = static_cast<std::uint32_t>(Block[4 * k]) << 24 | static_cast<std::uint32_t>(Block[4 * k + 1]) << 16 |
                   static_cast<std::uint32_t>(Block[4 * k + 2]) << 8 | static_cast<std::uint32_t>(Block[4 * k + 3]);
    }
    for (std::size_t k = 16; k < 64; ++k) {
        const std::uint32_t Low = Rotated(Words[k - 15], 7) ^ Rotated(Words[k - 15], 18) ^ (Words[k - 15] >> 3);
        const std::uint32_t High = Rotated(Words[k - 2], 17) ^ Rotated(Words[k - 2], 19) ^ (Words[k - 2] >> 10);
        Words[k] = Words[k - 16] + Low + Words[k - 7] + High;
    }
    std::array<std::uint32_t, 8> V = State;
    for (std::size_t k = 0; k < 64; ++k) {
        const std::uint32_t Choice = (V[4] & V[5]) ^ (~V[4] & V[6]);
        const std::uint32_t First =
            V[7] + (Rotated(V[4], 6) ^ Rotated(V[4], 11) ^ Rotated(V[4], 25)) + Choice + kRoundConstants[k] + Words[k];
        const std::uint32_t Majority = (V[0] & V[1]) ^ (V[0] & V[2]) ^ (V[1] & V[2]);
        const std::uint32_t Second = (Rotated(V[0], 2) ^ Rotated(V[0], 13) ^ Rotated(V[0], 22)) + Majority;
        // The right side is built in full from the old V before it is assigned, so the values can
        // move along one place without being overwritten early.
        V = {First + Second, V[0], V[1], V[2], V[3] + First, V[4], V[5], V[6]};
    }
    for (std::size_t k = 0; k < 8; ++k) {
        State[k] += V[k];
    }
}

}  // namespace

std::string Sha256Hex(const std::string &Bytes)
{
    std::array<std::uint32_t, 8> State = {
        0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const auto *const Data = reinterpret_cast<const unsigned char *>(Bytes.data());
    const std::size_t Whole = Bytes.size() - Bytes.size() % kBlockBytes;
    for (std::size_t At = 0; At < Whole; At += kBlockBytes) {
        Compress(State, Data + At);
    }
    // The rest, a 1 bit, zeros, and the length in bits, in one or two blocks.
    std::array<unsigned char, 2 * kBlockBytes> Tail{};
    const std::size_t Rest = Bytes.size() - Whole;
    for (std::size_t k = 0; k < Rest; ++k) {
        Tail[k] = Data[Whole + k];
    }
    Tail[Rest] = 0x80;
    // The byte with the 1 bit and the 8 length bytes need 9: a Rest of 55 still fits in one block,
    // 56 takes two.
    const std::size_t TailBytes = Rest + 9 <= kBlockBytes ? kBlockBytes : 2 * kBlockBytes;
    // Widened before the multiplication, so that a 32-bit size does not overflow.
    const std::uint64_t Bits = static_cast<std::uint64_t>(Bytes.size()) * 8U;
    for (std::size_t k = 0; k < 8; ++k) {
        // The length goes in high byte first: an input of 3 bytes has 24 bits, so the last byte is
        // 24 and the seven before it are 0.
        Tail[TailBytes - 1 - k] = static_cast<unsigned char>(Bits >> (8 * k));
    }
    for (std::size_t At = 0; At < TailBytes; At += kBlockBytes) {
        Compress(State, Tail.data() + At);
    }
    std::string Hex;
    for (const std::uint32_t Word : State) {
        // Each word gives eight digits, leading zeros included, which keeps the length of the text
        // fixed.
        for (int Shift = 28; Shift >= 0; Shift -= 4) {
            Hex += kHexDigits[(Word >> Shift) & 0xF];
        }
    }
    return Hex;
}
