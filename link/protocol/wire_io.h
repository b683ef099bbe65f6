// The three directions a frame's field list is walked in (frame_fields.h):
// written to bytes, read from bytes, or only counted. All integers are
// big-endian; this is the one place that converts them.
//
// Each has the same calls, one per wire type: the Writer and the Counter take
// values, the Reader fills the variables it is given.
#ifndef MESNET_PROTOCOL_WIRE_IO_H
#define MESNET_PROTOCOL_WIRE_IO_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mesnet::protocol::wire {

// Appends fields to a datagram.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out)
        : out_(out) {}
    void u8(uint8_t v) { put(v, 1); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void u64(uint64_t v) { put(v, 8); }
    void i32(int32_t v) { put(static_cast<uint32_t>(v), 4); }
    void c8(char v) { put(static_cast<uint8_t>(v), 1); }
    // A list about to be written holds its count already: encode checks the
    // frame's limits first.
    template <class List> bool sizeList(const List&, std::size_t, std::size_t) { return true; }

private:
    void put(uint64_t v, int size) {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
            out_.push_back(static_cast<uint8_t>(v >> shift));
    }
    std::vector<uint8_t>& out_;
};

// Reads fields from a datagram. Reading past its end sets failed() and
// yields 0; so does a list count that the rest of the data cannot hold.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> in)
        : in_(in) {}
    void u8(uint8_t& v) { v = static_cast<uint8_t>(get(1)); }
    void u16(uint16_t& v) { v = static_cast<uint16_t>(get(2)); }
    void u32(uint32_t& v) { v = static_cast<uint32_t>(get(4)); }
    void u64(uint64_t& v) { v = get(8); }
    void i32(int32_t& v) { v = static_cast<int32_t>(get(4)); }
    void c8(char& v) { v = static_cast<char>(get(1)); }
    // Makes room for `count` elements of `elementSize` bytes, but only when
    // the rest of the data holds that many: a count read from the wire never
    // sizes an allocation by itself.
    template <class List> bool sizeList(List& list, std::size_t count, std::size_t elementSize) {
        if (failed_ || count * elementSize > remaining()) {
            failed_ = true;
            return false;
        }
        list.resize(count);
        return true;
    }
    bool failed() const { return failed_; }
    bool atEnd() const { return pos_ == in_.size(); }

private:
    std::size_t remaining() const { return in_.size() - pos_; }
    uint64_t get(std::size_t size) {
        if (failed_ || remaining() < size) {
            failed_ = true;
            return 0;
        }
        uint64_t v = 0;
        for (std::size_t end = pos_ + size; pos_ < end; ++pos_)
            v = (v << 8) | in_[pos_];
        return v;
    }
    std::span<const uint8_t> in_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

// Counts the bytes a Writer would append.
class Counter {
public:
    void u8(uint8_t) { size_ += 1; }
    void u16(uint16_t) { size_ += 2; }
    void u32(uint32_t) { size_ += 4; }
    void u64(uint64_t) { size_ += 8; }
    void i32(int32_t) { size_ += 4; }
    void c8(char) { size_ += 1; }
    template <class List> bool sizeList(const List&, std::size_t, std::size_t) { return true; }
    std::size_t size() const { return size_; }

private:
    std::size_t size_ = 0;
};

} // namespace mesnet::protocol::wire

#endif
