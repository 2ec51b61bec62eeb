#pragma once
// Move-only owner of one native handle (a file descriptor on POSIX, a HANDLE on Windows),
// stored as an integer so that no platform type leaks into portable code.
#include <cstdint>
#include <utility>

namespace sys {

class UniqueHandle {
public:
    using Native = std::intptr_t;
    static constexpr Native invalid = -1;

    UniqueHandle() = default;
    explicit UniqueHandle(Native native) : native_(native) {}
    UniqueHandle(UniqueHandle&& other) noexcept : native_(std::exchange(other.native_, invalid)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(std::exchange(other.native_, invalid));
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    [[nodiscard]] Native get() const { return native_; }
    [[nodiscard]] bool valid() const { return native_ != invalid; }
    explicit operator bool() const { return valid(); }
    Native release() { return std::exchange(native_, invalid); }
    void reset(Native native = invalid);  // closes the handle it held

private:
    Native native_ = invalid;
};

}  // namespace sys
