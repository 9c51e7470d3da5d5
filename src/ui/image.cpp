#include "ui/image.hpp"

#include <png.h>
#include <jerror.h>
#include <jpeglib.h>
// For the marker reader's state: what the entropy decoder left unread at a restart marker.
#include <jpegint.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/concurrency.hpp"

namespace tavek::ui {

namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::uint32_t bigEndian32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

void checkSize(int width, int height, std::size_t maxPixels, const DecodeLimits& limits) {
  if (width <= 0 || height <= 0) throw ImageError("damaged picture");
  if (width > limits.maxWidth || height > limits.maxHeight ||
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > maxPixels) {
    throw ImageError("picture too large");
  }
}

// The smallest size, aspect kept, that still covers width x height; the picture's own size when
// it is no larger or the target has no size.
std::pair<int, int> coverSize(int pictureWidth, int pictureHeight, int width, int height) {
  if (width <= 0 || height <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return {pictureWidth, pictureHeight};
  const double factor = std::max(static_cast<double>(width) / pictureWidth, static_cast<double>(height) / pictureHeight);
  if (factor >= 1) return {pictureWidth, pictureHeight};
  // The small allowance keeps an exact ratio (1920 -> 288) from rounding up to one pixel more.
  const int w = std::clamp(static_cast<int>(std::ceil(pictureWidth * factor - 1e-6)), 1, pictureWidth);
  const int h = std::clamp(static_cast<int>(std::ceil(pictureHeight * factor - 1e-6)), 1, pictureHeight);
  return {w, h};
}

// Reduces RGBA rows to a smaller size as they arrive, each output pixel the average of the
// area it covers (colours weighted by alpha, so that transparent pixels do not darken edges).
// Holds two output rows of sums, never the source picture.
class AreaReducer {
 public:
  AreaReducer(int sourceWidth, int sourceHeight, int width, int height)
      : sourceHeight_(sourceHeight),
        scaleX_(static_cast<double>(sourceWidth) / width), scaleY_(static_cast<double>(sourceHeight) / height) {
    out_.width = width;
    out_.height = height;
    out_.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const auto w = static_cast<std::size_t>(width);
    tapFirst_.resize(w);
    tapCount_.resize(w);
    for (int x = 0; x < width; ++x) {
      const double start = x * scaleX_;
      const double end = std::min<double>(sourceWidth, (x + 1) * scaleX_);
      const int first = std::min(sourceWidth - 1, static_cast<int>(start));
      int last = std::min(sourceWidth, static_cast<int>(std::ceil(end)));
      if (last <= first) last = first + 1;
      tapFirst_[static_cast<std::size_t>(x)] = first;
      tapCount_[static_cast<std::size_t>(x)] = last - first;
      for (int i = first; i < last; ++i) {
        const double weight = std::min<double>(end, i + 1) - std::max<double>(start, i);
        weights_.push_back(static_cast<float>(std::max(weight, 0.0)));
      }
    }
    row_.resize(w * 4);
    current_.assign(w * 4, 0.0f);
    next_.assign(w * 4, 0.0f);
  }

  void push(const std::uint8_t* rgba) {
    if (outRow_ >= out_.height) return;
    // Across: sums of alpha-weighted colour and alpha over each output pixel's span.
    const float* weight = weights_.data();
    for (std::size_t x = 0; x < tapFirst_.size(); ++x) {
      const std::uint8_t* p = rgba + static_cast<std::size_t>(tapFirst_[x]) * 4;
      float r = 0, g = 0, b = 0, a = 0;
      for (int i = 0; i < tapCount_[x]; ++i, p += 4, ++weight) {
        const float wa = *weight * p[3];
        r += wa * p[0];
        g += wa * p[1];
        b += wa * p[2];
        a += wa;
      }
      row_[x * 4] = r;
      row_[x * 4 + 1] = g;
      row_[x * 4 + 2] = b;
      row_[x * 4 + 3] = a;
    }
    // Down: the source row's share of the current output row, and the rest to the next one.
    const double top = sourceRow_;
    const double bottom = sourceRow_ + 1;
    const double boundary = (outRow_ + 1) * scaleY_;
    const float here = static_cast<float>(std::min(bottom, boundary) - top);
    const float there = static_cast<float>(std::max(0.0, bottom - boundary));
    for (std::size_t i = 0; i < row_.size(); ++i) current_[i] += here * row_[i];
    if (there > 0) {
      for (std::size_t i = 0; i < row_.size(); ++i) next_[i] += there * row_[i];
    }
    ++sourceRow_;
    if (bottom >= boundary - 1e-9 || sourceRow_ == sourceHeight_) emit();
  }

  DecodedImage finish() {
    while (outRow_ < out_.height) emit();  // rounding at the bottom edge
    return std::move(out_);
  }

 private:
  void emit() {
    if (outRow_ >= out_.height) return;
    const float area = static_cast<float>(scaleX_ * scaleY_);
    std::uint8_t* out = out_.rgba.data() + static_cast<std::size_t>(outRow_) * static_cast<std::size_t>(out_.width) * 4;
    for (std::size_t x = 0; x < tapFirst_.size(); ++x) {
      const float* sum = &current_[x * 4];
      const float a = sum[3];
      if (a <= 0) {
        std::memset(out + x * 4, 0, 4);
        continue;
      }
      for (int c = 0; c < 3; ++c) out[x * 4 + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(std::min(255.0f, sum[c] / a + 0.5f));
      out[x * 4 + 3] = static_cast<std::uint8_t>(std::min(255.0f, a / area + 0.5f));
    }
    std::swap(current_, next_);
    std::fill(next_.begin(), next_.end(), 0.0f);
    ++outRow_;
  }

  int sourceHeight_;
  double scaleX_;
  double scaleY_;
  std::vector<int> tapFirst_;
  std::vector<int> tapCount_;
  std::vector<float> weights_;
  std::vector<float> row_;
  std::vector<float> current_;
  std::vector<float> next_;
  int sourceRow_ = 0;
  int outRow_ = 0;
  DecodedImage out_;
};

DecodedImage reduced(const DecodedImage& image, int width, int height) {
  AreaReducer reducer(image.width, image.height, width, height);
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  for (int y = 0; y < image.height; ++y) reducer.push(image.rgba.data() + static_cast<std::size_t>(y) * stride);
  return reducer.finish();
}

// ---- JPEG ---------------------------------------------------------------------------------

// libjpeg leaves a damaged file by longjmp, as libpng does: the frames between the setjmp and
// the library hold no object with a destructor, and everything the decode needs is made first.
struct JpegErrors {
  jpeg_error_mgr manager;  // first: libjpeg hands back a pointer to it
  std::jmp_buf jump;
  bool headerRead = false;
  long spareBytes = 0;  // after scans' data, so far
  jpeg_marker_parser_method readRestartMarker = nullptr;  // libjpeg's own
};

[[noreturn]] void jpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }

// The most bytes after a scan's data that still count as spare: what encoders and servers leave.
// A scan whose damaged data made the decoder misread its codes can end its blocks early, garbled,
// leaving the data of the blocks it never reached unread: as a rule far more than a few bytes.
constexpr int kJpegSpareBytes = 8;

bool isRestartMarker(int code) { return code >= JPEG_RST0 && code <= JPEG_RST0 + 7; }

// A warning (a truncated or damaged scan above all) refuses the picture, rather than showing and
// caching a half-grey or garbled one; trace messages (level 0 and above) are ignored, and so are
// a few spare bytes after the data a scan needed ("extraneous bytes before marker"), counted over
// the whole file: the download drops the segments between runs of them, and joins the runs. Bytes
// amid the header's segments still refuse it (the download keeps them where a segment was dropped),
// and so do any before a restart marker: an encoder ends each interval of a scan exactly where its
// blocks' codes end, so bytes left there are codes misread or changed.
void jpegMessage(j_common_ptr info, int level) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  if (level >= 0) return;
  if (info->err->msg_code == JWRN_EXTRANEOUS_DATA && errors->headerRead && info->err->msg_parm.i[0] >= 0 &&
      !isRestartMarker(info->err->msg_parm.i[1])) {
    errors->spareBytes += info->err->msg_parm.i[0];
    if (errors->spareBytes <= kJpegSpareBytes) return;
  }
  jpegFail(info);
}

// At a restart marker the entropy decoder counts the whole bytes left in its bit buffer as spare,
// but libjpeg warns of spare bytes only when it still has to look for the marker: when reading
// ahead for codes already reached it, they are never reported (a damaged interval ending its blocks
// a few bytes early passed unseen). They are reported here as libjpeg reports the others.
boolean jpegReadRestartMarker(j_decompress_ptr info) {
  if (info->unread_marker != 0 && info->marker->discarded_bytes != 0) {
    WARNMS2(info, JWRN_EXTRANEOUS_DATA, static_cast<int>(info->marker->discarded_bytes), info->unread_marker);
    info->marker->discarded_bytes = 0;
  }
  return reinterpret_cast<JpegErrors*>(info->err)->readRestartMarker(info);
}

// libjpeg-turbo decodes the blocks of a sequential scan by a fast path while a few KiB of the file
// follow in its buffer, and by the reference decoder's slow path near the end. On damaged data the
// two differ: the fast one takes "FF FF 00" for a marker and leaves the blocks it half decoded to
// the slow one, which does not clear them; it reports no bad code; it leaves a different number
// of spare bytes unread. What follows a scan (segments, bytes after the end: what a download
// drops) would then decide the pixels and whether the picture is shown. Handed the file in pieces
// smaller than the fast path asks for, libjpeg decodes every block by the slow path, from the
// bytes up to the next marker alone (at a cost within the noise of the decode's time).
constexpr std::size_t kJpegPiece = 256;

struct JpegSource {
  jpeg_source_mgr manager;  // first: libjpeg hands back a pointer to it
  const JOCTET* data = nullptr;
  std::size_t size = 0;
  std::size_t next = 0;  // the first byte not yet handed out
};

void jpegSourceStart(j_decompress_ptr) {}
void jpegSourceEnd(j_decompress_ptr) {}

boolean jpegSourceFill(j_decompress_ptr info) {
  auto* source = reinterpret_cast<JpegSource*>(info->src);
  if (source->next >= source->size) {
    // As libjpeg's own memory source: a file cut short ends in a warning and an end marker.
    static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
    WARNMS(info, JWRN_JPEG_EOF);
    source->manager.next_input_byte = kEnd;
    source->manager.bytes_in_buffer = 2;
    return TRUE;
  }
  const std::size_t piece = std::min(kJpegPiece, source->size - source->next);
  source->manager.next_input_byte = source->data + source->next;
  source->manager.bytes_in_buffer = piece;
  source->next += piece;
  return TRUE;
}

void jpegSourceSkip(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  auto* source = reinterpret_cast<JpegSource*>(info->src);
  const auto bytes = static_cast<std::size_t>(count);
  if (bytes <= source->manager.bytes_in_buffer) {
    source->manager.next_input_byte += bytes;
    source->manager.bytes_in_buffer -= bytes;
    return;
  }
  // Past the piece: on from the bytes not handed out yet (the next read ends a file cut short).
  const std::size_t beyond = bytes - source->manager.bytes_in_buffer;
  source->next = beyond < source->size - source->next ? source->next + beyond : source->size;
  source->manager.bytes_in_buffer = 0;
}

// A progressive file can be made of thousands of tiny scans that take minutes to decode.
constexpr int kMaxJpegScans = 500;

void jpegProgress(j_common_ptr info) {
  if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans) {
    jpegFail(info);
  }
}

