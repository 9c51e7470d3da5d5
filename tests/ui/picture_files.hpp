#pragma once
// Pictures made in the tests: PNGs of any colour type, depth and interlacing (libpng), and JPEGs
// (libjpeg-turbo).
#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>
#include <png.h>
#include <turbojpeg.h>

#include <csetjmp>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tavek::ui::testing {

struct PngSpec {
  PngSpec(int width, int height, int colorType = PNG_COLOR_TYPE_RGB_ALPHA, int bitDepth = 8, bool interlaced = false,
          int compression = 6)
      : width(width), height(height), colorType(colorType), bitDepth(bitDepth), interlaced(interlaced),
        compression(compression) {}
  int width;
  int height;
  int colorType;
  int bitDepth;
  bool interlaced;
  int compression;
  std::vector<png_color> palette;  // for PNG_COLOR_TYPE_PALETTE
};

// `fill` writes row y's bytes exactly as the file stores them (big-endian 16-bit samples).
inline std::string encodePng(const PngSpec& spec, const std::function<void(int y, unsigned char* row)>& fill) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();  // the tests' own files are never damaged
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t length) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), length);
      },
      nullptr);
  png_set_compression_level(png, spec.compression);
  png_set_IHDR(png, info, static_cast<png_uint_32>(spec.width), static_cast<png_uint_32>(spec.height), spec.bitDepth,
               spec.colorType, spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  png_write_info(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  if (spec.interlaced) {
    std::vector<unsigned char> pixels(rowBytes * static_cast<std::size_t>(spec.height));
    std::vector<png_bytep> rows;
    for (int y = 0; y < spec.height; ++y) {
      rows.push_back(pixels.data() + rowBytes * static_cast<std::size_t>(y));
      fill(y, rows.back());
    }
    png_write_image(png, rows.data());
  } else {
    std::vector<unsigned char> row(rowBytes);
    for (int y = 0; y < spec.height; ++y) {
      fill(y, row.data());
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// An RGBA PNG of one colour.
inline std::string solidPng(int width, int height, unsigned char r, unsigned char g, unsigned char b, unsigned char a = 255) {
  return encodePng(PngSpec(width, height), [&](int, unsigned char* row) {
    for (int x = 0; x < width; ++x) {
      row[x * 4] = r;
      row[x * 4 + 1] = g;
      row[x * 4 + 2] = b;
      row[x * 4 + 3] = a;
    }
  });
}

// A JPEG of `width` x `height` whose pixel colour is given by `color(x, y)` as RGB; `flags` as
// TurboJPEG's (TJFLAG_PROGRESSIVE for a progressive one).
inline std::string encodeJpeg(int width, int height, const std::function<void(int x, int y, unsigned char* rgb)>& color,
                              int quality = 90, int flags = 0, int subsampling = TJSAMP_420) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) color(x, y, &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3]);
  }
  tjhandle handle = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  if (tjCompress2(handle, pixels.data(), width, width * 3, height, TJPF_RGB, &jpeg, &size, subsampling, quality, flags) != 0) {
    std::abort();
  }
  std::string out(reinterpret_cast<const char*>(jpeg), size);
  tjFree(jpeg);
  tjDestroy(handle);
  return out;
}

// A JPEG made by libjpeg's own compressor, for what TurboJPEG does not offer: `configure` changes
// the defaults (scans, restart interval, coding) before it starts.
inline std::string encodeJpegWith(int width, int height, const std::function<void(int x, int y, unsigned char* rgb)>& color,
                                  const std::function<void(jpeg_compress_struct&)>& configure) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);  // exits on an error: the tests' own files are never damaged
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  configure(info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < width; ++x) color(x, static_cast<int>(info.next_scanline), &row[static_cast<std::size_t>(x) * 3]);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  jpeg_destroy_compress(&info);
  return out;
}

// A sequential (not progressive) JPEG whose three components each come in a scan of their own:
// decoded like a progressive one, every coefficient kept until the last scan.
inline std::string encodeJpegScanPerComponent(int width, int height,
                                              const std::function<void(int x, int y, unsigned char* rgb)>& color) {
  return encodeJpegWith(width, height, color, [](jpeg_compress_struct& info) {
    static const jpeg_scan_info scans[3] = {{1, {0, 0, 0, 0}, 0, 63, 0, 0}, {1, {1, 0, 0, 0}, 0, 63, 0, 0},
                                            {1, {2, 0, 0, 0}, 0, 63, 0, 0}};
    info.scan_info = scans;
    info.num_scans = 3;
  });
}

// A JPEG with a restart marker after every `interval` MCUs, progressive or baseline.
inline std::string encodeJpegWithRestarts(int width, int height, const std::function<void(int x, int y, unsigned char* rgb)>& color,
                                          unsigned int interval, bool progressive = false) {
  return encodeJpegWith(width, height, color, [&](jpeg_compress_struct& info) {
    info.restart_interval = interval;
    if (progressive) jpeg_simple_progression(&info);
  });
}

}  // namespace tavek::ui::testing
