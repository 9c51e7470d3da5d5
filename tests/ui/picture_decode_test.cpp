// The picture decoders on the files servers really send, and on the hostile ones found by fuzzing.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <stop_token>

#include "platform/concurrency.hpp"
#include "ui/image.hpp"
#include "ui/picture_files.hpp"

namespace tavek::ui {
namespace {

using testing::encodeJpeg;
using testing::encodeJpegScanPerComponent;
using testing::encodeJpegWithRestarts;
using testing::encodePng;
using testing::PngSpec;
using testing::solidPng;

const std::uint8_t* pixel(const DecodedImage& image, int x, int y) {
  return &image.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)) * 4];
}

TEST(PictureDecode, OnlyJpegAndPngAreAcceptedByTheirSignature) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      // A 16-bit PGM crashed the old decoder (heap overflow converting 16 to 8 bits).
      {"16-bit PGM", "P5\n256 256\n65535\n" + std::string(256 * 256 * 2, '\x7f')},
      // A 131-byte HDR file made the old decoder loop forever.
      {"HDR", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 8 +X 8\n" + std::string(80, '\x02')},
      {"GIF", "GIF89a\x01\x00\x01\x00\x00\x00\x00;"},
      {"WebP", std::string("RIFF\x1a\x00\x00\x00WEBPVP8 ", 16) + std::string(20, '\0')},
      {"BMP", "BM" + std::string(60, '\0')},
      {"HTML", "<html>not found</html>"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(pictureFormat(c.bytes)) << c.name;
    EXPECT_THROW(decodeImage(c.bytes), ImageError) << c.name;
  }
  EXPECT_EQ(pictureFormat(solidPng(2, 2, 1, 2, 3)), PictureFormat::png);
  EXPECT_EQ(pictureFormat(encodeJpeg(8, 8, [](int, int, unsigned char* p) { p[0] = p[1] = p[2] = 9; })), PictureFormat::jpeg);
}

TEST(PictureDecode, DamagedJpegsAreRefusedWithoutCrashing) {
  const std::string good = encodeJpeg(64, 48, [](int x, int y, unsigned char* p) {
    p[0] = static_cast<unsigned char>(x * 4);
    p[1] = static_cast<unsigned char>(y * 5);
    p[2] = 90;
  });
  ASSERT_NO_THROW(decodeImage(good));
  std::string garbage = good.substr(0, 200);
  for (std::size_t i = 180; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 37);
  const std::string cases[] = {
      good.substr(0, good.size() / 2),                                         // truncated mid-scan
      good.substr(0, 20),                                                      // truncated in the header
      std::string("\xFF\xD8\xFF\xC4\x00\x05\x00\xFF\xFF", 9),                  // a 9-byte bad Huffman table
      std::string("\xFF\xD8\xFF", 3) + std::string(5000, '\xA5'),              // garbage after the signature
      garbage + good.substr(200),                                              // garbage inside the scan
  };
  for (const auto& bytes : cases) {
    try {
      const DecodedImage image = decodeImage(bytes);
      // A few damaged scans still decode; they must then be whole pictures.
      EXPECT_EQ(image.rgba.size(), static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4);
    } catch (const ImageError&) {
    }
  }
  EXPECT_THROW(decodeImage(good.substr(0, good.size() / 2)), ImageError);
  EXPECT_THROW(decodeImage(good.substr(0, good.size() / 2), {}, 8, 6), ImageError);
}