// What libjpeg allocates besides the coefficients: its tables and a few row groups of samples
// for each component (0.2 MiB measured at 8192 pixels across, three components, full scale).
std::size_t jpegWorkingBytes(int outputWidth, int components) {
  return (std::size_t{1} << 20) + static_cast<std::size_t>(outputWidth) * static_cast<std::size_t>(components) * 64;
}

// One JPEG through libjpeg's own interface: its header read tells the size and whether the
// decode must keep every coefficient (its progressive flag, or scans that are not interleaved),
// and its memory manager can be held to a limit.
class JpegReader {
 public:
  explicit JpegReader(std::string_view bytes) : bytes_(bytes) {
    cinfo_.err = jpeg_std_error(&errors_.manager);
    errors_.manager.error_exit = jpegFail;
    errors_.manager.emit_message = jpegMessage;
    progress_.progress_monitor = jpegProgress;
  }
  ~JpegReader() { jpeg_destroy_decompress(&cinfo_); }
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  // Reads the markers up to the first scan. False for a damaged file.
  bool readHeader() {
    if (setjmp(errors_.jump)) return false;
    jpeg_create_decompress(&cinfo_);
    errors_.readRestartMarker = cinfo_.marker->read_restart_marker;
    cinfo_.marker->read_restart_marker = jpegReadRestartMarker;
    cinfo_.progress = &progress_;
    source_.manager.init_source = jpegSourceStart;
    source_.manager.fill_input_buffer = jpegSourceFill;
    source_.manager.skip_input_data = jpegSourceSkip;
    source_.manager.resync_to_restart = jpeg_resync_to_restart;
    source_.manager.term_source = jpegSourceEnd;
    source_.data = reinterpret_cast<const JOCTET*>(bytes_.data());
    source_.size = bytes_.size();
    cinfo_.src = &source_.manager;
    jpeg_read_header(&cinfo_, TRUE);
    errors_.headerRead = true;
    multipleScans_ = jpeg_has_multiple_scans(&cinfo_);
    return true;
  }

