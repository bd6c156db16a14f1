// Decoding the dashboard picture, and what damaged pictures give instead.

#include "window/jpeg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <jpeglib.h>
#include <string>
#include <tuple>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes dashboard() {
    // Binary mode together with istreambuf_iterator gives the raw bytes; a formatted
    // istream_iterator would skip those that look like white space.
    std::ifstream in(DASHBOARD_JPEG, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Gives the index of the 0xFF before the first such marker, or the size when there is none. The
// damages below add offsets to the result, so they rely on the picture having the marker.
std::size_t find_marker(const Bytes& jpeg, std::uint8_t marker) {
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return i;
    return jpeg.size();
}

// A grey 8 x 8 progressive picture: a DC scan, then for each of the 63 AC
// coefficients a first scan and `refinements` refinement scans.
Bytes progressive_grey(int refinements) {
    Bytes out{0xFF, 0xD8};
    const auto segment = [&](std::uint8_t marker, Bytes body) {
        // A segment's length counts its own two bytes but not the marker: the 65 bytes of the
        // quantization table give 67, written as 0x00 0x43.
        const std::size_t length = body.size() + 2;
        out.insert(out.end(), {0xFF, marker, std::uint8_t(length >> 8), std::uint8_t(length)});
        out.insert(out.end(), body.begin(), body.end());
    };
    Bytes quantization(65, 1);
    quantization[0] = 0;
    segment(0xDB, quantization);
    segment(0xC2, {8, 0, 8, 0, 8, 1, 1, 0x11, 0});
    // Both tables hold one symbol coded "0": DC difference 0, and end of band.
    Bytes table(18, 0);
    // The first byte is the table's class and number, the next 16 count the codes of each length,
    // and the symbols follow. One code of length 1 and the symbol 0 make 18 bytes.
    table[1] = 1;
    segment(0xC4, table);
    table[0] = 0x10;
    segment(0xC4, table);
    const auto scan = [&](int first, int last, int high, int low) {
        // The last byte packs the previous and the new bit position: high 1 and low 0 give 0x10.
        segment(0xDA,
                {1, 1, 0, std::uint8_t(first), std::uint8_t(last), std::uint8_t(high << 4 | low)});
        out.push_back(0x7F); // the one code "0", padded with ones
    };
    // The DC scan has to come first: libjpeg warns about an AC scan without one before it, and the
    // decoder turns warnings into errors.
    scan(0, 0, 0, 0);
    // With 2 refinements, each coefficient gets the bit positions (0, 2), (2, 1) and (1, 0). The
    // total is 1 + 63 * (1 + refinements) scans: 64 for none, 883 for 13.
    for (int k = 1; k < 64; ++k) {
        scan(k, k, 0, refinements);
        for (int low = refinements - 1; low >= 0; --low)
            scan(k, k, low + 1, low);
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

TEST(Jpeg, DecodesAProgressivePictureOfFewScans) {
    const auto image = window::decode_jpeg(progressive_grey(0)); // 64 scans
    ASSERT_EQ(image.width, 8);
    ASSERT_EQ(image.height, 8);
    // All coefficients are zero, so every sample stays at the middle level, 128.
    EXPECT_EQ(image.pixels, std::vector<std::uint32_t>(8 * 8, window::rgb_pixel(128, 128, 128)));
}

TEST(Jpeg, DecodesTheDashboardPicture) {
    const Bytes jpeg = dashboard();
    const auto size = window::read_jpeg_size(jpeg);
    EXPECT_EQ(size.width, 312);
    EXPECT_EQ(size.height, 249);
    const auto image = window::decode_jpeg(jpeg);
    ASSERT_EQ(image.width, 312);
    ASSERT_EQ(image.height, 249);
    ASSERT_EQ(image.pixels.size(), 312u * 249u);
    // A photograph, not a flat grey fill; every pixel opaque.
    int distinct_rows = 0;
    // Counts the rows that differ from the one above, at most 248 for 249 rows, so the bound of
    // 200 tolerates some equal neighbours.
    for (int y = 1; y < image.height; ++y)
        distinct_rows +=
            !std::equal(image.pixels.begin() + (y - 1) * 312, image.pixels.begin() + y * 312,
                        image.pixels.begin() + y * 312);
    EXPECT_GT(distinct_rows, 200);
    EXPECT_TRUE(std::all_of(image.pixels.begin(), image.pixels.end(),
                            [](std::uint32_t p) { return p >> 24 == 0xFF; }));
}

// An 8 x 8 picture of one colour, encoded with libjpeg.
Bytes solid_jpeg(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // Starting from null and 0, libjpeg allocates the buffer itself. Both values are final only
    // after jpeg_finish_compress, and the caller has to free the buffer, which
    // jpeg_destroy_compress leaves alone.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = cinfo.image_height = 8;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::uint8_t row[8 * 3];
    for (int x = 0; x < 8; ++x)
        row[3 * x] = r, row[3 * x + 1] = g, row[3 * x + 2] = b;
    while (cinfo.next_scanline < 8) {
        JSAMPROW rows[] = {row};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

// Red stays red: the channels land where a 0xFFRRGGBB word wants them.
TEST(Jpeg, KeepsEachColourInItsChannel) {
    for (auto [r, g, b] : {std::tuple{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {40, 120, 200}}) {
        const auto image = window::decode_jpeg(solid_jpeg(r, g, b));
        // Index 27 is row 3, column 3, inside the picture; at() would throw if the image were
        // smaller. JPEG is lossy even at quality 100, hence the margin of 4 on each channel.
        const std::uint32_t p = image.pixels.at(27);
        EXPECT_NEAR(int(p >> 16 & 0xFF), r, 4);
        EXPECT_NEAR(int(p >> 8 & 0xFF), g, 4);
        EXPECT_NEAR(int(p & 0xFF), b, 4);
        EXPECT_EQ(p >> 24, 0xFFu);
    }
}

struct Damage {
    const char* name;
    std::function<Bytes(Bytes)> apply;
    std::string message; // part of the error's text
};

// GoogleTest finds this by the type's namespace and prints the name in its messages; otherwise it
// would dump the bytes of the struct.
void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

class DamagedPicture : public testing::TestWithParam<Damage> {};

// A picture that decodes reaches FAIL(). Only JpegError is caught, so any other exception also
// fails the test.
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
                               // Keeps the marker, the two length bytes and two bytes more, so the
                               // data ends inside the frame header.
                               b.resize(find_marker(b, 0xC0) + 6);
                               return b;
                           },
                           "Premature end of JPEG file"},
                    Damage{"cut_in_the_picture_data",
                           [](Bytes b) {
                               // libjpeg only warns when picture data runs out; on_message() makes
                               // that an error, which is what this case relies on.
                               b.resize(b.size() / 2);
                               return b;
                           },
                           "Premature end of JPEG file"},
                    Damage{"picture_data_overwritten",
                           [](Bytes b) {
                               // A scan header takes 14 bytes for three components, so 40 bytes
                               // past the marker lies in the coded data and the headers stay
                               // intact.
                               const std::size_t scan = find_marker(b, 0xDA) + 40;
                               std::fill(b.begin() + scan, b.begin() + scan + 400, 0xFF);
                               return b;
                           },
                           "Corrupt JPEG data"},
                    Damage{"huge_size_in_the_header",
                           [](Bytes b) {
                               // Height and width start 5 bytes in, after the marker, the length
                               // and the precision. 61680 a side is below libjpeg's own limit of
                               // 65500, so the header is read and the max_pixels check is what
                               // refuses the picture.
                               const std::size_t sof = find_marker(b, 0xC0);
                               b[sof + 5] = b[sof + 6] = b[sof + 7] = b[sof + 8] =
                                   0xF0; // 61680 x 61680
                               return b;
                           },
                           "too large"},
                    // Thousands of scans of a 4096 x 4096 picture take seconds to decode.
                    Damage{"more_scans_than_any_real_picture",
                           [](Bytes) { return progressive_grey(13); }, // 883 scans
                           "more than 100 scans"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