TEST(PictureDecode, ADeclaredSizeBeyondTheLimitsIsRefusedBeforeDecoding) {
  std::string png = solidPng(4, 3, 200, 200, 200);
  auto declare = [&](std::uint32_t width, std::uint32_t height) {
    std::string out = png;
    for (int i = 0; i < 4; ++i) {
      out[16 + i] = static_cast<char>(width >> (24 - 8 * i));
      out[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    return out;  // the IHDR checksum is now wrong too: only the header is ever read
  };
  for (auto [w, h] : {std::pair<std::uint32_t, std::uint32_t>{8193, 10}, {10, 8193}, {7000, 7000}, {0x7fffffff, 1},
                      {0xffffffff, 0xffffffff}, {0, 5}}) {
    EXPECT_THROW(readPictureHeader(declare(w, h)), ImageError) << w << "x" << h;
    EXPECT_THROW(decodeImage(declare(w, h)), ImageError) << w << "x" << h;
  }
  const PictureHeader header = readPictureHeader(declare(8192, 4000));
  EXPECT_EQ(header.width, 8192);
  EXPECT_EQ(header.height, 4000);

  // A JPEG frame header declaring 9000 x 9000.
  std::string jpeg = encodeJpeg(16, 16, [](int, int, unsigned char* p) { p[0] = p[1] = p[2] = 100; });
  const std::size_t sof = jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  jpeg[sof + 5] = '\x23';
  jpeg[sof + 6] = '\x28';
  jpeg[sof + 7] = '\x23';
  jpeg[sof + 8] = '\x28';
  EXPECT_THROW(readPictureHeader(jpeg), ImageError);
  EXPECT_THROW(decodeImage(jpeg), ImageError);

  DecodeLimits small;
  small.maxWidth = 3;
  EXPECT_THROW(decodeImage(png, small), ImageError);
  small = {};
  small.maxBytes = 10;
  EXPECT_THROW(decodeImage(png, small), ImageError);
}

TEST(PictureDecode, ALargeDeclaredPngFromAFewKilobytesIsDecodedAtTheDrawnSize) {
  // 4096 x 2304 of one colour compresses to a few dozen KiB.
  const std::string bomb = encodePng(PngSpec(4096, 2304, PNG_COLOR_TYPE_RGB, 8, false, 9), [](int, unsigned char* row) {
    for (int x = 0; x < 4096; ++x) {
      row[x * 3] = 30;
      row[x * 3 + 1] = 60;
      row[x * 3 + 2] = 90;
    }
  });
  EXPECT_LT(bomb.size(), 64u * 1024u);
  PictureHeader header;
  const DecodedImage card = decodeImage(bomb, {}, 288, 162, &header);
  EXPECT_EQ(header.width, 4096);
  EXPECT_EQ(card.width, 288);
  EXPECT_EQ(card.height, 162);
  EXPECT_EQ(card.rgba.size(), 288u * 162u * 4u);
  const std::uint8_t* p = pixel(card, 140, 80);
  EXPECT_EQ(p[0], 30);
  EXPECT_EQ(p[1], 60);
  EXPECT_EQ(p[2], 90);
  EXPECT_EQ(p[3], 255);
}

TEST(PictureDecode, EveryKindOfPngDecodesToEightBitRgba) {
  // Each case draws a left half and a right half; the decode must give these colours.
  struct Case {
    const char* name;
    PngSpec spec;
    std::function<void(int y, unsigned char* row)> fill;
    std::uint8_t left[4];
    std::uint8_t right[4];
  };
  const int w = 20, h = 17;
  std::vector<Case> cases;
  cases.push_back({"16-bit RGB", PngSpec(w, h, PNG_COLOR_TYPE_RGB, 16), [&](int, unsigned char* row) {
                     for (int x = 0; x < w; ++x) {
                       const unsigned char v = x < w / 2 ? 0x12 : 0xF0;
                       for (int c = 0; c < 3; ++c) {
                         row[x * 6 + c * 2] = v;
                         row[x * 6 + c * 2 + 1] = v;
                       }
                     }
                   }, {0x12, 0x12, 0x12, 255}, {0xF0, 0xF0, 0xF0, 255}});
  cases.push_back({"16-bit grey and alpha", PngSpec(w, h, PNG_COLOR_TYPE_GRAY_ALPHA, 16), [&](int, unsigned char* row) {
                     for (int x = 0; x < w; ++x) {
                       row[x * 4] = row[x * 4 + 1] = x < w / 2 ? 0x40 : 0xC0;
                       row[x * 4 + 2] = row[x * 4 + 3] = 0xFF;
                     }
                   }, {0x40, 0x40, 0x40, 255}, {0xC0, 0xC0, 0xC0, 255}});
  PngSpec palette(w, h, PNG_COLOR_TYPE_PALETTE, 4);
  palette.palette = {{255, 0, 0}, {0, 0, 255}};
  cases.push_back({"4-bit palette", palette, [&](int, unsigned char* row) {
                     for (int x = 0; x < w; x += 2) row[x / 2] = x < w / 2 ? 0x00 : 0x11;
                   }, {255, 0, 0, 255}, {0, 0, 255, 255}});
  cases.push_back({"1-bit grey", PngSpec(w, h, PNG_COLOR_TYPE_GRAY, 1), [&](int, unsigned char* row) {
                     std::memset(row, 0, 3);
                     for (int x = w / 2; x < w; ++x) row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
                   }, {0, 0, 0, 255}, {255, 255, 255, 255}});
  PngSpec interlaced(w, h, PNG_COLOR_TYPE_RGB_ALPHA, 8, true);
  cases.push_back({"interlaced RGBA", interlaced, [&](int, unsigned char* row) {
                     for (int x = 0; x < w; ++x) {
                       const unsigned char rgba[4] = {10, 20, 30, static_cast<unsigned char>(x < w / 2 ? 255 : 128)};
                       std::memcpy(row + x * 4, rgba, 4);
                     }
                   }, {10, 20, 30, 255}, {10, 20, 30, 128}});
  palette.interlaced = true;
  palette.bitDepth = 8;
  cases.push_back({"interlaced palette", palette, [&](int, unsigned char* row) {
                     for (int x = 0; x < w; ++x) row[x] = x < w / 2 ? 1 : 0;
                   }, {0, 0, 255, 255}, {255, 0, 0, 255}});
  for (const auto& c : cases) {
    const std::string bytes = encodePng(c.spec, c.fill);
    for (auto [coverW, coverH] : {std::pair{0, 0}, std::pair{10, 8}}) {
      SCOPED_TRACE(std::string(c.name) + (coverW ? " scaled" : " full"));
      DecodedImage image;
      ASSERT_NO_THROW(image = decodeImage(bytes, {}, coverW, coverH));
      ASSERT_EQ(image.width, coverW ? 10 : w);
      ASSERT_EQ(image.rgba.size(), static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4);
      for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(pixel(image, 0, image.height - 1)[i], c.left[i], 1) << i;
        EXPECT_NEAR(pixel(image, image.width - 1, 0)[i], c.right[i], 1) << i;
      }
    }
  }
  // Damaged and truncated PNGs are refused.
  const std::string good = solidPng(64, 64, 1, 2, 3);
  std::string badCrc = good;
  badCrc[29] ^= 0x55;  // IHDR's checksum
  for (const std::string& bytes : {good.substr(0, good.size() - 30), good.substr(0, 40), badCrc}) {
    EXPECT_THROW(decodeImage(bytes), ImageError);
    EXPECT_THROW(decodeImage(bytes, {}, 8, 8), ImageError);
  }
}

TEST(PictureDecode, AJpegIsDecodedScaledDownToCoverTheCard) {
  // Left half red, right half blue: the scaled picture keeps both.
  const std::string photo = encodeJpeg(1920, 1080, [](int x, int, unsigned char* p) {
    p[0] = x < 960 ? 220 : 10;
    p[1] = 10;
    p[2] = x < 960 ? 10 : 220;
  });
  PictureHeader header;
  const DecodedImage card = decodeImage(photo, {}, 288, 162, &header);
  EXPECT_EQ(header.format, PictureFormat::jpeg);
  EXPECT_EQ(header.width, 1920);
  EXPECT_EQ(card.width, 288);
  EXPECT_EQ(card.height, 162);
  EXPECT_NEAR(pixel(card, 20, 80)[0], 220, 12);
  EXPECT_NEAR(pixel(card, 20, 80)[2], 10, 12);
  EXPECT_NEAR(pixel(card, 270, 80)[2], 220, 12);
  EXPECT_EQ(pixel(card, 270, 80)[3], 255);
  // Full size when no size is asked, or a larger one than the picture (never scaled up).
  EXPECT_EQ(decodeImage(photo).width, 1920);
  EXPECT_EQ(decodeImage(photo, {}, 4000, 3000).height, 1080);
  // A tall frame needs the full height: the width follows the aspect.
  const DecodedImage tall = decodeImage(photo, {}, 100, 400);
  EXPECT_EQ(tall.height, 400);
  EXPECT_GE(tall.width, 711);
}

void gradient(int x, int y, unsigned char* p) {
  p[0] = static_cast<unsigned char>(x * 3);
  p[1] = static_cast<unsigned char>(y * 5);
  p[2] = static_cast<unsigned char>(x + y);
}

// Sets the size a JPEG's frame header (SOF0 or SOF2) declares; only the header is read for it.
std::string declaringSize(std::string jpeg, int width, int height) {
  std::size_t sof = jpeg.find("\xFF\xC2");
  if (sof == std::string::npos) sof = jpeg.find("\xFF\xC0");
  EXPECT_NE(sof, std::string::npos);
  jpeg[sof + 5] = static_cast<char>(height >> 8);
  jpeg[sof + 6] = static_cast<char>(height & 0xFF);
  jpeg[sof + 7] = static_cast<char>(width >> 8);
  jpeg[sof + 8] = static_cast<char>(width & 0xFF);
  return jpeg;
}

// A restart marker right after SOI carries no length; a hand-written marker walk read the next
// marker as one and took a progressive file for a baseline one, so it got the baseline cap.
TEST(PictureDecode, AJpegThatKeepsEveryCoefficientGetsTheProgressiveCapWhateverPrecedesItsFrame) {
  const std::string progressive = encodeJpeg(64, 48, gradient, 90, TJFLAG_PROGRESSIVE);
  const std::string baseline = encodeJpeg(64, 48, gradient);
  auto withRestartMarker = [](const std::string& jpeg) { return jpeg.substr(0, 2) + "\xFF\xD0" + jpeg.substr(2); };
  DecodeLimits tight;
  tight.maxProgressivePixels = 64 * 48 - 1;
  struct Case {
    const char* name;
    std::string bytes;
    bool refused;
  } cases[] = {
      {"progressive", progressive, true},
      {"progressive after a restart marker", withRestartMarker(progressive), true},
      {"one scan per component", encodeJpegScanPerComponent(64, 48, gradient), true},
      {"baseline", baseline, false},
      {"baseline after a restart marker", withRestartMarker(baseline), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refused) {
      EXPECT_THROW(readPictureHeader(c.bytes, tight), ImageError);
      EXPECT_THROW(decodeImage(c.bytes, tight, 16, 12), ImageError);
    } else {
      EXPECT_EQ(readPictureHeader(c.bytes, tight).width, 64);
    }
    // Under the usual limits every one decodes.
    const DecodedImage card = decodeImage(c.bytes, {}, 16, 12);
    EXPECT_EQ(card.width, 16);
    EXPECT_EQ(card.height, 12);
  }
  // The attack at full size: 8000 x 5000 is within the baseline cap, and 2.5 times the
  // progressive one.
  EXPECT_EQ(readPictureHeader(declaringSize(withRestartMarker(baseline), 8000, 5000)).width, 8000);
  for (const std::string& bytes : {declaringSize(withRestartMarker(progressive), 8000, 5000),
                                   declaringSize(progressive, 8000, 5000)}) {
    EXPECT_THROW(readPictureHeader(bytes), ImageError);
    EXPECT_THROW(decodeImage(bytes, {}, 288, 432), ImageError);
  }
}

// A JPEG segment: the marker, the length and the data.
std::string jpegSegment(unsigned char code, const std::string& data) {
  const std::size_t length = data.size() + 2;
  return std::string{'\xFF', static_cast<char>(code), static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)} + data;
}