  int width() const { return static_cast<int>(cinfo_.image_width); }
  int height() const { return static_cast<int>(cinfo_.image_height); }
  bool multipleScans() const { return multipleScans_; }
  int components() const { return cinfo_.num_components; }
  // Whether the last failure was the memory limit rather than damage.
  bool ranOutOfMemory() const {
    return errors_.manager.msg_code == JERR_NO_BACKING_STORE || errors_.manager.msg_code == JERR_OUT_OF_MEMORY;
  }

  // What the coefficient store of a multi-scan file takes (nothing for a single scan, which
  // libjpeg decodes a row of blocks at a time).
  std::size_t coefficientBytes() const {
    if (!multipleScans_) return 0;
    std::size_t bytes = 0;
    for (int i = 0; i < cinfo_.num_components; ++i) {
      const jpeg_component_info& c = cinfo_.comp_info[i];
      const auto roundUp = [](std::size_t value, int multiple) {
        const auto m = static_cast<std::size_t>(std::max(multiple, 1));
        return (value + m - 1) / m * m;
      };
      bytes += roundUp(c.width_in_blocks, c.h_samp_factor) * roundUp(c.height_in_blocks, c.v_samp_factor) * sizeof(JBLOCK);
    }
    return bytes;
  }

  // Decodes at 1/denominator of the size to 8-bit RGBA, each row into `rows[y]` when `rows` is
  // given, otherwise into `row` and on to `reducer`. libjpeg may allocate at most `memoryLimit`
  // bytes. False for a damaged file, or one that would need more.
  bool decode(int denominator, long memoryLimit, int outputWidth, int outputHeight, std::uint8_t* const* rows,
              std::uint8_t* row, AreaReducer* reducer) {
    if (setjmp(errors_.jump)) return false;
    cinfo_.mem->max_memory_to_use = memoryLimit;
    cinfo_.scale_num = 1;
    cinfo_.scale_denom = static_cast<unsigned int>(denominator);
    cinfo_.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo_);
    if (static_cast<int>(cinfo_.output_width) != outputWidth || static_cast<int>(cinfo_.output_height) != outputHeight ||
        cinfo_.output_components != 4) {
      return false;
    }
    while (cinfo_.output_scanline < cinfo_.output_height) {
      JSAMPROW target = rows ? rows[cinfo_.output_scanline] : row;
      if (jpeg_read_scanlines(&cinfo_, &target, 1) != 1) return false;
      if (!rows) reducer->push(row);
    }
    jpeg_finish_decompress(&cinfo_);
    return true;
  }

 private:
  std::string_view bytes_;
  jpeg_decompress_struct cinfo_{};
  JpegErrors errors_{};
  jpeg_progress_mgr progress_{};
  JpegSource source_{};
  bool multipleScans_ = false;
};

