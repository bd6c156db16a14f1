// libFuzzer target: any bytes as the dashboard picture, through our libjpeg
// wrapper. A bad picture must give a JpegError, nothing worse.

#include "window/jpeg.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        const window::JpegSize size_only = window::read_jpeg_size(bytes);
        const window::RgbImage image = window::decode_jpeg(bytes);
        // A decoded picture is whole and has the size its header gives.
        if (image.width != size_only.width || image.height != size_only.height ||
            image.pixels.size() != std::size_t(image.width) * std::size_t(image.height))
            std::abort();
    } catch (const window::JpegError& e) {
        if (e.what()[0] == '\0') std::abort(); // a refusal must say why
    }
    return 0;
}