// A PNG chunk with its checksum.
std::string pngChunk(const std::string& type, const std::string& data) {
  const std::string typed = type + data;
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char c : typed) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  crc ^= 0xFFFFFFFFu;
  std::string out;
  for (std::uint32_t value : {static_cast<std::uint32_t>(data.size()), crc}) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
    if (out.size() == 4) out += typed;
  }
  return out;
}

// What a slimmer keeps of `bytes` given in pieces of `piece` bytes.
std::string slimmed(const std::string& bytes, std::size_t piece) {
  PictureSlimmer slimmer;
  for (std::size_t at = 0; at < bytes.size(); at += piece) slimmer.append(std::string_view(bytes).substr(at, piece));
  EXPECT_EQ(slimmer.received(), bytes.size());
  return slimmer.finish();
}

// A host can pad a picture up to the download cap with bytes the decoder skips: comments,
// metadata, fill bytes, anything after the end. They are dropped as they arrive, wherever the
// pieces break, and what is kept decodes as the padded picture does.
TEST(PictureSlimmer, WhatNoDecodeReadsIsDroppedAndTheRestDecodesAsTheWhole) {
  const std::string baseline = encodeJpeg(64, 48, gradient);
  const std::string progressive = encodeJpeg(64, 48, gradient, 90, TJFLAG_PROGRESSIVE);
  ASSERT_EQ(baseline.substr(2, 4), std::string("\xFF\xE0\x00\x10", 4));  // JFIF's APP0 comes first
  const std::string jfif = baseline.substr(2, 18);
  const std::string afterJfif = baseline.substr(20);
  const std::string comment = jpegSegment(0xFE, std::string(60000, 'c'));
  const std::string metadata = jpegSegment(0xE1, "Exif" + std::string(50000, 'e')) +
                               jpegSegment(0xE2, "ICC_PROFILE" + std::string(30000, 'i')) +
                               jpegSegment(0xEF, std::string(1000, 'x'));
  // Fill bytes before a marker, and a comment between two scans of the progressive picture.
  const std::size_t secondScan = progressive.find("\xFF\xDA", progressive.find("\xFF\xDA") + 2);
  ASSERT_NE(secondScan, std::string::npos);
  const std::string betweenScans = progressive.substr(0, secondScan) + std::string(5000, '\xFF') + comment +
                                   progressive.substr(secondScan);
  // JFIF's segment with a thumbnail: only its first 14 bytes are read.
  const std::string withThumbnail = "\xFF\xD8" + jpegSegment(0xE0, jfif.substr(4) + std::string(16 * 16 * 3, 't')) + afterJfif;
  // Without JFIF, Adobe's segment says the samples are RGB: dropped, the colours would change.
  const std::string adobe = "Adobe" + std::string("\x00\x64\x00\x00\x00\x00\x00", 7);
  const std::string rgbByAdobe = "\xFF\xD8" + jpegSegment(0xEE, adobe + std::string(2000, 'a')) + afterJfif;
  std::string restarts;  // and TEM: markers without a segment, which mean nothing outside a scan
  for (int i = 0; i < 5000; ++i) restarts += std::string("\xFF\xD7\xFF\x01", 4);

  const auto rgba = [](int width, int height) {
    return encodePng(PngSpec(width, height), [width](int y, unsigned char* row) {
      for (int x = 0; x < width; ++x) {
        row[x * 4] = static_cast<unsigned char>(x * 9);
        row[x * 4 + 1] = static_cast<unsigned char>(y * 7);
        row[x * 4 + 2] = 50;
        row[x * 4 + 3] = static_cast<unsigned char>(x * 20);
      }
    });
  };
  const std::string png = rgba(12, 9);
  const std::size_t idat = png.find("IDAT") - 4;
  const std::string text = pngChunk("tEXt", "Comment" + std::string(1, '\0') + std::string(300000, 'p'));
  const std::size_t iend = png.find("IEND") - 4;
  std::string emptyData;
  for (int i = 0; i < 1000; ++i) emptyData += pngChunk("IDAT", "");
  const std::string padded = png.substr(0, idat) + text + pngChunk("prVt", std::string(200000, 'v')) + emptyData +
                             png.substr(idat, iend - idat) + emptyData + pngChunk("zTXt", std::string(1000, 'z')) +
                             png.substr(iend) + std::string(5000, 'q');
  PngSpec spec(8, 8, PNG_COLOR_TYPE_PALETTE);
  spec.palette = {{255, 0, 0}, {0, 0, 255}};
  std::string palette = encodePng(spec, [](int y, unsigned char* row) {
    for (int x = 0; x < 8; ++x) row[x] = static_cast<unsigned char>((x + y) % 2);
  });
  const std::size_t paletteData = palette.find("IDAT") - 4;
  palette.insert(paletteData, pngChunk("tRNS", std::string("\x00\xFF", 2)));

  struct Case {
    const char* name;
    std::string bytes;
    std::string kept;  // what must be kept; empty: only much less than given
  } cases[] = {
      {"JPEG behind comments and metadata", "\xFF\xD8" + comment + metadata + jfif + comment + afterJfif, baseline},
      {"JPEG with fill bytes and bytes after its end", "\xFF\xD8" + std::string(30000, '\xFF') + baseline.substr(2) + std::string(40000, 'z'),
       baseline},
      {"JPEG with restart markers and DNL outside its scans", "\xFF\xD8" + jpegSegment(0xDC, std::string(30000, 'n')) + restarts + baseline.substr(2),
       baseline},
      {"progressive JPEG with a comment between scans", betweenScans, progressive},
      {"JFIF with a thumbnail", withThumbnail, baseline},
      {"RGB told by Adobe's segment", rgbByAdobe, ""},
      {"PNG with ancillary chunks and bytes after its end", padded, png},
      {"palette PNG with transparency", palette.substr(0, paletteData) + text + palette.substr(paletteData), palette},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string kept = slimmed(c.bytes, c.bytes.size());
    for (std::size_t piece : {1, 7, 4096}) EXPECT_EQ(slimmed(c.bytes, piece), kept) << "pieces of " << piece;
    if (!c.kept.empty()) {
      EXPECT_EQ(kept, c.kept);
    } else {
      EXPECT_LT(kept.size(), c.bytes.size() - 1900);
    }
    const DecodedImage whole = decodeImage(c.bytes);
    const DecodedImage slim = decodeImage(kept);
    EXPECT_EQ(slim.width, whole.width);
    EXPECT_TRUE(slim.rgba == whole.rgba);
  }
  // Adobe's word was kept: the samples were read as RGB, not as YCbCr (green 50 there).
  EXPECT_GT(std::abs(pixel(decodeImage(slimmed(rgbByAdobe, 5)), 10, 10)[1] - pixel(decodeImage(baseline), 10, 10)[1]), 30);
  EXPECT_EQ(pixel(decodeImage(slimmed(palette, 3)), 0, 0)[3], 0);
}

