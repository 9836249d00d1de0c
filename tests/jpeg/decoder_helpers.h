// Helpers of the decoder tests: decoding through the exports into plain pixels,
// chunked decoding, and (natively) libjpeg-turbo as the encoder of test streams and
// as the reference decoder.
#pragma once

#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "include/rastra.h"
#include "tests/support/dib_builder.h"
#include "tests/support/hash.h"

#ifndef _WIN32
#include <stdio.h>

#include <jpeglib.h>
#endif

namespace decoder_test {

using Bytes = std::vector<uint8_t>;

// A decoded picture: blue, green, red per pixel, top row first.
struct Image {
  int width = 0, height = 0;
  Bytes bgr;
  bool operator==(const Image& other) const {
    return width == other.width && height == other.height && bgr == other.bgr;
  }
};

// The pixels of a 24-bit DIB, top row first, with its header checked.
inline Image ImageOf(HGLOBAL dib) {
  Image image;
  BYTE* p = static_cast<BYTE*>(GlobalLock(dib));
  BITMAPINFOHEADER header;
  memcpy(&header, p, sizeof(header));
  EXPECT_EQ(40u, header.biSize);
  EXPECT_EQ(24, header.biBitCount);
  EXPECT_EQ(1, header.biPlanes);
  EXPECT_EQ(0u, header.biCompression);
  EXPECT_EQ(0u, header.biSizeImage);
  image.width = header.biWidth;
  image.height = header.biHeight;
  size_t stride = ((size_t)image.width * 3 + 3) / 4 * 4;
  EXPECT_EQ(40 + stride * image.height, GlobalSize(dib));
  for (int y = 0; y < image.height; y++) {
    const BYTE* row = p + 40 + (size_t)(image.height - 1 - y) * stride;
    image.bgr.insert(image.bgr.end(), row, row + 3 * image.width);
  }
  GlobalUnlock(dib);
  return image;
}

struct Decoded {
  int status = 0;
  Image image;
};

// With RASTRA_DUMP_DIR set, every stream a test decodes is written there (named by
// its hash), so a corpus of them can be hashed before and after a change
// (tests/jpeg/tools/decoder_corpus_hash.sh).
inline void DumpStream(const Bytes& stream) {
  const char* directory = getenv("RASTRA_DUMP_DIR");
  if (directory == nullptr || stream.empty()) return;
  std::string path =
      std::string(directory) + "/" + std::to_string(rastra_test::Fnv1a32(stream)) + ".jpg";
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  fwrite(stream.data(), 1, stream.size(), file);
  fclose(file);
}

// A whole-block decode through JpgDecMainHGLOBAL.
inline Decoded DecodeWhole(const Bytes& stream) {
  DumpStream(stream);
  Decoded result;
  HGLOBAL block = rastra_test::BlockFrom(stream.empty() ? Bytes{0} : stream);
  int width = -1, height = -1, status = 99;
  HGLOBAL dib = JpgDecMainHGLOBAL(block, (int)stream.size(), &width, &height, &status);
  GlobalFree(block);
  result.status = status;
  if (dib != nullptr) {
    result.image = ImageOf(dib);
    EXPECT_EQ(width, result.image.width);
    EXPECT_EQ(height, result.image.height);
    EXPECT_EQ(0, status);
    GlobalFree(dib);
  } else {
    EXPECT_NE(0, status);
  }
  return result;
}

// The stream in chunks cut at `cuts` (increasing offsets), each handed to
// JpgDecFirst / JpgDecNext with last flag 0, then a final call with no data and
// last flag 1. Returns the first result that is not 0.
inline Decoded DecodeChunked(const Bytes& stream, const std::vector<size_t>& cuts) {
  DumpStream(stream);
  Decoded result;
  std::vector<size_t> bounds = {0};
  for (size_t cut : cuts) bounds.push_back(cut);
  bounds.push_back(stream.size());
  HGLOBAL dib = nullptr;
  int status = 0;
  for (size_t i = 0; i + 1 < bounds.size() && status == 0; i++) {
    Bytes chunk(stream.begin() + bounds[i], stream.begin() + bounds[i + 1]);
    HGLOBAL block = rastra_test::BlockFrom(chunk.empty() ? Bytes{0} : chunk);
    if (i == 0)
      status = JpgDecFirst(block, (int)chunk.size(), &dib);
    else
      status = JpgDecNext(block, (int)chunk.size(), 0, &dib);
    GlobalFree(block);
  }
  if (status == 0) status = JpgDecNext(nullptr, 0, 1, &dib);
  result.status = status == 1 ? 0 : status;
  if (dib != nullptr) {
    result.image = ImageOf(dib);
    GlobalFree(dib);
  }
  return result;
}

// Cuts every 300 bytes: the decoder's fast paths need more data ahead than that, so
// a chunked decode takes the exact path everywhere.
inline std::vector<size_t> SmallCuts(size_t size) {
  std::vector<size_t> cuts;
  for (size_t at = 300; at < size; at += 300) cuts.push_back(at);
  return cuts;
}

// A whole decode (fast paths where they may run) against one in small chunks.
inline void ExpectWholeEqualsChunked(const Bytes& stream, const std::string& what) {
  Decoded whole = DecodeWhole(stream);
  Decoded chunked = DecodeChunked(stream, SmallCuts(stream.size()));
  EXPECT_EQ(whole.status, chunked.status) << what;
  EXPECT_TRUE(whole.image == chunked.image) << what;
}

inline double Psnr(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); i++) {
    double d = (double)a[i] - (double)b[i];
    sum += d * d;
  }
  if (sum == 0) return 99;
  return 10 * log10(255.0 * 255.0 / (sum / (double)a.size()));
}

