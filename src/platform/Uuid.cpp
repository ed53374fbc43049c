/*
 * Draws sixteen random bytes, stamps the UUID version and variant into them and prints them as
 * hexadecimal groups.
 */
#include "platform/Uuid.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>

namespace Uuid {

std::string make()
{
    // One engine per thread, seeded on that thread's first call, so concurrent calls need no lock.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        const std::uint64_t word = engine();
        for (std::size_t b = 0; b < 8; ++b)
            bytes[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // Keeps the low six bits and sets the top two to 10, the variant: C5 becomes 85.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);

    std::string text;
    text.reserve(36);
    // Two digits and the terminating zero, which is not appended.
    char hex[3];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        text.append(hex, 2);
    }
    return text;
}

} // namespace Uuid