bool decodes(const std::string& bytes) {
  try {
    decodeImage(bytes);
    return true;
  } catch (const ImageError&) {
    return false;
  }
}

// What is not a picture, or stops being one where it breaks, passes as it came: the decode takes
// or refuses it as before.
TEST(PictureSlimmer, NoPictureOrABrokenOneIsTakenOrRefusedAsBefore) {
  const std::string jpeg = encodeJpeg(32, 32, gradient);
  const std::string comment = jpegSegment(0xFE, std::string(1000, 'c'));
  const std::string png = solidPng(4, 4, 1, 2, 3);
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t dropped;  // of the bytes given
  } cases[] = {
      {"a page", "<html>not found</html>", 0},
      {"empty", "", 0},
      {"short of a signature", "\xFF\xD8", 0},
      {"garbage after the signature", std::string("\xFF\xD8\xFF", 3) + std::string(5000, '\xA5'), 0},
      {"garbage between segments", jpeg.substr(0, 20) + "\x12\x34" + comment + jpeg.substr(20), 0},
      {"a segment length below 2", jpeg.substr(0, 20) + std::string("\xFF\xFE\x00\x01", 4) + comment + jpeg.substr(20), 0},
      {"cut short in a comment", jpeg.substr(0, 20) + comment.substr(0, 500), 500},
      {"a chunk type of no letters", png.substr(0, 33) + pngChunk("a\x01\x02z", "x") + png.substr(33), 0},
      {"cut short in a chunk header", png.substr(0, 37), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string kept = slimmed(c.bytes, 1);
    EXPECT_EQ(kept.size(), c.bytes.size() - c.dropped);
    EXPECT_EQ(kept, c.bytes.substr(0, kept.size()));
    EXPECT_EQ(slimmed(c.bytes, 4096), kept);
    EXPECT_EQ(decodes(kept), decodes(c.bytes));
  }
  // A picture cut short stays refused, whatever part of it was dropped.
  EXPECT_FALSE(decodes(slimmed(jpeg.substr(0, 20) + comment.substr(0, 500), 1)));
  // So does one with bytes where a marker must be after a segment that is dropped (found by
  // fuzzing, once spare bytes after a scan no longer refused a picture).
  const std::string afterComment = "\xFF\xD8" + comment + "\x12\x34" + jpeg.substr(2);
  EXPECT_FALSE(decodes(afterComment));
  EXPECT_FALSE(decodes(slimmed(afterComment, 7)));
  // So does a PNG whose image data a chunk breaks in two: libpng reads one run of IDATs, and what
  // follows the run stays out, the rest of the data too.
  const std::string split = encodePng(PngSpec(64, 64, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 0),
                                      [](int, unsigned char* row) { std::memset(row, 7, 64 * 4); });
  const std::size_t second = split.find("IDAT", split.find("IDAT") + 4);
  ASSERT_NE(second, std::string::npos);
  const std::string broken = split.substr(0, second - 4) + pngChunk("tEXt", "a") + split.substr(second - 4);
  EXPECT_TRUE(decodes(slimmed(split, 100)));
  EXPECT_FALSE(decodes(broken));
  EXPECT_FALSE(decodes(slimmed(broken, 100)));
}

