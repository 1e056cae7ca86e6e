/*
 * Turns PNG, JPEG and zlib-packed PVR bytes into RGBA pixels of 8 bits a channel, and packs such
 * pixels as PNG or .pvr.ccz. Loading reads the whole file, picks a decoder by the leading bytes,
 * and ends in an image or in a log line and an empty result. libpng and libjpeg report fatal
 * errors by longjmp, so each use is split in two: an outer function owns the buffers and the
 * library object, an inner one holds the setjmp and makes the calls that may jump. The outer one
 * then destroys the library object on success and failure alike.
 */
#include "image_decode.h"

#include "engine/log.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <jpeglib.h>
#include <png.h>
#include <system_error>
#include <zlib.h>

namespace engine {

namespace {

// Ten 4-byte fields before the metadata size, the 8-byte pixel format counting as two, give 44
// bytes with the version and flags; the full field list is written out in encodePvrCcz and sums to
// 52.
constexpr std::size_t kPvrHeaderSize = 52;
constexpr std::size_t kCczHeaderSize = 16;
constexpr std::uint32_t kPvrVersion = 0x03525650;
// Channel order in the first four bytes, bits per channel in the last four; the decoder compares
// all eight at once.
constexpr std::uint8_t kPvrRgba8888[8] = {'r', 'g', 'b', 'a', 8, 8, 8, 8};

bool dimensionsOk(std::uint64_t width, std::uint64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxImageDimension && height <= kMaxImageDimension;
}

// The product is formed in 64 bits: 65536 x 65536 x 4 is 2^34, which would wrap to 0 in 32 bits
// and match an empty buffer.
bool sizesMatch(int width, int height, std::size_t bytes) {
  return width >= 1 && height >= 1 &&
         static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 == bytes;
}

// Each byte is widened before its shift, since a top byte of 0x80 or more would not fit a signed
// int. The caller guarantees four readable bytes. Example: 00 00 01 00 gives 256.
std::uint32_t readBe32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

std::uint16_t readBe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint32_t readLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

void putBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void putLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift <= 24; shift += 8)
    out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// --- PNG ---------------------------------------------------------------------------------------

struct PngIo {
  std::span<const std::uint8_t> input;
  // Never exceeds input.size(): decoding starts it at 8, after the signature has been checked, and
  // pngRead advances it only by what is left.
  std::size_t position = 0;
  // Set only for encoding; the buffer belongs to encodePng.
  std::vector<std::uint8_t>* output = nullptr;
  std::string error;
};

// libpng requires that its error handler does not return. The message is copied into PngIo first,
// because the caller logs it after the png object is destroyed; the jump then lands in readPng or
// writePngStream.
void pngError(png_structp png, png_const_charp message) {
  static_cast<PngIo*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep out, png_size_t count) {
  auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
  // Comparing with the remaining size avoids a sum that could overflow. png_error does not return,
  // so the copy below stays within the input.
  if (io->input.size() - io->position < count) png_error(png, "truncated data");
  std::memcpy(out, io->input.data() + io->position, count);
  io->position += count;
}

void pngWrite(png_structp png, png_bytep data, png_size_t count) {
  auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
  io->output->insert(io->output->end(), data, data + count);
}

void pngFlush(png_structp) {}

// Kept apart from its caller so nothing that setjmp could clobber lives in this frame: all the
// state is reached through the references.
bool readPng(png_structp png, png_infop info, Image& image, std::vector<png_bytep>& rows) {
  // Zero on the direct call, 1 when pngError jumps back, which can happen from the libpng calls
  // below.
  if (setjmp(png_jmpbuf(png))) return false;
  // Reading starts behind the 8 signature bytes, so libpng must be told not to expect them.
  png_set_sig_bytes(png, 8);
  // Makes png_read_info refuse an oversized picture before the pixel buffer below is allocated.
  png_set_user_limits(png, kMaxImageDimension, kMaxImageDimension);
#if defined(PNG_IGNORE_ADLER32)
  // Every chunk's CRC already guards the bytes; the deflate stream's own checksum on top
  // costs about a tenth of the decoding.
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int colorType = png_get_color_type(png, info);
  png_set_expand(png); // palette and low-depth grey to 8 bits, tRNS to an alpha channel
  png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  // Adds opaque alpha behind RGB where the picture has none; alpha from the file or from an
  // expanded tRNS chunk is kept.
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // Applies the conversions requested above to the info struct, so the row size read next is that
  // of the converted rows.
  png_read_update_info(png, info);
  // libpng writes rows straight into the image at a stride of width * 4, 400 bytes for a width of
  // 100. A longer row would run past the buffer.
  if (png_get_rowbytes(png, info) != std::size_t{width} * 4)
    png_error(png, "unexpected row layout");
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.rgba.assign(std::size_t{width} * height * 4, 0);
  rows.resize(height);
  // The row pointers lead into image.rgba, which must not be resized until reading is done.
  for (png_uint_32 y = 0; y < height; ++y)
    rows[y] = image.rgba.data() + std::size_t{y} * width * 4;
  png_read_image(png, rows.data());
  // Reads on to the end chunk, so a file cut off behind its pixels is refused as well.
  png_read_end(png, nullptr);
  return true;
}

bool writePngStream(png_structp png, png_infop info, int width, int height,
                    std::span<const std::uint8_t> rgba) {
  // Errors raised while writing return here through pngError; the partial output is left for
  // encodePng to discard.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    // libpng's row type is not const, but writing never modifies the row.
    png_write_row(png,
                  const_cast<png_bytep>(rgba.data() + std::size_t(y) * std::size_t(width) * 4));
  }
  png_write_end(png, nullptr);
  return true;
}

