// JPEG through libjpeg. Its errors longjmp back to the setjmp in this file; everything the jump
// crosses lives in a heap state set up before setjmp, so no destructor is skipped.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>

// libjpeg's headers expect size_t and FILE to be declared before them.
#include <jpeglib.h>
#include <jerror.h>

#include "host/detail/ImageCodecs.h"

namespace host::detail {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void onError(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// Warnings stay quiet, except a file that ends early: libjpeg would pad it with grey and call it whole.
void onMessage(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) onError(info);
}

struct DecodeState {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> row;
    bool created = false;
    ~DecodeState() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

struct EncodeState {
    jpeg_compress_struct info{};
    ErrorManager errors{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool created = false;
    ~EncodeState() {
        if (created) jpeg_destroy_compress(&info);
        std::free(buffer);
    }
};

}  // namespace

base::Ref<Image> decodeJPEG(const uint8_t* bytes, size_t size, std::string* error) {
    const auto state = std::make_unique<DecodeState>();
    jpeg_decompress_struct* info = &state->info;
    info->err = jpeg_std_error(&state->errors.base);
    state->errors.base.error_exit = onError;
    state->errors.base.emit_message = onMessage;
    if (setjmp(state->errors.jump)) {
        if (error) *error = std::string("corrupt JPEG: ") + state->errors.message;
        return nullptr;
    }
    jpeg_create_decompress(info);
    state->created = true;
    jpeg_mem_src(info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(info, TRUE);
    // Checked on the header: a progressive file is gathered whole, in buffers of its declared size,
    // before the decoder gives its size back, so a few bytes declaring a huge picture would take gigabytes.
    const size_t count = rgbaByteCount(info->image_width, info->image_height);
    if (count == 0) {
        if (error) *error = sizeError("JPEG", info->image_width, info->image_height);
        return nullptr;
    }

    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    const bool gray = info->jpeg_color_space == JCS_GRAYSCALE;
    info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(info);
    state->pixels.resize(count);
    state->row.resize(static_cast<size_t>(info->output_width) * 4);
    const size_t stride = static_cast<size_t>(info->output_width) * 4;
    while (info->output_scanline < info->output_height) {
        uint8_t* out = &state->pixels[info->output_scanline * stride];
        JSAMPROW rows[1] = {cmyk ? state->row.data() : out};
        jpeg_read_scanlines(info, rows, 1);
        if (cmyk) {
            // Adobe writes CMYK inverted: each byte is already 255 - ink.
            for (size_t x = 0; x < info->output_width; ++x) {
                const unsigned k = state->row[x * 4 + 3];
                for (size_t c = 0; c < 3; ++c) out[x * 4 + c] = static_cast<uint8_t>(state->row[x * 4 + c] * k / 255);
                out[x * 4 + 3] = 255;
            }
        }
    }
    jpeg_finish_decompress(info);
    return base::make<Image>(static_cast<int>(info->output_width), static_cast<int>(info->output_height),
                             std::move(state->pixels), ImageAlphaInfo::None,
                             gray ? ImageColorSpace::Gray : ImageColorSpace::RGB, gray ? 8 : 24, ImageFormat::JPEG);
}

std::vector<uint8_t> encodeJPEG(const uint8_t* rgb, int width, int height, int quality, std::string* error) {
    const auto state = std::make_unique<EncodeState>();
    jpeg_compress_struct* info = &state->info;
    info->err = jpeg_std_error(&state->errors.base);
    state->errors.base.error_exit = onError;
    state->errors.base.emit_message = onMessage;
    if (setjmp(state->errors.jump)) {
        if (error) *error = std::string("cannot encode JPEG: ") + state->errors.message;
        return {};
    }
    jpeg_create_compress(info);
    state->created = true;
    jpeg_mem_dest(info, &state->buffer, &state->size);
    info->image_width = static_cast<JDIMENSION>(width);
    info->image_height = static_cast<JDIMENSION>(height);
    info->input_components = 3;
    info->in_color_space = JCS_RGB;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, quality, TRUE);
    jpeg_start_compress(info, TRUE);
    const size_t stride = static_cast<size_t>(width) * 3;
    while (info->next_scanline < info->image_height) {
        JSAMPROW rows[1] = {const_cast<uint8_t*>(rgb + info->next_scanline * stride)};
        jpeg_write_scanlines(info, rows, 1);
    }
    jpeg_finish_compress(info);
    return std::vector<uint8_t>(state->buffer, state->buffer + state->size);
}

}  // namespace host::detail