// libjpeg-turbo decodes a sequential scan by a fast path while a few KiB follow in its buffer, and
// by a slow one near the end. On damaged scans the two differ: they leave a different number of
// spare bytes unread ("extraneous bytes before marker"), only the slow one reports a bad Huffman
// code, and the fast one decodes a stuffed 0xFF written with a fill byte ("FF FF 00") into other
// pixels. What the slimmer drops after a scan (segments, bytes after the end) switched the path for
// its last blocks: a picture shown whole was refused slimmed, or shown otherwise.
TEST(PictureSlimmer, APictureThatDecodesWholeDecodesSlimmedToTheSamePixels) {
  struct Picture {
    std::string name;
    std::string scan;  // up to the end of the scan, without the end marker
  };
  std::vector<Picture> pictures;
  for (auto [kind, subsampling] : {std::pair{"grey", TJSAMP_GRAY}, std::pair{"4:2:0", TJSAMP_420}}) {
    for (int width : {16, 40}) {
      const std::string jpeg = encodeJpeg(width, 24, gradient, 90, 0, subsampling);
      ASSERT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
      const std::string scan = jpeg.substr(0, jpeg.size() - 2);
      const std::string name = std::to_string(width) + "x24 " + kind;
      for (int spare = 1; spare <= 8; ++spare) {
        pictures.push_back({name + " with " + std::to_string(spare) + " spare bytes", scan + std::string(static_cast<std::size_t>(spare), 'Z')});
      }
      // Seventeen one bits (stuffed 0xFF bytes) are no code of any table.
      for (std::size_t back = 1; back <= 16; ++back) {
        pictures.push_back({name + " with a bad code " + std::to_string(back) + " bytes before its end",
                            scan.substr(0, scan.size() - back) + std::string("\xFF\x00\xFF\x00\xFF\x00", 6) + scan.substr(scan.size() - back)});
      }
      const std::size_t stuffed = scan.find(std::string("\xFF\x00", 2), scan.find("\xFF\xDA") + 2);
      ASSERT_NE(stuffed, std::string::npos);
      pictures.push_back({name + " with a fill byte before a stuffed 0xFF", scan.substr(0, stuffed) + "\xFF" + scan.substr(stuffed)});
    }
  }
  int decodedWhole = 0;
  for (const auto& p : pictures) {
    for (const auto& [padding, whole] : {std::pair<std::string, std::string>{"bytes after its end", p.scan + "\xFF\xD9" + std::string(6000, '\0')},
                                         {"a comment after its scan", p.scan + jpegSegment(0xFE, std::string(6000, 'c')) + "\xFF\xD9"}}) {
      SCOPED_TRACE(p.name + ", then " + padding);
      if (!decodes(whole)) continue;  // damaged: refused whole as slimmed
      ++decodedWhole;
      const std::string kept = slimmed(whole, 4096);
      EXPECT_LE(kept.size(), p.scan.size() + 2);
      for (auto [width, height] : {std::pair{0, 0}, std::pair{10, 6}}) {
        const DecodedImage shown = decodeImage(whole, {}, width, height);
        DecodedImage slim;
        EXPECT_NO_THROW(slim = decodeImage(kept, {}, width, height)) << width << "x" << height;
        EXPECT_EQ(slim.width, shown.width);
        EXPECT_TRUE(slim.rgba == shown.rgba);
      }
    }
  }
  EXPECT_GE(decodedWhole, 30);
  // A picture cut short in its scan stays refused, with or without bytes after it.
  const std::string cut = pictures.front().scan.substr(0, pictures.front().scan.size() - 30);
  EXPECT_FALSE(decodes(cut));
  EXPECT_FALSE(decodes(cut + "\xFF\xD9"));
  EXPECT_FALSE(decodes(cut + "\xFF\xD9" + std::string(6000, '\0')));
}