void checkJpegSize(const JpegReader& reader, const DecodeLimits& limits) {
  checkSize(reader.width(), reader.height(),
            reader.multipleScans() ? std::min(limits.maxPixels, limits.maxProgressivePixels) : limits.maxPixels, limits);
}

DecodeBudget& budgetOf(const DecodeLimits& limits) { return limits.budget ? *limits.budget : DecodeBudget::shared(); }

DecodedImage decodeJpeg(std::string_view bytes, const DecodeLimits& limits, int coverWidth, int coverHeight,
                        PictureHeader* header) {
  JpegReader reader(bytes);
  if (!reader.readHeader()) throw ImageError("damaged picture");
  checkJpegSize(reader, limits);
  if (header) *header = {PictureFormat::jpeg, reader.width(), reader.height()};
  const auto [width, height] = coverSize(reader.width(), reader.height(), coverWidth, coverHeight);
  // The smallest DCT scale (1/8, 1/4, 1/2, whole) whose picture still covers the wanted size.
  int denominator = 1;
  for (int d : {8, 4, 2}) {
    if ((reader.width() + d - 1) / d >= width && (reader.height() + d - 1) / d >= height) {
      denominator = d;
      break;
    }
  }
  const int scaledWidth = (reader.width() + denominator - 1) / denominator;
  const int scaledHeight = (reader.height() + denominator - 1) / denominator;
  const bool direct = scaledWidth == width && scaledHeight == height;
  const std::size_t result = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  // The reducer's sums and taps, and the row it reads from.
  const std::size_t rows = direct ? 0 : static_cast<std::size_t>(width) * 48 + static_cast<std::size_t>(scaledWidth) * 16;
  const std::size_t library = reader.coefficientBytes() + jpegWorkingBytes(scaledWidth, reader.components());
  const DecodeBudget::Reservation reservation = budgetOf(limits).reserve(library + result + rows);

  DecodedImage image;
  std::vector<std::uint8_t> row;
  std::vector<std::uint8_t*> rowPointers;
  std::optional<AreaReducer> reducer;
  if (direct) {
    image.width = width;
    image.height = height;
    image.rgba.resize(result);
    rowPointers.resize(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) rowPointers[static_cast<std::size_t>(y)] = image.rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
  } else {
    reducer.emplace(scaledWidth, scaledHeight, width, height);
    row.resize(static_cast<std::size_t>(scaledWidth) * 4);
  }
  if (!reader.decode(denominator, static_cast<long>(std::min<std::size_t>(library, LONG_MAX)), scaledWidth, scaledHeight,
                     direct ? rowPointers.data() : nullptr, row.data(), reducer ? &*reducer : nullptr)) {
    throw ImageError(reader.ranOutOfMemory() ? "picture too large to decode" : "damaged picture");
  }
  return direct ? std::move(image) : reducer->finish();
}

