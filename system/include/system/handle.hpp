#pragma once
// Move-only owners of resources that a free function releases (in the manner of WIL's
// unique_any): the value, the function known at compile time, and the values that mean "none".
#include <cstdint>
#include <utility>

namespace sys {

// `Release` is called once on a held value that is none of `None…`; with no `None` given, the
// type's zero value (nullptr for pointers) is none. The first of `None…` is what an empty owner
// holds.
template <class T, auto Release, auto... None>
class Unique {
    static constexpr T first_none() {
        if constexpr (sizeof...(None) == 0)
            return T{};
        else
            return [](auto first, auto...) { return static_cast<T>(first); }(None...);
    }

public:
    using Native = T;
    static constexpr T invalid = first_none();

    Unique() = default;
    explicit Unique(T value) : value_(value) {}
    Unique(Unique&& other) noexcept : value_(std::exchange(other.value_, invalid)) {}
    Unique& operator=(Unique&& other) noexcept {
        if (this != &other) reset(std::exchange(other.value_, invalid));
        return *this;
    }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;
    ~Unique() { reset(); }

    [[nodiscard]] T get() const { return value_; }
    [[nodiscard]] bool valid() const {
        if constexpr (sizeof...(None) == 0)
            return value_ != T{};
        else
            return ((value_ != static_cast<T>(None)) && ...);
    }
    explicit operator bool() const { return valid(); }
    T release() { return std::exchange(value_, invalid); }
    // Releases what it held and takes `value`.
    void reset(T value = invalid) {
        if (valid()) Release(value_);
        value_ = value;
    }
    // For calls that hand a new resource back through a pointer; releases what it held first.
    T* out() {
        reset();
        return &value_;
    }

private:
    T value_ = invalid;
};

namespace detail {
void close_native_handle(std::intptr_t native);  // close() on POSIX, CloseHandle on Windows
}

// One native handle (a file descriptor on POSIX, a HANDLE on Windows), stored as an integer so
// that no platform type leaks into portable code.
#ifdef _WIN32
// Windows calls fail with either INVALID_HANDLE_VALUE or NULL; neither is ours to close.
using UniqueHandle = Unique<std::intptr_t, detail::close_native_handle, std::intptr_t{-1}, std::intptr_t{0}>;
#else
using UniqueHandle = Unique<std::intptr_t, detail::close_native_handle, std::intptr_t{-1}>;
#endif

}  // namespace sys
