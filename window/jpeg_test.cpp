// Decoding the dashboard picture, and what damaged pictures give instead.

#include "window/jpeg.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes dashboard() {
    std::ifstream in(DASHBOARD_JPEG, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::size_t find_marker(const Bytes& jpeg, std::uint8_t marker) {
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return i;
    return jpeg.size();
}

TEST(Jpeg, DecodesTheDashboardPicture) {
    const Bytes jpeg = dashboard();
    const auto size = window::read_jpeg_size(jpeg);
    EXPECT_EQ(size.width, 312);
    EXPECT_EQ(size.height, 249);
    const auto image = window::decode_jpeg(jpeg);
    ASSERT_EQ(image.width, 312);
    ASSERT_EQ(image.height, 249);
    ASSERT_EQ(image.rgb.size(), 312u * 249u * 3u);
    // A photograph, not a flat grey fill.
    long sum = 0, distinct_rows = 0;
    for (int y = 1; y < image.height; ++y)
        distinct_rows += !std::equal(image.rgb.begin() + (y - 1) * 936, image.rgb.begin() + y * 936,
                                     image.rgb.begin() + y * 936);
    for (auto v : image.rgb)
        sum += v;
    EXPECT_GT(distinct_rows, 200);
    EXPECT_GT(sum, 0);
}

struct Damage {
    const char* name;
    std::function<Bytes(Bytes)> apply;
    std::string message; // part of the error's text
};

void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

class DamagedPicture : public testing::TestWithParam<Damage> {};

TEST_P(DamagedPicture, GivesAClearErrorAndNoImage) {
    const Bytes bytes = GetParam().apply(dashboard());
    try {
        window::decode_jpeg(bytes);
        FAIL() << "decoded";
    } catch (const window::JpegError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Jpeg, DamagedPicture,
    testing::Values(Damage{"empty", [](Bytes) { return Bytes{}; }, "empty JPEG data"},
                    Damage{"not_a_jpeg",
                           [](Bytes) { return Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}; },
                           "Not a JPEG file"},
                    Damage{"only_the_start_marker",
                           [](Bytes) {
                               return Bytes{0xFF, 0xD8};
                           },
                           "Premature end of JPEG file"},
                    Damage{"cut_in_the_header",
                           [](Bytes b) {
                               b.resize(find_marker(b, 0xC0) + 6);
                               return b;
                           },
                           "Premature end of JPEG file"},
                    Damage{"cut_in_the_picture_data",
                           [](Bytes b) {
                               b.resize(b.size() / 2);
                               return b;
                           },
                           "Premature end of JPEG file"},
                    Damage{"picture_data_overwritten",
                           [](Bytes b) {
                               const std::size_t scan = find_marker(b, 0xDA) + 40;
                               std::fill(b.begin() + scan, b.begin() + scan + 400, 0xFF);
                               return b;
                           },
                           "Corrupt JPEG data"},
                    Damage{"huge_size_in_the_header",
                           [](Bytes b) {
                               const std::size_t sof = find_marker(b, 0xC0);
                               b[sof + 5] = b[sof + 6] = b[sof + 7] = b[sof + 8] =
                                   0xF0; // 61680 x 61680
                               return b;
                           },
                           "too large"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