// ---- PNG ----------------------------------------------------------------------------------

// What the libpng callbacks share with the decode. libpng leaves a damaged file by longjmp, so
// the frame that calls it holds no object with a destructor, and everything this needs is made
// before it starts.
struct PngJob {
  std::string_view bytes;
  std::size_t offset = 0;
  DecodeLimits limits;
  int coverWidth = 0;
  int coverHeight = 0;
  // Set once the header is read (by prepare(), outside libpng's error frame).
  int width = 0;
  int height = 0;
  int passes = 1;
  bool tooLarge = false;
  std::vector<std::uint8_t> rows;  // one row, or the whole picture when interlaced
  std::vector<png_bytep> rowPointers;
  std::optional<AreaReducer> reducer;
  DecodedImage full;

  bool prepare() noexcept {
    try {
      const auto [w, h] = coverSize(width, height, coverWidth, coverHeight);
      const std::size_t stride = static_cast<std::size_t>(width) * 4;
      if (w != width || h != height) reducer.emplace(width, height, w, h);
      if (passes > 1 || !reducer) {
        // Adam7 fills every row over seven passes: the whole picture is needed before any row
        // is complete. A picture kept at full size is decoded in place.
        rows.resize(stride * static_cast<std::size_t>(height));
        rowPointers.resize(static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) rowPointers[static_cast<std::size_t>(y)] = rows.data() + stride * static_cast<std::size_t>(y);
      } else {
        rows.resize(stride);
      }
      return true;
    } catch (...) {
      return false;
    }
  }
};

void pngRead(png_structp png, png_bytep out, png_size_t length) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (length > job->bytes.size() - job->offset) png_error(png, "truncated");
  std::memcpy(out, job->bytes.data() + job->offset, length);
  job->offset += length;
}

[[noreturn]] void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarn(png_structp, png_const_charp) {}

// Reads the rows into the job. False for a damaged, truncated or oversized file.
bool runPng(PngJob& job) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, pngFail, pngWarn);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &job, pngRead);
  png_set_user_limits(png, static_cast<png_uint_32>(job.limits.maxWidth), static_cast<png_uint_32>(job.limits.maxHeight));
  // Only the chunks the pixels need are read (IHDR, PLTE, tRNS, IDAT); every other one is skipped
  // as it is read, a piece at a time. libpng would allocate and clear what a text chunk declares
  // before reading it (its size limit only warns), and keep every text it inflates.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (static_cast<std::size_t>(width) * height > job.limits.maxPixels) {
    job.tooLarge = true;
    png_error(png, "too large");
  }
  const int colorType = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (transparency) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_scale_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!(colorType & PNG_COLOR_MASK_ALPHA) && !transparency) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  job.passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<std::size_t>(width) * 4) png_error(png, "unexpected layout");
  job.width = static_cast<int>(width);
  job.height = static_cast<int>(height);
  if (!job.prepare()) png_error(png, "out of memory");
  if (job.rowPointers.empty()) {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, job.rows.data(), nullptr);
      job.reducer->push(job.rows.data());
    }
  } else {
    png_read_image(png, job.rowPointers.data());
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

PictureHeader pngHeader(std::string_view bytes, const DecodeLimits& limits) {
  // The signature, then IHDR: length 13, the type, width and height.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() < 8 + 8 + 13 + 4 || bigEndian32(p + 8) != 13 || std::memcmp(p + 12, "IHDR", 4) != 0) {
    throw ImageError("damaged picture");
  }
  const std::uint32_t width = bigEndian32(p + 16);
  const std::uint32_t height = bigEndian32(p + 20);
  if (width > static_cast<std::uint32_t>(INT_MAX) || height > static_cast<std::uint32_t>(INT_MAX)) {
    throw ImageError("picture too large");
  }
  checkSize(static_cast<int>(width), static_cast<int>(height), limits.maxPixels, limits);
  return {PictureFormat::png, static_cast<int>(width), static_cast<int>(height)};
}

