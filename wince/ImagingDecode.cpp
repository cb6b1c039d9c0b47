// The imaging service's decoders: PNG over libpng, JPEG over libjpeg, and BMP
// by our own reader. Every size and offset read from a file is checked
// against the file before use; a truncated file fails rather than showing a
// half-grey picture, and pictures past our size limits are refused.
#include "wince/ImagingDecode.h"

#include "wince/LazyLibrary.h"

#include <cstdio> // jpeglib.h needs FILE
#include <cstring>
#include <csetjmp>

#include <jpeglib.h>
#include <png.h>

namespace imaging {

namespace {

// The side limits are tested before the product, so huge inputs never reach the multiplication and
// w * h cannot wrap. With both sides at the limit of 16384 the area test still decides: 16384 x
// 4096 is exactly 64 << 20 and passes, 16384 x 4097 is refused.
bool SizeOk(uint64_t w, uint64_t h) { return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels; }

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// ---- PNG ----------------------------------------------------------------------------------

struct PngSource {
    const uint8_t* data;
    size_t size;
    // Never exceeds size, because PngRead is the only place that advances it and checks first.
    size_t pos;
};

// libpng expects exactly n bytes or an error, so a short read is not an option. The test subtracts
// rather than adds, so a large n cannot wrap past it. png_error does not return, because PngError
// jumps back to DecodePng.
void PngRead(png_structp png, png_bytep out, png_size_t n) {
    PngSource* s = static_cast<PngSource*>(png_get_io_ptr(png));
    if (n > s->size - s->pos) png_error(png, "truncated");
    std::memcpy(out, s->data + s->pos, n);
    s->pos += n;
}

// libpng forbids an error handler to return. The jump lands at the setjmp in DecodePng, which then
// falls through to its cleanup.
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// ---- JPEG ---------------------------------------------------------------------------------

// libjpeg is loaded when a JPEG picture is first decoded.
#define WINCE_JPEG_CALLS(X)                                                                                         \
    X(jpeg_std_error) X(jpeg_CreateDecompress) X(jpeg_resync_to_restart) X(jpeg_read_header)                      \
    X(jpeg_start_decompress) X(jpeg_read_scanlines) X(jpeg_finish_decompress) X(jpeg_destroy_decompress)
// Jpeg() can answer null, so DecodeJpeg tests it before making a call. A further libjpeg function
// has to be added to the list above before it can be reached through JpegCalls.
WINCE_LAZY_CALLS(JpegCalls, Jpeg, "libjpeg.so.62", WINCE_JPEG_CALLS)

struct JpegError {
    // Must stay the first member: libjpeg only knows the address of mgr, and JpegErrorExit casts
    // that address back to the whole JpegError.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// libjpeg requires error_exit not to return, so control goes back to the setjmp in DecodeJpeg,
// where the decoder is destroyed.
void JpegErrorExit(j_common_ptr cinfo) {
    JpegError* e = reinterpret_cast<JpegError*>(cinfo->err);
    longjmp(e->jump, 1);
}
void JpegMessage(j_common_ptr, int) {}

struct JpegSource {
    // First member for the same reason as in JpegError: the callbacks cast cinfo->src back to
    // JpegSource.
    jpeg_source_mgr mgr;
    // Once set it stays set for the rest of the decode. libjpeg itself sees a normal end of
    // stream, so this flag is the only sign that the file was short.
    bool truncated;
};
// Static storage, because libjpeg keeps reading through next_input_byte after JpegFill has
// returned.
const JOCTET kEoi[2] = {0xFF, JPEG_EOI};
// Nothing to prepare: DecodeJpeg sets the input pointer and the byte count itself.
void JpegInit(j_decompress_ptr) {}
boolean JpegFill(j_decompress_ptr cinfo) {
    // The data ran out: remember it and end the stream, so the decoder stops.
    JpegSource* s = reinterpret_cast<JpegSource*>(cinfo->src);
    s->truncated = true;
    s->mgr.next_input_byte = kEoi;
    s->mgr.bytes_in_buffer = 2;
    // TRUE says that bytes are available. FALSE would mean suspension, a wait for more input that
    // can never come here.
    return TRUE;
}
void JpegSkip(j_decompress_ptr cinfo, long n) {
    JpegSource* s = reinterpret_cast<JpegSource*>(cinfo->src);
    if (n <= 0) return;
    // A skip past the end counts as truncation. With 4 bytes left and a skip of 10, the source
    // moves to the end marker instead of running beyond the buffer.
    if ((size_t)n > s->mgr.bytes_in_buffer) {
        JpegFill(cinfo);
        return;
    }
    s->mgr.next_input_byte += n;
    s->mgr.bytes_in_buffer -= (size_t)n;
}
void JpegTerm(j_decompress_ptr) {}

// ---- BMP ----------------------------------------------------------------------------------

uint32_t U32(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24); }
// Like U32, puts the number together byte by byte in little-endian order, so the address needs no
// alignment. BMP fields need this: the 32-bit header size, for one, sits at offset 14.
uint16_t U16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// Counts the zero bits below the lowest set bit: 0x07E0 gives 5. A zero mask gives 0 instead of
// looping forever.
int Shift(uint32_t m) {
    int s = 0;
    while (m && !(m & 1)) {
        m >>= 1;
        ++s;
    }
    return s;
}

// A channel of a bit-field pixel scaled to 0..255 (truncating, as common decoders do).
uint32_t Channel(uint32_t p, uint32_t mask) {
    // Without this a missing channel would divide by zero below.
    if (!mask) return 0;
    int s = Shift(mask);
    uint32_t max = mask >> s;
    // The product is taken in 64 bits because a mask may cover up to 32 bits. With mask 0x07E0,
    // max is 63, and a stored 32 becomes 32 * 255 / 63 = 129.
    return (uint32_t)(((uint64_t)((p & mask) >> s) * 255) / max);
}

// Expands RLE8 or RLE4 data into one index per pixel (rows bottom first, as stored).
bool DecodeRle(const uint8_t* p, size_t n, bool rle4, uint32_t w, uint32_t h, std::vector<uint8_t>& idx) {
    // Pixels that a delta or an early end of line skips keep index 0.
    idx.assign((size_t)w * h, 0);
    uint32_t x = 0, y = 0;
    size_t i = 0;
    while (i + 1 < n) {
        uint8_t a = p[i], b = p[i + 1];
        i += 2;
        // In RLE4 the two nibbles of b alternate, high one first: the bytes 05 12 give 1, 2, 1, 2,
        // 1. Pixels past the right edge are dropped, but x still advances and the run does not
        // wrap to the next row.
        if (a > 0) { // a run
            for (uint32_t k = 0; k < a; ++k, ++x) {
                uint8_t v = rle4 ? ((k & 1) ? (b & 0xF) : (b >> 4)) : b;
                if (x < w && y < h) idx[(size_t)y * w + x] = v;
            }
        } else if (b == 0) { // end of line
            x = 0;
            ++y;
        } else if (b == 1) { // end of picture
            return true;
        } else if (b == 2) { // delta
            // The offsets are a second pair of bytes, so they need a bounds check of their own.
            // They move right and on to later rows, never back.
            if (i + 1 >= n) return false;
            x += p[i];
            y += p[i + 1];
            i += 2;
        } else { // b literal pixels
            // RLE4 packs two pixels into a byte, rounded up: 5 pixels take 3 bytes, and the step
            // below then moves on by 4 to stay aligned.
            size_t bytes = rle4 ? (b + 1u) / 2 : b;
            if (i + bytes > n) return false;
            for (uint32_t k = 0; k < b; ++k, ++x) {
                uint8_t v = rle4 ? ((k & 1) ? (p[i + k / 2] & 0xF) : (p[i + k / 2] >> 4)) : p[i + k];
                if (x < w && y < h) idx[(size_t)y * w + x] = v;
            }
            i += (bytes + 1) & ~(size_t)1; // literal runs are word aligned
        }
        // Once every row has been passed the picture is complete, even if no end-of-picture mark
        // follows.
        if (y >= h) return true;
    }
    return false; // ran out before the end-of-picture mark
}

} // namespace

HRESULT DecodePng(const uint8_t* data, size_t size, Decoded& out) {
    // The signature is only looked at, not consumed: src starts at position 0 and libpng reads
    // these 8 bytes again itself.
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return E_FAIL;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return E_OUTOFMEMORY;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return E_OUTOFMEMORY;
    }
    PngSource src{data, size, 0};
    // Declared before setjmp, so a longjmp does not jump over its construction or destruction.
    std::vector<png_bytep> rows;
    out.argb.clear();
    volatile HRESULT hr = E_FAIL; // set between setjmp and a possible longjmp
    // Any libpng error from here on returns to this line with a nonzero value, skips the block and
    // reaches the shared cleanup with hr still E_FAIL.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &src, PngRead);
        // Limits each side while the header is being read; SizeOk below adds the limit on the
        // area.
        png_set_user_limits(png, kMaxSide, kMaxSide);
        png_read_info(png, info);
        png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        int colorType = png_get_color_type(png, info);
        bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
        if (SizeOk(w, h)) {
            // The format describes the file, so it comes from the colour type before the
            // transforms below change the layout. It may be set even when the decode later fails.
            if (alpha)
                out.format = PixelFormat32bppARGB;
            else if (colorType == PNG_COLOR_TYPE_PALETTE || colorType == PNG_COLOR_TYPE_GRAY)
                out.format = PixelFormat8bppIndexed;
            else
                out.format = PixelFormat24bppRGB;
            // These transforms bring every PNG kind to four 8-bit samples per pixel in B, G, R, A
            // order. Palettes, low-depth grey and tRNS are expanded, 16-bit samples are cut to 8,
            // and the filler supplies an opaque alpha where the picture has none.
            png_set_expand(png);
            png_set_strip_16(png);
            png_set_gray_to_rgb(png);
            if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
            png_set_bgr(png);
            png_set_interlace_handling(png);
            // Must follow all the transforms, since it makes png_get_rowbytes report the
            // transformed row size.
            png_read_update_info(png, info);
            // libpng writes straight into argb, so a row of any other size would not fit its w
            // pixels.
            if (png_get_rowbytes(png, info) == (size_t)w * 4) {
                out.argb.assign((size_t)w * h, 0);
                rows.resize(h);
                for (png_uint_32 y = 0; y < h; ++y) rows[y] = reinterpret_cast<png_bytep>(out.argb.data() + (size_t)y * w);
                png_read_image(png, rows.data());
                // Reads on to the end chunk, so a file cut off after its pixel data still fails.
                png_read_end(png, nullptr);
                out.width = w;
                out.height = h;
                out.raw = ImageFormatPNG;
                hr = S_OK;
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (FAILED(hr)) out.argb.clear();
    // Bytes in memory are B, G, R, A: on this little-endian host that is 0xAARRGGBB.
    return hr;
}

HRESULT DecodeJpeg(const uint8_t* data, size_t size, Decoded& out) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return E_FAIL;
    const JpegCalls* jpeg = Jpeg();
    if (!jpeg) return E_FAIL;
    jpeg_decompress_struct cinfo;
    JpegError err;
    JpegSource src;
    std::vector<uint8_t> row;
    out.argb.clear();
    // Fills in the whole error manager, so our two handlers have to be set after it.
    cinfo.err = jpeg->jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.emit_message = JpegMessage;
    volatile HRESULT hr = E_FAIL; // set between setjmp and a possible longjmp
    if (setjmp(err.jump) == 0) {
        // Clears cinfo apart from a few fields such as err. That is why err is set before this
        // call and src after it.
        jpeg->jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
        std::memset(&src, 0, sizeof src);
        src.mgr.init_source = JpegInit;
        src.mgr.fill_input_buffer = JpegFill;
        src.mgr.skip_input_data = JpegSkip;
        src.mgr.resync_to_restart = jpeg->jpeg_resync_to_restart;
        src.mgr.term_source = JpegTerm;
        src.mgr.next_input_byte = data;
        src.mgr.bytes_in_buffer = size;
        cinfo.src = &src.mgr;
        if (jpeg->jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK && !src.truncated &&
            SizeOk(cinfo.image_width, cinfo.image_height)) {
            bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
            bool gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
            // Has to be chosen between reading the header and starting the decoder. libjpeg turns
            // YCCK into CMYK but not into RGB, so four-ink pictures are converted by hand below.
            // Grey is requested as RGB and shares the three-component path.
            cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
            jpeg->jpeg_start_decompress(&cinfo);
            uint32_t w = cinfo.output_width, h = cinfo.output_height;
            int comps = cinfo.output_components;
            if ((comps == 3 || comps == 4) && SizeOk(w, h)) {
                out.argb.assign((size_t)w * h, 0);
                row.resize((size_t)w * comps);
                // Checking truncated on each pass stops at the first row after the data ran out,
                // instead of going through rows libjpeg makes up.
                while (cinfo.output_scanline < h && !src.truncated) {
                    JSAMPROW r = row.data();
                    uint32_t y = cinfo.output_scanline;
                    if (jpeg->jpeg_read_scanlines(&cinfo, &r, 1) != 1) break;
                    uint32_t* dst = out.argb.data() + (size_t)y * w;
                    for (uint32_t x = 0; x < w; ++x) {
                        const uint8_t* p = row.data() + (size_t)x * comps;
                        if (comps == 3) {
                            dst[x] = Argb(255, p[0], p[1], p[2]);
                        } else {
                            // Adobe writes CMYK inverted: the values are already 255 - ink.
                            uint32_t k = p[3];
                            // Ink and black multiply: a stored 200 with k = 128 gives 200 * 128 /
                            // 255 = 100.
                            dst[x] = Argb(255, p[0] * k / 255, p[1] * k / 255, p[2] * k / 255);
                        }
                    }
                }
                if (cinfo.output_scanline == h && !src.truncated) {
                    jpeg->jpeg_finish_decompress(&cinfo);
                    // Finishing reads on to the end marker and may itself run out of data, so the
                    // flag is tested once more.
                    if (!src.truncated) {
                        out.width = w;
                        out.height = h;
                        out.format = gray ? PixelFormat8bppIndexed : PixelFormat24bppRGB;
                        out.raw = ImageFormatJPEG;
                        hr = S_OK;
                    }
                }
            }
        }
    }
    jpeg->jpeg_destroy_decompress(&cinfo);
    if (FAILED(hr)) out.argb.clear();
    return hr;
}

HRESULT DecodeBmp(const uint8_t* data, size_t size, Decoded& out) {
    // 18 bytes cover the 14-byte file header and the 4-byte size of the header that follows, which
    // is all that is read before the next length check.
    if (size < 18 || data[0] != 'B' || data[1] != 'M') return E_FAIL;
    uint32_t offBits = U32(data + 10);
    uint32_t hsize = U32(data + 14);
    if (hsize != 12 && hsize != 40 && hsize != 52 && hsize != 56 && hsize != 64 && hsize != 108 && hsize != 124)
        return E_FAIL;
    if (14 + (size_t)hsize > size) return E_FAIL;
    const uint8_t* h = data + 14;
    int64_t width, height;
    uint32_t bpp, compression = 0, clrUsed = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
    // Starts right after the header and moves on if colour masks are stored in between.
    size_t paletteAt = 14 + (size_t)hsize;
    int entry = 4;
    // The 12-byte header has 16-bit sizes, no compression field and 3-byte palette entries.
    if (hsize == 12) {
        width = U16(h + 4);
        height = (int16_t)U16(h + 6);
        bpp = U16(h + 10);
        entry = 3;
    } else {
        width = (int32_t)U32(h + 4);
        height = (int32_t)U32(h + 8);
        bpp = U16(h + 14);
        compression = U32(h + 16);
        clrUsed = U32(h + 32);
        if (compression == 3 || compression == 6) { // bit fields, with alpha for 6
            size_t count = compression == 6 ? 4 : 3;
            const uint8_t* m;
            if (hsize >= 52) {
                m = h + 40; // the masks live in the header; the alpha mask from 56 bytes on
                // A 52-byte header ends after three masks. The alpha mask then stays 0, which the
                // pixel loop takes as opaque.
                count = hsize >= 56 ? 4 : 3;
            } else {
                if (paletteAt + count * 4 > size) return E_FAIL;
                m = data + paletteAt;
                paletteAt += count * 4;
            }
            for (size_t i = 0; i < count; ++i) masks[i] = U32(m + 4 * i);
        }
    }
    // A negative height means the rows are stored top first. The value is held in 64 bits, so
    // negating even -2147483648 is well defined, and SizeOk then refuses it.
    bool topDown = height < 0;
    if (topDown) height = -height;
    if (!SizeOk((uint64_t)width, (uint64_t)height) || width <= 0) return E_FAIL;
    uint32_t w = (uint32_t)width, hh = (uint32_t)height;
    bool rle = compression == 1 || compression == 2;
    if (rle && ((compression == 1 && bpp != 8) || (compression == 2 && bpp != 4) || topDown)) return E_FAIL;
    if (compression != 0 && !rle && compression != 3 && compression != 6) return E_NOTIMPL; // JPEG or PNG inside
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return E_FAIL;
    if ((compression == 3 || compression == 6) && bpp != 16 && bpp != 32) return E_FAIL;

    std::vector<uint32_t> palette;
    if (bpp <= 8) {
        // Zero colours used means a full table, 1 << bpp entries: 16 for 4 bits.
        uint32_t count = clrUsed ? clrUsed : (1u << bpp);
        if (count > 256) return E_FAIL;
        if (paletteAt + (size_t)count * entry > size) return E_FAIL;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* q = data + paletteAt + (size_t)i * entry;
            palette.push_back(Argb(255, q[2], q[1], q[0]));
        }
        // With 256 entries, any byte is a valid index in the loops below, whatever the file's own
        // table size.
        palette.resize(256, Argb(255, 0, 0, 0)); // indexes past the table read black
    }
    // Also keeps the subtraction below from wrapping.
    if (offBits >= size) return E_FAIL;
    const uint8_t* bits = data + offBits;
    size_t avail = size - offBits;
    out.argb.assign((size_t)w * hh, 0);
    if (rle) {
        std::vector<uint8_t> idx;
        if (!DecodeRle(bits, avail, compression == 2, w, hh, idx)) {
            out.argb.clear();
            return E_FAIL;
        }
        // DecodeRle stores the bottom row first, so the rows are turned over here while the
        // palette is applied.
        for (uint32_t y = 0; y < hh; ++y)
            for (uint32_t x = 0; x < w; ++x)
                out.argb[(size_t)(hh - 1 - y) * w + x] = palette[idx[(size_t)y * w + x]];
    } else {
        // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 15 bytes and take 16.
        size_t stride = (((size_t)w * bpp + 31) / 32) * 4;
        if (stride * hh > avail) {
            out.argb.clear();
            return E_FAIL; // truncated
        }
        bool fields = compression == 3 || compression == 6;
        // Defaults for files without masks: 5 bits per channel at 16 bits, 8 at 32. am = 0 means
        // no alpha channel, so the fourth byte of a plain 32-bit pixel is ignored.
        uint32_t rm = 0x7C00, gm = 0x03E0, bm = 0x001F, am = 0;
        if (bpp == 32) {
            rm = 0xFF0000;
            gm = 0xFF00;
            bm = 0xFF;
        }
        if (fields) {
            rm = masks[0];
            gm = masks[1];
            bm = masks[2];
            am = masks[3];
            if (!rm || !gm || !bm) {
                out.argb.clear();
                return E_FAIL;
            }
        }
        for (uint32_t y = 0; y < hh; ++y) {
            // Picks the stored row for output row y, so that argb is top first in both cases.
            const uint8_t* row = bits + stride * (topDown ? y : hh - 1 - y);
            uint32_t* dst = out.argb.data() + (size_t)y * w;
            for (uint32_t x = 0; x < w; ++x) {
                switch (bpp) {
                // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
                case 1: dst[x] = palette[(row[x >> 3] >> (7 - (x & 7))) & 1]; break;
                // An even x takes the high nibble, an odd x the low one.
                case 4: dst[x] = palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF]; break;
                case 8: dst[x] = palette[row[x]]; break;
                case 24: dst[x] = Argb(255, row[3 * x + 2], row[3 * x + 1], row[3 * x]); break;
                default: {
                    uint32_t p = bpp == 16 ? U16(row + 2 * x) : U32(row + 4 * x);
                    uint32_t a = am ? Channel(p, am) : 255;
                    dst[x] = Argb(a, Channel(p, rm), Channel(p, gm), Channel(p, bm));
                    break;
                }
                }
            }
        }
        // Only the exact 5-6-5 red and green masks are reported as RGB565; other 16-bit layouts
        // are reported as RGB555. The pixels are unaffected, since they were decoded with the real
        // masks.
        if (bpp == 16)
            out.format = (rm == 0xF800 && gm == 0x07E0) ? PixelFormat16bppRGB565 : PixelFormat16bppRGB555;
        else if (bpp == 32)
            out.format = am ? PixelFormat32bppARGB : PixelFormat32bppRGB;
    }
    // Indexed and 24-bit formats follow from the depth alone, for RLE pictures too. 16 and 32 bits
    // keep what was set above.
    switch (bpp) {
    case 1: out.format = PixelFormat1bppIndexed; break;
    case 4: out.format = PixelFormat4bppIndexed; break;
    case 8: out.format = PixelFormat8bppIndexed; break;
    case 24: out.format = PixelFormat24bppRGB; break;
    default: break;
    }
    out.width = w;
    out.height = hh;
    out.raw = ImageFormatBMP;
    return S_OK;
}

HRESULT DecodePicture(const uint8_t* data, size_t size, Decoded& out) {
    if (size < 2) return E_FAIL;
    // Compares the whole 8-byte signature, so the size is tested first; the other kinds need only
    // the two bytes already assured.
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) return DecodePng(data, size, out);
    if (data[0] == 0xFF && data[1] == 0xD8) return DecodeJpeg(data, size, out);
    if (data[0] == 'B' && data[1] == 'M') return DecodeBmp(data, size, out);
    return E_NOTIMPL;
}

} // namespace imaging
