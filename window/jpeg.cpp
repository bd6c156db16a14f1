#include "window/jpeg.h"

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <string>

namespace window {

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    jpeg_progress_mgr progress;
};

// libjpeg's default handler ends the process; this one unwinds to the caller.
extern "C" void on_error(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// A warning means damaged data (libjpeg would fill the rest with grey).
extern "C" void on_message(j_common_ptr cinfo, int level) {
    if (level < 0) on_error(cinfo);
}

// Called for every row of blocks read: stops a picture with too many scans.
extern "C" void on_progress(j_common_ptr cinfo) {
    const int scans = reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number;
    if (scans <= max_scans) return;
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "picture of more than %d scans", max_scans);
    std::longjmp(err->jump, 1);
}

// Everything between setjmp and a longjmp lives in C structures or behind
// pointers, so that unwinding skips no destructor. Returns false with the
// message in err when libjpeg failed.
bool run_decoder(std::span<const std::uint8_t> data, ErrorManager* err, jpeg_decompress_struct* c,
                 JpegSize* size, RgbImage* out) {
    jpeg_decompress_struct& cinfo = *c;
    cinfo.err = jpeg_std_error(&err->pub);
    err->pub.error_exit = on_error;
    err->pub.emit_message = on_message;
    if (setjmp(err->jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    err->progress.progress_monitor = on_progress;
    cinfo.progress = &err->progress;
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    size->width = static_cast<int>(cinfo.image_width);
    size->height = static_cast<int>(cinfo.image_height);
    if (out && long{size->width} * size->height > max_pixels) {
        std::snprintf(err->message, sizeof err->message, "picture of %d x %d pixels is too large",
                      size->width, size->height);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (out) {
        // Bytes in memory as a native 0xFFRRGGBB word lays them out.
        cinfo.out_color_space =
            std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
        jpeg_start_decompress(&cinfo);
        out->width = static_cast<int>(cinfo.output_width);
        out->height = static_cast<int>(cinfo.output_height);
        const std::size_t stride = cinfo.output_width;
        out->pixels.resize(stride * cinfo.output_height);
        while (cinfo.output_scanline < cinfo.output_height) {
            auto row =
                reinterpret_cast<JSAMPROW>(out->pixels.data() + stride * cinfo.output_scanline);
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return true;
}

void decode(std::span<const std::uint8_t> data, JpegSize* size, RgbImage* out) {
    if (data.empty()) throw JpegError("empty JPEG data");
    ErrorManager err{};
    jpeg_decompress_struct cinfo{};
    if (!run_decoder(data, &err, &cinfo, size, out)) throw JpegError(err.message);
}

} // namespace

JpegSize read_jpeg_size(std::span<const std::uint8_t> data) {
    JpegSize size;
    decode(data, &size, nullptr);
    return size;
}

RgbImage decode_jpeg(std::span<const std::uint8_t> data) {
    JpegSize size;
    RgbImage image;
    decode(data, &size, &image);
    return image;
}

} // namespace window
