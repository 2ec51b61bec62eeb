// The default window icon read back from this test's own executable, whose icon groups
// make_icons.py wrote: at the system's large-icon size, with and without an alpha channel.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "shell/shell.hpp"

namespace {

struct Rgba {
    int r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Rgba& c) {
        return out << '(' << c.r << ',' << c.g << ',' << c.b << ',' << c.a << ')';
    }
};

Rgba pixel(const shell::RgbaImage& image, int x, int y) {
    const auto* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// The size the test's run expects, given by the test's command line (the system's metrics
// are the program's input, so they are checked as well).
int expected_size() {
    const char* size = std::getenv("ROVAROV_EXPECT_ICON_SIZE");
    return size ? std::atoi(size) : 32;
}

TEST(DefaultIcon, FollowsTheLargeIconSize) {
    const int size = expected_size();
    ASSERT_EQ(::GetSystemMetrics(SM_CXICON), size);
    ASSERT_EQ(::GetSystemMetrics(SM_CYICON), size);
    const auto icon = shell::executable_icon(32512);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, size);
    EXPECT_EQ(icon->height, size);
    ASSERT_EQ(icon->pixels.size(), static_cast<std::size_t>(size * size * 4));
    // Each size's entry has its own colour, so the colour tells which entry was picked.
    const Rgba colour = size == 48 ? Rgba{0, 0, 200, 255} : Rgba{0, 200, 0, 255};
    EXPECT_EQ(pixel(*icon, 1, 1), colour);
    EXPECT_EQ(pixel(*icon, size - 1, size - 1), colour) << "rows run top to bottom, channels R G B A";
    EXPECT_EQ(pixel(*icon, 0, 0).a, 0) << "its alpha channel is kept";
}

TEST(DefaultIcon, WithoutAlphaTheMaskDecides) {
    const int size = expected_size();
    const auto icon = shell::executable_icon(2);
    ASSERT_TRUE(icon);
    ASSERT_EQ(icon->width, size);
    for (int y : {0, size / 2, size - 1}) {
        EXPECT_EQ(pixel(*icon, 0, y), (Rgba{10, 20, 30, 0})) << "left half masked out";
        EXPECT_EQ(pixel(*icon, size - 1, y), (Rgba{10, 20, 30, 255})) << "right half shown";
    }
}

TEST(DefaultIcon, NoneForAMonochromeOrMissingIcon) {
    EXPECT_FALSE(shell::executable_icon(3)) << "monochrome";
    EXPECT_FALSE(shell::executable_icon(999)) << "no such group";
}

}  // namespace

int main(int argc, char** argv) {
    // The large-icon size follows the DPI only for a process that is DPI-aware.
    if (std::getenv("ROVAROV_DPI_AWARE")) ::SetProcessDPIAware();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
