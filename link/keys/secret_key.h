// A terminal's secret key: 256 random bits that the base and one order
// terminal share, to authenticate the frames between them. Held only in
// memory that is wiped when it is released, and never printed.
#ifndef MESNET_KEYS_SECRET_KEY_H
#define MESNET_KEYS_SECRET_KEY_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>

namespace mesnet::keys {

inline constexpr std::size_t kKeyBytes = 32;

// Every terminal number that may have a key: the positive 32-bit integers.
inline constexpr std::int32_t kLowestTerminal = 1;
inline constexpr std::int32_t kHighestTerminal = 2147483647;

class SecretKey {
public:
    SecretKey() = default; // all zero bytes
    ~SecretKey();
    SecretKey(const SecretKey&) = default;
    SecretKey& operator=(const SecretKey&) = default;

    // A new key from the operating system's random source. Throws
    // std::runtime_error when the random source cannot be used.
    static SecretKey generate();

    std::span<const std::uint8_t, kKeyBytes> bytes() const { return bytes_; }
    std::span<std::uint8_t, kKeyBytes> bytes() { return bytes_; }

    // Compares in constant time, so a comparison tells nothing by its speed.
    bool operator==(const SecretKey& other) const;

private:
    std::array<std::uint8_t, kKeyBytes> bytes_{};
};

// The keys of a key file, by terminal number.
using KeyTable = std::map<std::int32_t, SecretKey>;

// Text that carries key material (a key file's contents, an export line):
// wiped when destroyed. Move-only, so no copy is left behind unwiped.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string text)
        : text_(std::move(text)) {}
    ~SecretText();
    SecretText(SecretText&& other) noexcept;
    SecretText& operator=(SecretText&& other) noexcept;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    const std::string& str() const { return text_; }
    std::string& str() { return text_; }

private:
    void wipe();
    std::string text_;
};

// Why a key file or an export line was refused. The message names the file
// and line where there is one, says what is wrong, and never holds key
// material.
class KeyError : public std::runtime_error {
public:
    enum class Kind {
        Unsafe,     // the key file may be read or written by others than its owner
        Unreadable, // the key file exists but cannot be read
        Malformed,  // a line of the key file, or an export line, breaks its format
        Unwritable, // the key file or its folder cannot be written
    };
    KeyError(Kind kind, const std::string& reason)
        : std::runtime_error(reason)
        , kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

} // namespace mesnet::keys

#endif