// --- JPEG --------------------------------------------------------------------------------------

struct JpegError {
  // Must stay the first member: the callbacks get a pointer to the manager and cast it back to
  // JpegError.
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
  // Empty means that nothing has been reported yet, which jpegOutputMessage relies on to keep the
  // first warning.
  char message[JMSG_LENGTH_MAX] = {};
};

// Replaces libjpeg's default handler, which ends the process. The text is formatted before the
// jump, while the error details are at hand.
[[noreturn]] void jpegErrorExit(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

// libjpeg reports damaged or truncated data as warnings and fills in grey; keep the first one so
// such a picture is refused instead of shown half grey.
void jpegOutputMessage(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  if (error->message[0] == '\0') (*info->err->format_message)(info, error->message);
}

// image and row belong to decodeJpeg, so a longjmp back into this function skips no destructor of
// theirs.
bool readJpeg(jpeg_decompress_struct& info, JpegError& error, std::span<const std::uint8_t> data,
              Image& image, std::vector<std::uint8_t>& row) {
  if (setjmp(error.jump)) return false;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  // Checked from the header alone, before decompression starts and the pixel buffer is allocated.
  // The message is filled by hand because decodeJpeg logs it for each refusal.
  if (!dimensionsOk(info.image_width, info.image_height)) {
    std::snprintf(error.message, sizeof error.message, "size %ux%u out of range", info.image_width,
                  info.image_height);
    return false;
  }
  const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
  if (!grey && info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB) {
    std::snprintf(error.message, sizeof error.message, "unsupported colour space %d",
                  static_cast<int>(info.jpeg_color_space));
    return false;
  }
  // Grey stays at one channel here and is spread over three in the loop below; otherwise libjpeg
  // converts to RGB.
  info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&info);
  const auto width = static_cast<std::size_t>(info.output_width);
  const auto channels = static_cast<std::size_t>(info.output_components);
  image.width = static_cast<int>(info.output_width);
  image.height = static_cast<int>(info.output_height);
  // Filling with 0xFF makes the picture opaque, as the loop writes only the three colour bytes of
  // each pixel.
  image.rgba.assign(width * info.output_height * 4, 0xFF);
  row.resize(width * channels);
  while (info.output_scanline < info.output_height) {
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    const std::size_t y = info.output_scanline;
    JSAMPROW rowPointer = row.data();
    jpeg_read_scanlines(&info, &rowPointer, 1);
    std::uint8_t* out = image.rgba.data() + y * width * 4;
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t* in = row.data() + x * channels;
      out[x * 4 + 0] = in[0];
      // A grey value is repeated: 0x80 becomes 80 80 80 FF.
      out[x * 4 + 1] = channels == 1 ? in[0] : in[1];
      out[x * 4 + 2] = channels == 1 ? in[0] : in[2];
    }
  }
  jpeg_finish_decompress(&info);
  // A picture that decoded to the end but with warnings is refused too.
  return info.err->num_warnings == 0;
}

} // namespace

// Each size test comes before its comparison, so short or empty data is never read past its end
// and gives Unknown.
ImageFormat detectImageFormat(std::span<const std::uint8_t> data) {
  if (data.size() >= 8 && png_sig_cmp(data.data(), 0, 8) == 0) return ImageFormat::Png;
  if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
    return ImageFormat::Jpeg;
  }
  if (data.size() >= 4 && std::memcmp(data.data(), "CCZ!", 4) == 0) return ImageFormat::PvrCcz;
  return ImageFormat::Unknown;
}