DecodedImage decodePng(std::string_view bytes, const DecodeLimits& limits, const PictureHeader& header, int width,
                       int height) {
  // The signature, IHDR's length and type, then width, height, depth, colour type, compression,
  // filter and interlace method (checked present by pngHeader).
  const bool interlaced = bytes[28] != 0;
  PngJob job;
  job.bytes = bytes;
  job.limits = limits;
  job.coverWidth = width;
  job.coverHeight = height;
  const auto [w, h] = coverSize(header.width, header.height, width, height);
  const bool reduce = w != header.width || h != header.height;
  const auto pictureWidth = static_cast<std::size_t>(header.width);
  const std::size_t full = pictureWidth * static_cast<std::size_t>(header.height) * 4;
  const std::size_t result = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
  // libpng's and zlib's state and a few rows of up to 8 bytes a pixel, the reducer's sums, and the
  // picture itself when interlaced or kept at full size.
  std::size_t bytesNeeded = (std::size_t{1} << 20) + pictureWidth * 48;
  if (reduce) bytesNeeded += result + static_cast<std::size_t>(w) * 48 + (interlaced ? full : 0);
  else bytesNeeded += full;
  const DecodeBudget::Reservation reservation = budgetOf(limits).reserve(bytesNeeded);
  if (!runPng(job)) throw ImageError(job.tooLarge ? "picture too large" : "damaged picture");
  if (job.rowPointers.empty()) return job.reducer->finish();
  DecodedImage image;
  image.width = job.width;
  image.height = job.height;
  image.rgba = std::move(job.rows);
  if (!job.reducer) return image;
  return reduced(image, w, h);
}

}  // namespace

std::optional<PictureFormat> pictureFormat(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return PictureFormat::jpeg;
  if (bytes.size() >= 8 && std::memcmp(p, kPngSignature, 8) == 0) return PictureFormat::png;
  return std::nullopt;
}

// Everything the header can tell before any decoding: the caps on bytes and size.
PictureFormat checkedFormat(std::string_view bytes, const DecodeLimits& limits) {
  if (bytes.empty()) throw ImageError("empty picture");
  if (bytes.size() > limits.maxBytes || bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    throw ImageError("picture too large");
  }
  const auto format = pictureFormat(bytes);
  if (!format) throw ImageError("not a JPEG or PNG picture");
  return *format;
}

PictureHeader readPictureHeader(std::string_view bytes, const DecodeLimits& limits) {
  if (checkedFormat(bytes, limits) == PictureFormat::png) return pngHeader(bytes, limits);
  JpegReader reader(bytes);
  if (!reader.readHeader()) throw ImageError("damaged picture");
  checkJpegSize(reader, limits);
  return {PictureFormat::jpeg, reader.width(), reader.height()};
}

DecodedImage decodeImage(std::string_view bytes, const DecodeLimits& limits, int coverWidth, int coverHeight,
                         PictureHeader* header) {
  if (checkedFormat(bytes, limits) == PictureFormat::jpeg) return decodeJpeg(bytes, limits, coverWidth, coverHeight, header);
  const PictureHeader found = pngHeader(bytes, limits);
  if (header) *header = found;
  return decodePng(bytes, limits, found, coverWidth, coverHeight);
}

