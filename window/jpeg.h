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

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // rows top to bottom, 3 bytes a pixel
};

inline constexpr long max_pixels = 4096L * 4096L;
// Real pictures have a dozen scans; thousands make a small file decode for seconds.
inline constexpr int max_scans = 100;

// Reads the header only.
JpegSize read_jpeg_size(std::span<const std::uint8_t> data);
RgbImage decode_jpeg(std::span<const std::uint8_t> data);

} // namespace window
