// Decoding a baseline colour JPEG held in memory, with libjpeg.
//
// Every libjpeg error and warning becomes a JpegError with libjpeg's own text:
// a corrupt or truncated picture never ends the process and never decodes to
// a half-grey image. Pictures larger than max_pixels are refused before any
// pixel memory is allocated; those of more than max_scans scans are refused
// too. No toolkit here.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace window {

class JpegError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct JpegSize {
    int width = 0;
    int height = 0;
};

// Rows top to bottom; each pixel a 32-bit word 0xFFRRGGBB in the machine's
// byte order, the layout toolkits draw from without converting.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

inline constexpr std::uint32_t rgb_pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return 0xFF000000u | std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
}

inline constexpr long max_pixels = 4096L * 4096L;
// Real pictures have a dozen scans; thousands make a small file decode for seconds.
inline constexpr int max_scans = 100;

// Reads the header only.
JpegSize read_jpeg_size(std::span<const std::uint8_t> data);
RgbImage decode_jpeg(std::span<const std::uint8_t> data);

} // namespace window