// A deterministic photo-like picture, red green blue per pixel, top row first.
inline Bytes PhotoRgb(int w, int h, uint32_t seed = 1) {
  Bytes rgb;
  rgb.reserve((size_t)w * h * 3);
  uint32_t state = seed * 2654435761u + 99;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      state = state * 1664525u + 1013904223u;
      int noise = (int)(state >> 28) - 8;
      int edge = ((x / 7 + y / 5) % 3 == 0) ? 50 : 0;
      auto clamp = [](int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); };
      rgb.push_back(clamp(60 + (int)(80 * sin(x * 0.05) + 40 * cos(y * 0.07)) + edge + noise));
      rgb.push_back(clamp(120 + (x * 3 + y) % 90 - edge / 2 + noise));
      rgb.push_back(clamp(200 - (y * 2) % 150 + noise));
    }
  }
  return rgb;
}

#ifndef _WIN32

// What libjpeg-turbo is asked to make.
struct Encoding {
  int components = 3;
  int h[3] = {2, 1, 1}, v[3] = {2, 1, 1};
  int quality = 85;
  int restartInterval = 0;            // in MCUs
  bool progressive = false;           // libjpeg's standard script (with successive approximation)
  std::vector<jpeg_scan_info> scans;  // a script of our own, if not empty
  bool optimize = false;              // optimised Huffman tables
  bool rgb = false;                   // RGB samples (ids 'R', 'G', 'B' and an Adobe segment)
  bool adobe = true;                  // with rgb: whether the Adobe segment is written
  int ids[3] = {-1, -1, -1};          // component ids, when not -1
  bool forceBaseline = true;          // false: quantisation values above 255 stay 16-bit (SOF1)
};

inline Bytes LibjpegEncode(const Bytes& rgb, int w, int h, const Encoding& e) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = (JDIMENSION)w;
  c.image_height = (JDIMENSION)h;
  c.input_components = e.components;
  c.in_color_space = e.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  if (e.rgb) {
    jpeg_set_colorspace(&c, JCS_RGB);
    c.write_Adobe_marker = e.adobe ? TRUE : FALSE;
  }
  jpeg_set_quality(&c, e.quality, e.forceBaseline ? TRUE : FALSE);
  c.optimize_coding = e.optimize ? TRUE : FALSE;
  for (int i = 0; i < e.components; i++)
    if (e.ids[i] >= 0) c.comp_info[i].component_id = e.ids[i];
  for (int i = 0; i < e.components; i++) {
    c.comp_info[i].h_samp_factor = e.h[i];
    c.comp_info[i].v_samp_factor = e.v[i];
  }
  c.restart_interval = (unsigned)e.restartInterval;
  if (e.progressive) jpeg_simple_progression(&c);
  if (!e.scans.empty()) {
    c.scan_info = e.scans.data();
    c.num_scans = (int)e.scans.size();
  }
  jpeg_start_compress(&c, TRUE);
  Bytes grey;
  if (e.components == 1) {
    for (size_t i = 0; i < rgb.size(); i += 3) grey.push_back(rgb[i + 1]);
  }
  const Bytes& samples = e.components == 1 ? grey : rgb;
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = (JSAMPROW)&samples[(size_t)c.next_scanline * w * e.components];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  Bytes stream(out, out + size);
  jpeg_destroy_compress(&c);
  free(out);
  return stream;
}

// What jpegtran -progressive makes of a stream: its coefficients, unchanged, in
// libjpeg's standard progressive script.
inline Bytes LibjpegToProgressive(const Bytes& stream) {
  jpeg_decompress_struct d;
  jpeg_compress_struct c;
  jpeg_error_mgr derr, cerr;
  d.err = jpeg_std_error(&derr);
  c.err = jpeg_std_error(&cerr);
  jpeg_create_decompress(&d);
  jpeg_create_compress(&c);
  jpeg_mem_src(&d, stream.data(), (unsigned long)stream.size());
  jpeg_read_header(&d, TRUE);
  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&d);
  jpeg_copy_critical_parameters(&d, &c);
  jpeg_simple_progression(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  jpeg_write_coefficients(&c, coefficients);
  jpeg_finish_compress(&c);
  jpeg_finish_decompress(&d);
  Bytes result(out, out + size);
  jpeg_destroy_compress(&c);
  jpeg_destroy_decompress(&d);
  free(out);
  return result;
}

// libjpeg-turbo's own decode: the slow exact integer IDCT, no fancy upsampling,
// blue green red (grey replicated).
inline Image LibjpegDecode(const Bytes& stream) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, stream.data(), (unsigned long)stream.size());
  jpeg_read_header(&d, TRUE);
  d.dct_method = JDCT_ISLOW;
  d.do_fancy_upsampling = FALSE;
  // No block smoothing: it guesses the coefficients a cut progressive image lacks.
  d.do_block_smoothing = FALSE;
  bool grey = d.num_components == 1;
  d.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  Image image;
  image.width = (int)d.output_width;
  image.height = (int)d.output_height;
  Bytes row((size_t)image.width * d.output_components);
  while (d.output_scanline < d.output_height) {
    JSAMPROW p = row.data();
    jpeg_read_scanlines(&d, &p, 1);
    for (int x = 0; x < image.width; x++) {
      for (int c = 0; c < 3; c++) image.bgr.push_back(grey ? row[x] : row[3 * x + c]);
    }
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return image;
}

#endif

}  // namespace decoder_test