namespace {

// Of an APP0 or APP14 segment libjpeg reads this many bytes (JFIF's version and density, Adobe's
// colour transform) and skips the rest.
constexpr std::size_t kJpegAppBytesRead = 14;

bool startsLike(std::string_view held, const unsigned char* signature, std::size_t size) {
  return held.size() <= size && std::memcmp(held.data(), signature, held.size()) == 0;
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

void PictureSlimmer::append(std::string_view piece) {
  received_ += piece.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(piece.data());
  std::size_t i = 0;
  while (i < piece.size()) {
    const std::size_t left = piece.size() - i;
    switch (state_) {
      case State::copy:
      case State::skip: {
        const std::size_t n = std::min(remaining_, left);
        if (state_ == State::copy) kept_.append(piece.data() + i, n);
        i += n;
        remaining_ -= n;
        if (remaining_ == 0) runEnded();
        break;
      }
      case State::scan: {
        // Entropy-coded data runs to the next 0xFF.
        const auto* found = static_cast<const unsigned char*>(std::memchr(bytes + i, 0xFF, left));
        const std::size_t end = found ? static_cast<std::size_t>(found - bytes) : piece.size();
        kept_.append(piece.data() + i, end - i);
        i = end;
        if (found) {
          ++i;
          state_ = State::scanMarker;
        }
        break;
      }
      case State::passThrough:
        kept_.append(piece.data() + i, left);
        i = piece.size();
        break;
      case State::ended:
        i = piece.size();
        break;
      default:
        step(bytes[i++]);
    }
  }
}

void PictureSlimmer::step(unsigned char byte) {
  switch (state_) {
    case State::start: {
      held_.push_back(static_cast<char>(byte));
      constexpr unsigned char kJpegStart[3] = {0xFF, 0xD8, 0xFF};
      const bool jpeg = startsLike(held_, kJpegStart, 3);
      const bool png = startsLike(held_, kPngSignature, 8);
      if (jpeg && held_.size() == 3) {
        kept_ += "\xFF\xD8";  // the third byte begins the next marker
        held_.clear();
        state_ = State::markerCode;
      } else if (png && held_.size() == 8) {
        kept_ += held_;
        held_.clear();
        state_ = State::chunkHeader;
      } else if (!jpeg && !png) {
        passRest();
      }
      return;
    }
    case State::marker:
      if (byte == 0xFF) {
        state_ = State::markerCode;
        return;
      }
      // No marker where one must be.
      kept_.push_back(static_cast<char>(byte));
      state_ = State::passThrough;
      return;
    case State::markerCode:
      if (byte != 0xFF) marker(byte);  // any number of 0xFF may come before a marker's code
      return;
    case State::scanMarker:
      if (byte == 0xFF) return;
      if (byte == 0x00 || (byte >= 0xD0 && byte <= 0xD7)) {
        // A stuffed 0xFF of the data, or a restart marker: the scan goes on.
        kept_.push_back('\xFF');
        kept_.push_back(static_cast<char>(byte));
        state_ = State::scan;
        return;
      }
      marker(byte);
      return;
    case State::segmentLength:
      held_.push_back(static_cast<char>(byte));
      if (held_.size() == 2) segment();
      return;
    case State::chunkHeader:
      held_.push_back(static_cast<char>(byte));
      if (held_.size() == 8) chunk();
      return;
    default:
      return;
  }
}

void PictureSlimmer::marker(unsigned char code) {
  code_ = code;
  if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
    state_ = State::marker;  // a restart outside a scan, or TEM: libjpeg passes them by
    return;
  }
  if (code == 0x00 || code == 0xD8 || code == 0xD9) {
    // The end of the picture, or what the decoder refuses here (a stuffed zero, a second start).
    kept_.push_back('\xFF');
    kept_.push_back(static_cast<char>(code));
    state_ = code == 0xD9 ? State::ended : code == 0x00 ? State::passThrough : State::marker;
    return;
  }
  state_ = State::segmentLength;
}

void PictureSlimmer::segment() {
  const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(held_[0])) << 8 |
                             static_cast<unsigned char>(held_[1]);
  if (length < 2) {
    kept_.push_back('\xFF');
    kept_.push_back(static_cast<char>(code_));
    passRest();
    return;
  }
  held_.clear();
  const std::size_t data = length - 2;
  const bool application = code_ >= 0xE0 && code_ <= 0xEF;
  const bool read = code_ == 0xE0 || code_ == 0xEE;  // JFIF, Adobe
  // Comments, the other application segments and DNL are skipped by libjpeg unread.
  if (code_ == 0xFE || code_ == 0xDC || (application && !read)) {
    skipThen(data, State::marker);
    return;
  }
  const std::size_t keep = application ? std::min(data, kJpegAppBytesRead) : data;
  kept_.push_back('\xFF');
  kept_.push_back(static_cast<char>(code_));
  kept_.push_back(static_cast<char>((keep + 2) >> 8));
  kept_.push_back(static_cast<char>((keep + 2) & 0xFF));
  skipAfter_ = data - keep;
  copyThen(keep, code_ == 0xDA ? State::scan : State::marker);
}

void PictureSlimmer::chunk() {
  const auto* header = reinterpret_cast<const unsigned char*>(held_.data());
  const std::uint32_t length = bigEndian32(header);
  const std::string_view type = std::string_view(held_).substr(4);
  // libpng refuses a longer chunk or a type that is not four letters.
  if (length > 0x7FFFFFFFu || !std::all_of(type.begin(), type.end(), isAsciiLetter)) {
    passRest();
    return;
  }
  const bool first = !sawChunk_;
  sawChunk_ = true;
  const std::size_t rest = std::size_t{length} + 4;  // the data and the checksum
  const bool ancillary = (header[4] & 0x20) != 0;
  const bool end = type == "IEND";
  // libpng reads the image data from one run of IDATs and nothing after it (a chunk amid the run
  // leaves it short): past the run only IEND is kept. An empty IDAT adds nothing to the data.
  const bool image = type == "IDAT";
  if (sawImage_ && !image) imageEnded_ = true;
  if (image && !imageEnded_) sawImage_ = true;
  if (!first && !end && (imageEnded_ || (image && length == 0) || (ancillary && type != "tRNS"))) {
    held_.clear();
    skipThen(rest, State::chunkHeader);
    return;
  }
  kept_ += held_;
  held_.clear();
  copyThen(rest, end ? State::ended : State::chunkHeader);
}