bool readFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return false;
  // Tested before the buffer is sized, so an oversized file costs no memory.
  if (size > kMaxImageFileBytes) {
    log("image %s is %ju bytes, more than the %ju allowed; not read", path.c_str(), size,
        kMaxImageFileBytes);
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // In one read: a byte at a time through a growing vector costs an atlas page's start more
  // than its inflating.
  bytes.resize(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file that shrank since its size was taken is read as far as it goes.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  // A short read sets only the end and fail flags, so it still counts as success here; bad()
  // reports a real input error.
  return !in.bad();
}

std::optional<Image> decodePng(std::span<const std::uint8_t> data, const std::string& name) {
  if (detectImageFormat(data) != ImageFormat::Png) {
    log("image %s: not a PNG", name.c_str());
    return std::nullopt;
  }
  PngIo io{data, 8, nullptr, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, pngError, pngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    // Serves both failures: png may be null, or created without its info struct.
    png_destroy_read_struct(&png, nullptr, nullptr);
    log("image %s: out of memory for the PNG decoder", name.c_str());
    return std::nullopt;
  }
  png_set_read_fn(png, &io, pngRead);
  Image image;
  std::vector<png_bytep> rows;
  const bool ok = readPng(png, info, image, rows);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    log("image %s: broken PNG (%s)", name.c_str(), io.error.c_str());
    return std::nullopt;
  }
  return image;
}

std::optional<Image> decodeJpeg(std::span<const std::uint8_t> data, const std::string& name) {
  if (detectImageFormat(data) != ImageFormat::Jpeg) {
    log("image %s: not a JPEG", name.c_str());
    return std::nullopt;
  }
  jpeg_decompress_struct info{};
  JpegError error;
  // jpeg_std_error fills the whole manager with defaults, so the two handlers have to be replaced
  // after it.
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegErrorExit;
  error.manager.output_message = jpegOutputMessage;
  Image image;
  std::vector<std::uint8_t> row;
  const bool ok = readJpeg(info, error, data, image, row);
  jpeg_destroy_decompress(&info);
  if (!ok) {
    log("image %s: broken JPEG (%s)", name.c_str(), error.message);
    return std::nullopt;
  }
  return image;
}

// Undoes two layers: a 16-byte CCZ header with big-endian numbers, then a zlib stream holding a
// PVR header with little-endian numbers, optional metadata and the pixels. Each field is checked
// before anything depends on it.
std::optional<Image> decodePvrCcz(std::span<const std::uint8_t> data, const std::string& name) {
  auto fail = [&name](const char* why) {
    log("image %s: broken .pvr.ccz (%s)", name.c_str(), why);
    return std::nullopt;
  };
  if (data.size() < kCczHeaderSize || detectImageFormat(data) != ImageFormat::PvrCcz) {
    return fail("no CCZ! header");
  }
  if (readBe16(data.data() + 4) != 0) return fail("compression is not zlib");
  const std::uint32_t payloadSize = readBe32(data.data() + 12);
  // Largest size a header may claim: the PVR header, 1 MiB to spare and a picture of the largest
  // dimensions. It is computed in 64 bits and bounds the allocation below.
  constexpr std::uint64_t kMaxPayload =
      kPvrHeaderSize + (1U << 20) + std::uint64_t{kMaxImageDimension} * kMaxImageDimension * 4;
  if (payloadSize < kPvrHeaderSize) return fail("payload shorter than a PVR header");
  if (payloadSize > kMaxPayload) return fail("payload too large");

  std::vector<std::uint8_t> payload(payloadSize);
  // Goes in as the room in payload and comes back as the number of bytes written.
  uLongf inflated = payloadSize;
  const uLong compressedSize = static_cast<uLong>(data.size() - kCczHeaderSize);
  const int status =
      uncompress(payload.data(), &inflated, data.data() + kCczHeaderSize, compressedSize);
  if (status == Z_BUF_ERROR) return fail("payload longer than declared");
  if (status != Z_OK) return fail("corrupt or truncated zlib stream");
  if (inflated != payloadSize) return fail("payload shorter than declared");

  const std::uint8_t* header = payload.data();
  if (readLe32(header) != kPvrVersion) return fail("not a PVR version 3 texture");
  if (std::memcmp(header + 8, kPvrRgba8888, sizeof kPvrRgba8888) != 0) {
    return fail("pixel format is not RGBA8888");
  }
  if (readLe32(header + 20) != 0) return fail("channel type is not unsigned bytes");
  // Height is stored before width in this header.
  const std::uint32_t height = readLe32(header + 24);
  const std::uint32_t width = readLe32(header + 28);
  if (readLe32(header + 32) != 1 || readLe32(header + 36) != 1 || readLe32(header + 40) != 1) {
    return fail("not a single flat surface");
  }
  if (!dimensionsOk(width, height)) return fail("size out of range");
  const std::uint64_t metaDataSize = readLe32(header + 48);
  const std::uint64_t pixelBytes = std::uint64_t{width} * height * 4;
  // Summed in 64 bits, so a huge metadata size cannot wrap. A 2 x 2 picture without metadata needs
  // 52 + 0 + 16 = 68 bytes. Bytes beyond the sum are allowed and ignored.
  if (kPvrHeaderSize + metaDataSize + pixelBytes > payloadSize) return fail("short pixel data");

  Image image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  const auto* pixels = payload.data() + kPvrHeaderSize + metaDataSize;
  image.rgba.assign(pixels, pixels + pixelBytes);
  return image;
}