// A picture whose codes leave blocks' detail to damage to show: sharp edges and noise-like texture.
void busy(int x, int y, unsigned char* p) {
  p[0] = static_cast<unsigned char>(x * 2 + (x * y % 7) * 9);
  p[1] = static_cast<unsigned char>(y * 3 + ((x / 5 + y / 3) % 2) * 40);
  p[2] = static_cast<unsigned char>(x + y + ((x ^ y) & 15) * 4);
}

// Where the first scan's entropy-coded data begins: past the SOS segment.
std::size_t firstScanData(const std::string& jpeg) {
  const std::size_t sos = jpeg.find("\xFF\xDA");
  EXPECT_NE(sos, std::string::npos);
  return sos + 2 + (static_cast<std::size_t>(static_cast<unsigned char>(jpeg[sos + 2])) << 8 | static_cast<unsigned char>(jpeg[sos + 3]));
}

struct ScanCase {
  std::string name;
  std::string scan;  // up to the end of the last scan, without the end marker
  bool shown;
};

// Each case ended three ways (its end marker, bytes after it, a comment before it), whole and
// slimmed, at full size and reduced: shown to the intact picture's pixels, or refused.
void expectShownOrRefused(const std::string& intact, const std::vector<ScanCase>& cases) {
  for (auto [width, height] : {std::pair{0, 0}, std::pair{24, 16}}) {
    const DecodedImage expected = decodeImage(intact, {}, width, height);
    for (const auto& c : cases) {
      for (const auto& [after, whole] : {std::pair<std::string, std::string>{"its end", c.scan + "\xFF\xD9"},
                                         {"bytes after its end", c.scan + "\xFF\xD9" + std::string(6000, '\0')},
                                         {"a comment after its scan", c.scan + jpegSegment(0xFE, std::string(6000, 'c')) + "\xFF\xD9"}}) {
        for (const auto& [form, bytes] : {std::pair<std::string, std::string>{"whole", whole}, {"slimmed", slimmed(whole, 97)}}) {
          SCOPED_TRACE(c.name + ", then " + after + ", " + form + " at " + std::to_string(width) + "x" + std::to_string(height));
          if (!c.shown) {
            EXPECT_THROW(decodeImage(bytes, {}, width, height), ImageError);
            continue;
          }
          DecodedImage shown;
          ASSERT_NO_THROW(shown = decodeImage(bytes, {}, width, height));
          EXPECT_EQ(shown.width, expected.width);
          EXPECT_TRUE(shown.rgba == expected.rgba);
        }
      }
    }
  }
}

