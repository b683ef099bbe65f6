#include "link/keys/secret_key.h"

#include <sodium.h>

namespace mesnet::keys {

SecretKey::~SecretKey() {
    sodium_memzero(bytes_.data(), bytes_.size());
}

SecretKey SecretKey::generate() {
    // Safe to call more than once and from several threads; it picks and
    // tests the random source before the first use.
    if (sodium_init() < 0)
        throw std::runtime_error("cannot use the system's random source");
    SecretKey key;
    randombytes_buf(key.bytes_.data(), key.bytes_.size());
    return key;
}

bool SecretKey::operator==(const SecretKey& other) const {
    return sodium_memcmp(bytes_.data(), other.bytes_.data(), bytes_.size()) == 0;
}

SecretText::~SecretText() {
    wipe();
}

SecretText::SecretText(SecretText&& other) noexcept
    : text_(std::move(other.text_)) {
    // A short string is copied, not moved: its bytes stay in the other one.
    other.wipe();
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
    if (this != &other) {
        wipe();
        text_ = std::move(other.text_);
        other.wipe();
    }
    return *this;
}

void SecretText::wipe() {
    // Growing to the capacity never reallocates, and covers any bytes left
    // past the end by an earlier, longer content.
    text_.resize(text_.capacity());
    sodium_memzero(text_.data(), text_.size());
    text_.clear();
}

} // namespace mesnet::keys