std::optional<Image> decodeImage(std::span<const std::uint8_t> data, const std::string& name) {
  switch (detectImageFormat(data)) {
  case ImageFormat::Png:
    return decodePng(data, name);
  case ImageFormat::Jpeg:
    return decodeJpeg(data, name);
  case ImageFormat::PvrCcz:
    return decodePvrCcz(data, name);
  case ImageFormat::Unknown:
    break;
  }
  log("image %s: unknown format (%zu bytes)", name.c_str(), data.size());
  return std::nullopt;
}

// An empty vector means failure; a finished PNG has at least its signature, so writePng can tell
// the two apart.
std::vector<std::uint8_t> encodePng(int width, int height, std::span<const std::uint8_t> rgba) {
  if (!sizesMatch(width, height, rgba.size())) {
    log("encodePng: %dx%d does not match %zu bytes", width, height, rgba.size());
    return {};
  }
  std::vector<std::uint8_t> out;
  PngIo io{{}, 0, &out, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, pngError, pngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    log("encodePng: out of memory");
    return {};
  }
  // Output collects in memory, which is why the flush callback has nothing to do.
  png_set_write_fn(png, &io, pngWrite, pngFlush);
  const bool ok = writePngStream(png, info, width, height, rgba);
  png_destroy_write_struct(&png, &info);
  if (!ok) {
    log("encodePng: %s", io.error.c_str());
    return {};
  }
  return out;
}

bool writePng(const std::string& path, int width, int height, std::span<const std::uint8_t> rgba) {
  const std::vector<std::uint8_t> bytes = encodePng(width, height, rgba);
  if (bytes.empty()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing first flushes the buffered bytes, so the test below also sees errors that appear only
  // then, such as a full disk.
  out.close();
  if (!out) {
    log("writePng: cannot write %s", path.c_str());
    return false;
  }
  return true;
}

// Writes the layout that decodePvrCcz reads, always as one surface with one mipmap and no
// metadata.
std::vector<std::uint8_t> encodePvrCcz(int width, int height, std::span<const std::uint8_t> rgba) {
  if (!sizesMatch(width, height, rgba.size())) {
    log("encodePvrCcz: %dx%d does not match %zu bytes", width, height, rgba.size());
    return {};
  }
  std::vector<std::uint8_t> payload;
  payload.reserve(kPvrHeaderSize + rgba.size());
  putLe32(payload, kPvrVersion);
  putLe32(payload, 0); // flags
  payload.insert(payload.end(), std::begin(kPvrRgba8888), std::end(kPvrRgba8888));
  putLe32(payload, 0); // colour space
  putLe32(payload, 0); // channel type
  putLe32(payload, static_cast<std::uint32_t>(height));
  putLe32(payload, static_cast<std::uint32_t>(width));
  for (int i = 0; i < 4; ++i)
    putLe32(payload, 1); // depth, surfaces, faces, mipmaps
  putLe32(payload, 0);   // metadata size
  payload.insert(payload.end(), rgba.begin(), rgba.end());

  // compressBound gives the worst case, so the output buffer suffices even for pixels that do not
  // compress. compress2 replaces the value with the real size, to which out is cut afterwards.
  uLongf compressedSize = compressBound(static_cast<uLong>(payload.size()));
  std::vector<std::uint8_t> out(kCczHeaderSize + compressedSize);
  if (compress2(out.data() + kCczHeaderSize, &compressedSize, payload.data(),
                static_cast<uLong>(payload.size()), Z_BEST_COMPRESSION) != Z_OK) {
    log("encodePvrCcz: zlib failed");
    return {};
  }
  out.resize(kCczHeaderSize + compressedSize);
  std::vector<std::uint8_t> header;
  // The zeros at offsets 4 and 5 are the compression type the decoder expects. With the next two
  // 32-bit values the header reaches 16 bytes, the uncompressed payload size being at offset 12.
  header.insert(header.end(), {'C', 'C', 'Z', '!', 0, 0, 0, 2});
  putBe32(header, 0);
  putBe32(header, static_cast<std::uint32_t>(payload.size()));
  std::copy(header.begin(), header.end(), out.begin());
  return out;
}

// The path also serves as the name in the decoders' log lines.
std::optional<Image> loadImageFile(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (!readFileBytes(path, bytes)) {
    log("image: cannot read %s", path.c_str());
    return std::nullopt;
  }
  return decodeImage(bytes, path);
}

} // namespace engine