// A one-byte change in a scan's data can make the decoder misread its codes and decode every block
// before the data ends, garbled, leaving the rest unread. That picture is refused, whole or slimmed,
// whatever follows it; a few spare bytes after an intact scan's data still pass, to the same pixels.
TEST(PictureDecode, AScanDamagedSoThatItEndsBeforeItsDataIsRefusedWholeAndSlimmed) {
  const std::string intact = encodeJpeg(96, 64, busy);
  const std::size_t data = firstScanData(intact);
  const std::string scan = intact.substr(0, intact.size() - 2);  // without the end marker
  std::vector<ScanCase> cases;
  // Each of these leaves from 128 to 1115 bytes of the scan's data unread.
  for (auto [at, flip] : {std::pair<std::size_t, int>{0, 0x10}, {310, 0x10}, {742, 0x10}, {1232, 0x80}, {1836, 0x01}, {2497, 0x80}}) {
    ASSERT_LT(data + at, scan.size());
    std::string damaged = scan;
    damaged[data + at] = static_cast<char>(damaged[data + at] ^ flip);
    cases.push_back({"byte " + std::to_string(at) + " of the scan's data changed", damaged, false});
  }
  for (int spare : {1, 8}) cases.push_back({std::to_string(spare) + " spare bytes after the scan", scan + std::string(static_cast<std::size_t>(spare), 'Z'), true});
  // Spare bytes on both sides of a comment count together: the slimmer drops it and joins them
  // (found by fuzzing).
  for (std::size_t spare : {1, 8}) {
    cases.push_back({std::to_string(spare) + " spare bytes on both sides of a comment",
                     scan + std::string(spare, 'Z') + jpegSegment(0xFE, "note") + std::string(spare, 'Z'), spare == 1});
  }
  cases.push_back({"intact", scan, true});
  expectShownOrRefused(intact, cases);
}

// An encoder ends each interval between restart markers where its blocks' codes end. A one-byte
// change can make the decoder end an interval's blocks a few bytes early, garbled; the bytes it left
// passed as spare ones (libjpeg counts those it has read ahead, but reports them at a later marker
// or not at all) and the picture was shown. Bytes before a restart marker refuse it, whole or
// slimmed; spare bytes after the last scan still pass, to the same pixels.
TEST(PictureDecode, BytesLeftBeforeARestartMarkerRefuseThePictureWholeAndSlimmed) {
  struct Fixture {
    const char* name;
    bool progressive;
    std::vector<std::pair<std::size_t, int>> damages;  // bytes of the data changed, and how
  };
  // Each of these leaves from 1 to 8 bytes before a restart marker.
  const Fixture fixtures[] = {
      {"baseline", false, {{185, 0x10}, {392, 0x01}, {606, 0x80}, {804, 0x01}, {1004, 0x10}, {1193, 0x80}, {1401, 0x01}}},
      {"progressive", true, {{136, 0x01}, {180, 0x80}, {261, 0x80}, {290, 0x80}, {532, 0x01}}},
  };
  for (const Fixture& f : fixtures) {
    // A restart marker after every three MCUs, as the damaged pictures found had.
    const std::string intact = encodeJpegWithRestarts(96, 64, busy, 3, f.progressive);
    const std::size_t data = firstScanData(intact);
    const std::string scan = intact.substr(0, intact.size() - 2);  // without the end marker
    std::vector<ScanCase> cases;
    for (auto [at, flip] : f.damages) {
      ASSERT_LT(data + at, scan.size());
      std::string damaged = scan;
      damaged[data + at] = static_cast<char>(damaged[data + at] ^ flip);
      cases.push_back({std::string(f.name) + ", byte " + std::to_string(at) + " of the data changed", damaged, false});
    }
    std::vector<std::size_t> restarts;
    for (std::size_t i = data; i + 1 < scan.size(); ++i) {
      const auto code = static_cast<unsigned char>(scan[i + 1]);
      if (scan[i] == '\xFF' && code >= 0xD0 && code <= 0xD7) restarts.push_back(i);
    }
    ASSERT_GE(restarts.size(), 7u) << f.name;
    for (std::size_t at : {restarts.front(), restarts.back()}) {
      for (std::size_t spare : {1, 3}) {
        cases.push_back({std::string(f.name) + ", " + std::to_string(spare) + " bytes before the restart marker at " + std::to_string(at),
                         scan.substr(0, at) + std::string(spare, 'Z') + scan.substr(at), false});
      }
    }
    cases.push_back({std::string(f.name) + ", a spare byte after the last scan", scan + "Z", true});
    cases.push_back({std::string(f.name) + ", intact", scan, true});
    expectShownOrRefused(intact, cases);
  }
}

// By how much the process's peak resident memory grew while `work` ran, in MiB.
long peakGrowthMib(const std::function<void()>& work) {
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  work();
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  return (after.ru_maxrss - before.ru_maxrss) / 1024;
}

// libpng allocated and cleared what a text chunk declares before reading it (a 1 GiB zTXt in a
// file of 200 bytes), and kept every text it inflated (each up to its 4 MiB limit). Pictures from
// the disk cache reach the decoder unslimmed: it reads no chunk the picture does not need, and
// refuses one that declares more than the file holds once the file ends.
TEST(PictureDecode, NoChunkTakesMemoryForWhatItDeclares) {
  const std::string plain = solidPng(4, 4, 10, 20, 30);
  const std::size_t data = plain.find("IDAT") - 4;
  std::string declaresGiB = pngChunk("zTXt", "Comment" + std::string(2, '\0') + std::string(100, 'x'));
  declaresGiB.replace(0, 4, std::string("\x40\x00\x00\x00", 4));
  const std::string huge = plain.substr(0, data) + declaresGiB + plain.substr(data);
  EXPECT_LT(huge.size(), 250u);
  // A text chunk of 16 MiB in a file of 200 bytes.
  std::string pastEnd = pngChunk("tEXt", "Title" + std::string(1, '\0') + "x");
  pastEnd.replace(0, 4, std::string("\x01\x00\x00\x00", 4));
  const std::string unreadable = plain.substr(0, data) + pastEnd + plain.substr(data);

  // 4 MiB of text deflate to a few KiB: 200 of them.
  const std::string text((4u << 20) - 64, 'a');
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string deflated(size, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                      static_cast<uLong>(text.size()), 9), Z_OK);
  deflated.resize(size);
  const std::string inflating = pngChunk("zTXt", "Comment" + std::string(2, '\0') + deflated);
  std::string many = plain.substr(0, data);
  for (int i = 0; i < 200; ++i) many += inflating;
  many += plain.substr(data);
  EXPECT_LT(many.size(), 1u << 20);

  const DecodedImage expected = decodeImage(plain);
  const long growth = peakGrowthMib([&] {
    EXPECT_THROW(decodeImage(huge), ImageError);
    EXPECT_THROW(decodeImage(huge, {}, 2, 2), ImageError);
    EXPECT_THROW(decodeImage(unreadable), ImageError);
    DecodedImage image;
    ASSERT_NO_THROW(image = decodeImage(many));
    EXPECT_TRUE(image.rgba == expected.rgba);
  });
  EXPECT_LT(growth, 64) << "MiB";
}

