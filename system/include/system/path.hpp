#pragma once
// A file system path in the system's own form: bytes on POSIX, UTF-16 on Windows.
//
// The program only joins names and hands paths to the system, so it carries them as their
// native text. std::filesystem::path would do as much, but with the static runtime it drags the
// whole C++ locale machinery (codecvt, every facet) into the Windows executable, about 970 KiB.
// The conversions from and to std::filesystem::path are for the tests and the Linux backend.
#include <concepts>
#include <filesystem>
#include <string>
#include <string_view>

namespace sys {

// An argument or path as the system takes it.
using NativeString = std::filesystem::path::string_type;

class Path {
public:
    Path() = default;
    explicit Path(NativeString native) : native_(std::move(native)) {}
    // Only from a std::filesystem::path itself, so a string never converts through one.
    template <std::same_as<std::filesystem::path> Other>
    Path(const Other& path) : native_(path.native()) {}
    operator std::filesystem::path() const { return std::filesystem::path(native_); }

    [[nodiscard]] const NativeString& native() const { return native_; }
    [[nodiscard]] const NativeString::value_type* c_str() const { return native_.c_str(); }
    [[nodiscard]] bool empty() const { return native_.empty(); }

    // The path with a relative name appended after a separator, as std::filesystem joins it:
    // none is added after an empty path, a separator or (Windows) a bare drive ("C:").
    [[nodiscard]] Path operator/(const Path& name) const;
    // The name as UTF-8 text.
    [[nodiscard]] Path operator/(std::string_view name) const;

    friend bool operator==(const Path&, const Path&) = default;

private:
    NativeString native_;
};

}  // namespace sys
