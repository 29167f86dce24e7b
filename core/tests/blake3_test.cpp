// The compiled BLAKE3 library agrees with Debian's b3sum.
#include <blake3.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "test_support.hpp"

namespace tandrel {
namespace {

using testing::TempDir;

std::string hex_of(const std::string& data) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, data.data(), data.size());
  std::array<std::uint8_t, BLAKE3_OUT_LEN> out{};
  blake3_hasher_finalize(&hasher, out.data(), out.size());
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (auto b : out) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

TEST(Blake3Test, MatchesB3sumOnGeneratedFiles) {
  TempDir dir;
  // Sizes around the chunk (1 KiB) and SIMD batch boundaries, and one of several MiB.
  for (std::size_t size : {0u, 1u, 1023u, 1024u, 1025u, 65536u, 65537u, 3u * 1024u * 1024u + 7u}) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + size) % 251);
    const auto file = dir / ("f" + std::to_string(size));
    testing::write_file(file, data);
    const std::string expected = testing::b3sum_of(file);
    ASSERT_EQ(expected.size(), 64u) << "b3sum gave no hash for " << file;
    EXPECT_EQ(hex_of(data), expected) << "size " << size;
  }
}

}  // namespace
}  // namespace tandrel