TEST(DecodeBudget, ReservesReleasesWaitsInTurnAndRefusesWhatCanNeverFit) {
  DecodeBudget budget(100);
  {
    const auto first = budget.reserve(60);
    const auto second = budget.reserve(40);
    EXPECT_EQ(budget.inUse(), 100u);
  }
  EXPECT_EQ(budget.inUse(), 0u);

  // More than the whole budget is refused at once, with a reason, rather than waited for.
  try {
    budget.reserve(101);
    FAIL() << "a reservation larger than the budget was granted";
  } catch (const ImageError& error) {
    EXPECT_NE(std::string(error.what()).find("too large to decode"), std::string::npos) << error.what();
  }
  EXPECT_EQ(budget.inUse(), 0u);

  // A reservation that does not fit waits until enough is released.
  std::optional<DecodeBudget::Reservation> held(budget.reserve(70));
  auto waiting = std::async(std::launch::async, [&] { return budget.reserve(50).bytes(); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  held.reset();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), 50u);
  EXPECT_EQ(budget.inUse(), 0u);

  // A cancelled task stops waiting, and leaves no place in the queue behind.
  held.emplace(budget.reserve(90));
  std::stop_source stop;
  auto cancelled = std::async(std::launch::async, [&] {
    platform::StopTokenScope scope(stop.get_token());
    try {
      budget.reserve(20);
      return false;
    } catch (const platform::Cancelled&) {
      return true;
    }
  });
  EXPECT_EQ(cancelled.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  stop.request_stop();
  ASSERT_EQ(cancelled.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(cancelled.get());
  EXPECT_EQ(budget.reserve(10).bytes(), 10u);
  held.reset();
  EXPECT_EQ(budget.inUse(), 0u);
}

TEST(DecodeBudget, APictureNeedingMoreThanTheBudgetIsRefusedAndOneWithinItDecodes) {
  // 512 x 512, no subsampling: 1.5 MiB of coefficients kept while it decodes, whatever the size.
  const std::string progressive = encodeJpeg(512, 512, gradient, 90, TJFLAG_PROGRESSIVE, TJSAMP_444);
  const std::string baseline = encodeJpeg(512, 512, gradient, 90, 0, TJSAMP_444);
  const std::string interlaced = encodePng(PngSpec(512, 512, PNG_COLOR_TYPE_RGB, 8, true), [](int y, unsigned char* row) {
    for (int x = 0; x < 512 * 3; ++x) row[x] = static_cast<unsigned char>(x + y);
  });
  DecodeBudget small(2u << 20);
  DecodeLimits limits;
  limits.budget = &small;
  EXPECT_THROW(decodeImage(progressive, limits, 64, 64), ImageError);
  EXPECT_THROW(decodeImage(baseline, limits), ImageError);     // 1 MiB of result, and the rows
  EXPECT_THROW(decodeImage(interlaced, limits, 64, 64), ImageError);  // the whole picture before any row
  EXPECT_EQ(small.inUse(), 0u);
  // Scaled in the decoder, a baseline JPEG needs rows, not the picture.
  EXPECT_EQ(decodeImage(baseline, limits, 64, 64).width, 64);

  DecodeBudget enough(8u << 20);
  limits.budget = &enough;
  for (const std::string* bytes : {&progressive, &baseline, &interlaced}) {
    EXPECT_EQ(decodeImage(*bytes, limits, 64, 64).width, 64);
    EXPECT_EQ(decodeImage(*bytes, limits).width, 512);
  }
  EXPECT_EQ(enough.inUse(), 0u);
}

// libjpeg is held to what the decode reserved: the estimate must cover what it really allocates
// for every shape of picture (wide ones need the most rows), or real pictures would be refused.
TEST(DecodeBudget, TheReservationCoversWhatLibjpegAllocates) {
  for (int subsampling : {TJSAMP_444, TJSAMP_420, TJSAMP_GRAY, TJSAMP_411}) {
    for (int flags : {0, TJFLAG_PROGRESSIVE}) {
      const std::string wide = encodeJpeg(8192, 24, gradient, 90, flags, subsampling);
      SCOPED_TRACE(std::to_string(subsampling) + (flags ? " progressive" : " baseline"));
      EXPECT_NO_THROW(decodeImage(wide));
      EXPECT_NO_THROW(decodeImage(wide, {}, 1024, 3));
      EXPECT_NO_THROW(decodeImage(wide, {}, 100, 1));
    }
  }
  EXPECT_NO_THROW(decodeImage(encodeJpegScanPerComponent(8192, 24, gradient)));
}

}  // namespace
}  // namespace tavek::ui
