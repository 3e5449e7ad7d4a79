// Decoding the rows of a PNG or JPEG that have arrived so far, for images shown while they download.
// libpng's progressive reader and libjpeg with a suspending source; both longjmp on errors, so
// everything the jump crosses lives in heap state made before setjmp.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

#include <png.h>
// libjpeg's headers expect size_t and FILE to be declared before them.
#include <jpeglib.h>

#include "host/detail/ImageCodecs.h"

namespace host::detail {

namespace {

struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PNGRows rows;
    ~PngState() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

void pngWarning(png_structp, png_const_charp) {}
[[noreturn]] void pngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    if (state->rows.error.empty()) state->rows.error = message;
    png_longjmp(png, 1);
}

void pngInfo(png_structp png, png_infop info) {
    auto* state = static_cast<PngState*>(png_get_progressive_ptr(png));
    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &type, nullptr, nullptr, nullptr);
    const size_t count = rgbaByteCount(width, height);
    if (count == 0) {
        state->rows.error = sizeError("PNG", static_cast<long>(width), static_cast<long>(height));
        png_longjmp(png, 1);
    }
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // As the simplified reader does: colours in sRGB, from the file's gamma when it gives one.
    double fileGamma = 0;
    if (png_get_gAMA(png, info, &fileGamma) && fileGamma > 0) png_set_gamma(png, PNG_DEFAULT_sRGB, fileGamma);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    state->rows.width = static_cast<int>(width);
    state->rows.height = static_cast<int>(height);
    state->rows.pixels.assign(count, 0);
}

void pngRow(png_structp png, png_bytep row, png_uint_32 rowNumber, int) {
    auto* state = static_cast<PngState*>(png_get_progressive_ptr(png));
    if (!row || rowNumber >= static_cast<png_uint_32>(state->rows.height)) return;
    png_progressive_combine_row(png, &state->rows.pixels[static_cast<size_t>(rowNumber) * state->rows.width * 4], row);
    state->rows.anyRow = true;
}

void pngEnd(png_structp png, png_infop) { static_cast<PngState*>(png_get_progressive_ptr(png))->rows.complete = true; }

struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void jpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }
void jpegQuiet(j_common_ptr, int) {}

// The source has everything that arrived; asking for more suspends the decoder.
void sourceNoop(j_decompress_ptr) {}
boolean sourceSuspend(j_decompress_ptr) { return FALSE; }
void sourceSkip(j_decompress_ptr info, long count) {
    jpeg_source_mgr* src = info->src;
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    const size_t skip = n < src->bytes_in_buffer ? n : src->bytes_in_buffer;
    src->next_input_byte += skip;
    src->bytes_in_buffer -= skip;
}

struct JpegState {
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    jpeg_source_mgr source{};
    std::vector<uint8_t> pixels;
    bool created = false;
    ~JpegState() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

}  // namespace

PNGRows readPNGProgressively(const uint8_t* bytes, size_t size) {
    auto state = std::make_unique<PngState>();
    state->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state.get(), pngError, pngWarning);
    if (!state->png) return {};
    state->info = png_create_info_struct(state->png);
    if (!state->info) return {};
    if (setjmp(png_jmpbuf(state->png))) {
        state->rows.complete = false;
        return std::move(state->rows);
    }
    png_set_progressive_read_fn(state->png, state.get(), pngInfo, pngRow, pngEnd);
    png_process_data(state->png, state->info, const_cast<png_bytep>(bytes), size);
    return std::move(state->rows);
}

base::Ref<Image> decodePartialPNG(const uint8_t* bytes, size_t size) {
    PNGRows rows = readPNGProgressively(bytes, size);
    if (!rows.anyRow) return nullptr;
    return base::make<Image>(rows.width, rows.height, std::move(rows.pixels), ImageAlphaInfo::Last,
                             ImageColorSpace::RGB, 32, ImageFormat::PNG);
}

base::Ref<Image> decodePartialJPEG(const uint8_t* bytes, size_t size) {
    auto state = std::make_unique<JpegState>();
    jpeg_decompress_struct* info = &state->info;
    info->err = jpeg_std_error(&state->errors.base);
    state->errors.base.error_exit = jpegError;
    state->errors.base.emit_message = jpegQuiet;
    if (setjmp(state->errors.jump)) return nullptr;
    jpeg_create_decompress(info);
    state->created = true;
    state->source.next_input_byte = bytes;
    state->source.bytes_in_buffer = size;
    state->source.init_source = sourceNoop;
    state->source.fill_input_buffer = sourceSuspend;
    state->source.skip_input_data = sourceSkip;
    state->source.resync_to_restart = jpeg_resync_to_restart;
    state->source.term_source = sourceNoop;
    info->src = &state->source;
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) return nullptr;
    if (info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK) return nullptr;
    // Before any scan is gathered into buffers of the declared size.
    const size_t count = rgbaByteCount(info->image_width, info->image_height);
    if (count == 0) return nullptr;
    info->out_color_space = JCS_EXT_RGBA;
    // A progressive file needs all its scans before the first row: it suspends here.
    if (!jpeg_start_decompress(info)) return nullptr;
    state->pixels.assign(count, 0);
    const size_t stride = static_cast<size_t>(info->output_width) * 4;
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = &state->pixels[info->output_scanline * stride];
        if (jpeg_read_scanlines(info, &row, 1) == 0) break;
    }
    const JDIMENSION rows = info->output_scanline;
    if (rows == 0) return nullptr;
    // The rows that did not arrive stay transparent.
    for (size_t i = 3; i < static_cast<size_t>(rows) * stride; i += 4) state->pixels[i] = 255;
    return base::make<Image>(static_cast<int>(info->output_width), static_cast<int>(info->output_height),
                             std::move(state->pixels), ImageAlphaInfo::Last, ImageColorSpace::RGB, 32,
                             ImageFormat::JPEG);
}

}  // namespace host::detail