void PictureSlimmer::copyThen(std::size_t count, State next) {
  state_ = State::copy;
  remaining_ = count;
  next_ = next;
  if (count == 0) runEnded();
}

void PictureSlimmer::skipThen(std::size_t count, State next) {
  state_ = State::skip;
  remaining_ = count;
  next_ = next;
  if (count == 0) runEnded();
}

void PictureSlimmer::runEnded() {
  if (state_ == State::copy && skipAfter_ > 0) {
    skipThen(std::exchange(skipAfter_, 0), next_);
    return;
  }
  state_ = next_;
}

void PictureSlimmer::passRest() {
  kept_ += held_;
  held_.clear();
  state_ = State::passThrough;
}

std::string PictureSlimmer::finish() {
  // A picture cut short: what was held back goes as it came, for the decode to refuse.
  if (state_ == State::markerCode || state_ == State::scanMarker || state_ == State::segmentLength) {
    kept_.push_back('\xFF');
    if (state_ == State::segmentLength) kept_.push_back(static_cast<char>(code_));
  }
  kept_ += held_;
  held_.clear();
  state_ = State::ended;
  // Grown piece by piece, it may have twice the room it needs; it is kept a while.
  kept_.shrink_to_fit();
  return std::move(kept_);
}

DecodedImage scaledToCover(DecodedImage image, int width, int height) {
  if (image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) return image;
  const auto [w, h] = coverSize(image.width, image.height, width, height);
  if (w == image.width && h == image.height) return image;
  return reduced(image, w, h);
}

bool ImageSource::acceptCached(const std::string& url, const Accept& accept) {
  std::optional<std::string> bytes;
  try {
    bytes = cached(url);
  } catch (const platform::Cancelled&) {
    throw;
  } catch (const std::exception&) {
    // A cache that cannot read its copy is no reason to fail: fetch it instead.
  }
  if (!bytes) return false;
  try {
    accept(*bytes);
    return true;
  } catch (const ImageError&) {
    return false;
  }
}

void ImageSource::load(const std::string& url, const Accept& accept) {
  if (!acceptCached(url, accept)) accept(fetch(url));
}

void ImageSource::startLoad(const std::string& url, const Accept& accept, std::stop_token stop, const Then&,
                            const Done& done) {
  std::exception_ptr error;
  bool fromCache = false;
  try {
    platform::StopTokenScope scope(std::move(stop));
    fromCache = acceptCached(url, accept);
    if (!fromCache) accept(fetch(url));
  } catch (...) {
    error = std::current_exception();
  }
  done(error, fromCache);
}

DecodeBudget::Reservation::~Reservation() {
  if (budget_) budget_->release(bytes_);
}

DecodeBudget::Reservation DecodeBudget::reserve(std::size_t bytes) {
  if (bytes > total_) {
    throw ImageError("picture too large to decode (it needs " + std::to_string(bytes >> 20) + " MiB, pictures may use " +
                     std::to_string(total_ >> 20) + " MiB)");
  }
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = nextTicket_++;
  waiting_.push_back(ticket);
  const bool granted = changed_.wait(lock, platform::currentStopToken(),
                                     [&] { return waiting_.front() == ticket && inUse_ + bytes <= total_; });
  waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
  // The next in line may fit in what is left (or, when this one gave up, in what it did not take).
  changed_.notify_all();
  if (!granted) throw platform::Cancelled();
  inUse_ += bytes;
  return Reservation(this, bytes);
}

std::size_t DecodeBudget::inUse() const {
  std::lock_guard lock(mutex_);
  return inUse_;
}

void DecodeBudget::release(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    inUse_ -= bytes;
  }
  changed_.notify_all();
}

DecodeBudget& DecodeBudget::shared() {
  static DecodeBudget budget(kSharedBytes);
  return budget;
}

std::string resourceImagePath(std::string_view name) {
  // Names are plain words; anything that could leave the folder is refused.
  if (name.empty() || name.size() > 64) return {};
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!ok) return {};
  }
  if (name.find("..") != std::string_view::npos) return {};
  const char* env = std::getenv("TAVEK_RESOURCE_DIR");
  std::string root = env && *env ? env : TAVEK_RESOURCE_DIR;
  return root + "/images/" + std::string(name) + ".png";
}

}  // namespace tavek::ui
