// Helpers of the encoder tests: deterministic pictures as DIBs, encodes that return
// the stream's bytes, a fixture that restores the process-wide encoder settings,
// and (natively) libjpeg-turbo as the decoding oracle.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "include/rastra.h"
#include "tests/jpeg/encoder_model.h"
#include "tests/support/dib_builder.h"

#ifndef _WIN32
#include <setjmp.h>
#include <stdio.h>

#include <jpeglib.h>
#endif

namespace encoder_test {

using Bytes = std::vector<uint8_t>;

// Puts every setting back to its value at load: sampling 4, level 4, level-0
// tables of ones coding 64 coefficients, no comment.
inline void RestoreEncoderSettings() {
  JpgCodSetSubsample(4);
  JpgCodSetQEx(4);
  short ones[64];
  for (short& v : ones) v = 1;
  JpgCodSetQtable(ones, ones);
  JpgCodSetComment(nullptr, 0);
}

class EncoderTest : public ::testing::Test {
 protected:
  void SetUp() override { RestoreEncoderSettings(); }
  void TearDown() override { RestoreEncoderSettings(); }
};

// A deterministic photo-like picture: smooth gradients, an edge and some noise.
inline encoder_model::Picture PhotoLike(int w, int h, uint32_t seed = 1) {
  encoder_model::Picture p;
  p.w = w;
  p.h = h;
  uint32_t state = seed * 2654435761u + 12345;
  auto noise = [&state]() {
    state = state * 1664525u + 1013904223u;
    return (int)(state >> 27) - 16;
  };
  auto clamp = [](int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); };
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      int edge = (x * 3 + y * 2) % 97 < 40 ? 60 : 0;
      p.r.push_back(clamp(x * 255 / (w > 1 ? w - 1 : 1) / 2 + edge + noise()));
      p.g.push_back(clamp(y * 255 / (h > 1 ? h - 1 : 1) / 2 + 40 + noise()));
      p.b.push_back(clamp(((x + y) * 7) % 256 / 2 + 50 - edge / 2 + noise()));
      p.grey.push_back(clamp((x * 5 + y * 3) % 256 + noise()));
    }
  }
  return p;
}

// Uniform noise: the hardest thing to compress.
inline encoder_model::Picture Noise(int w, int h, uint32_t seed = 7) {
  encoder_model::Picture p;
  p.w = w;
  p.h = h;
  uint32_t state = seed;
  for (int i = 0; i < w * h; i++) {
    state = state * 1664525u + 1013904223u;
    p.r.push_back((uint8_t)(state >> 24));
    p.g.push_back((uint8_t)(state >> 16));
    p.b.push_back((uint8_t)(state >> 8));
    p.grey.push_back((uint8_t)(state >> 12));
  }
  return p;
}

inline HGLOBAL MakeColourDib(const encoder_model::Picture& p) {
  rastra_test::DibDescription description;
  description.width = p.w;
  description.height = p.h;
  description.bitCount = 24;
  for (size_t i = 0; i < p.r.size(); i++) {
    description.pixels.push_back((uint32_t)p.r[i] | (uint32_t)p.g[i] << 8 | (uint32_t)p.b[i] << 16);
  }
  return rastra_test::MakeDib(description);
}

// An 8-bit image of the grey samples, with a colour table given by `colour(index)`.
template <typename ColourOf>
HGLOBAL MakeIndexedDib(const encoder_model::Picture& p, ColourOf colour) {
  rastra_test::DibDescription description;
  description.width = p.w;
  description.height = p.h;
  description.bitCount = 8;
  description.pixels.assign(p.grey.begin(), p.grey.end());
  for (int i = 0; i < 256; i++) description.colours.push_back(colour(i));
  return rastra_test::MakeDib(description);
}

inline Bytes BlockPrefix(HGLOBAL block, DWORD size) {
  Bytes bytes(size);
  void* data = GlobalLock(block);
  if (data != nullptr) memcpy(bytes.data(), data, size);
  GlobalUnlock(block);
  return bytes;
}

// The stream of a one-call colour encode of a rectangle (empty on failure).
inline Bytes EncodeColour(HGLOBAL dib, int x, int y, int w, int h, int* status = nullptr) {
  DWORD size = 0;
  int code = 12345;
  HGLOBAL block = JpgCodMainHGLOBAL(dib, x, y, w, h, &size, &code);
  if (status != nullptr) *status = code;
  if (block == nullptr) return {};
  EXPECT_GE(GlobalSize(block), size);
  Bytes bytes = BlockPrefix(block, size);
  GlobalFree(block);
  return bytes;
}

inline Bytes EncodeGrey(HGLOBAL dib, int x, int y, int w, int h, int greyMode,
                        int* status = nullptr) {
  DWORD size = 0;
  int code = 12345;
  HGLOBAL block = JpgCodMainHGLOBAL_M(dib, x, y, w, h, greyMode, &size, &code);
  if (status != nullptr) *status = code;
  if (block == nullptr) return {};
  Bytes bytes = BlockPrefix(block, size);
  GlobalFree(block);
  return bytes;
}

inline Bytes EncodeWhole(HGLOBAL dib, const encoder_model::Picture& p) {
  return EncodeColour(dib, 0, 0, p.w, p.h);
}

// Offset of the first marker FF `code` at a segment boundary, following segment
// lengths from SOI; -1 when absent before SOS.
inline int FindSegment(const Bytes& s, uint8_t code) {
  size_t i = 2;
  while (i + 4 <= s.size() && s[i] == 0xFF) {
    if (s[i + 1] == code) return (int)i;
    if (s[i + 1] == 0xDA) return -1;
    i += 2 + (size_t)(s[i + 2] << 8 | s[i + 3]);
  }
  return -1;
}

// Where the entropy-coded data starts (after SOS), or 0.
inline size_t EntropyStart(const Bytes& s) {
  int sos = FindSegment(s, 0xDA);
  return sos < 0 ? 0 : (size_t)sos + 2 + (size_t)(s[sos + 2] << 8 | s[sos + 3]);
}

#ifndef _WIN32
// ---- libjpeg-turbo as oracle (native only) ------------------------------------

struct OracleError {
  jpeg_error_mgr manager;
  jmp_buf escape;
  int warnings = 0;
  char message[JMSG_LENGTH_MAX] = "";
};

inline void OracleExit(j_common_ptr info) {
  auto* error = reinterpret_cast<OracleError*>(info->err);
  info->err->format_message(info, error->message);
  longjmp(error->escape, 1);
}

inline void OracleMessage(j_common_ptr info, int level) {
  auto* error = reinterpret_cast<OracleError*>(info->err);
  if (level < 0) {
    error->warnings++;
    info->err->format_message(info, error->message);
  }
}

struct Decoded {
  bool ok = false;
  int warnings = 0;
  std::string message;
  int width = 0, height = 0, components = 0;
  std::vector<uint8_t> pixels;  // RGB or grey, top row first
  std::vector<encoder_model::Component> coefficients;
};

// Decodes with libjpeg-turbo; with `coefficients`, reads the quantised DCT
// coefficients instead of pixels (over the MCU-padded block grid). `smooth`
// chooses libjpeg-turbo's triangular chroma upsampling over plain replication.
inline Decoded OracleDecode(const Bytes& stream, bool coefficients = false, bool smooth = true) {
  Decoded result;
  jpeg_decompress_struct info;
  OracleError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OracleExit;
  error.manager.emit_message = OracleMessage;
  if (setjmp(error.escape)) {
    result.message = error.message;
    jpeg_destroy_decompress(&info);
    return result;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, stream.data(), (unsigned long)stream.size());
  jpeg_read_header(&info, TRUE);
  result.width = (int)info.image_width;
  result.height = (int)info.image_height;
  result.components = info.num_components;
  if (coefficients) {
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    int hMax = info.max_h_samp_factor, vMax = info.max_v_samp_factor;
    int mcuColumns = ((int)info.image_width + 8 * hMax - 1) / (8 * hMax);
    int mcuRows = ((int)info.image_height + 8 * vMax - 1) / (8 * vMax);
    if (info.num_components == 1) {
      mcuColumns = ((int)info.image_width + 7) / 8;
      mcuRows = ((int)info.image_height + 7) / 8;
    }
    for (int c = 0; c < info.num_components; c++) {
      jpeg_component_info* component = &info.comp_info[c];
      encoder_model::Component out;
      int hs = info.num_components == 1 ? 1 : component->h_samp_factor;
      int vs = info.num_components == 1 ? 1 : component->v_samp_factor;
      out.columns = mcuColumns * hs;
      out.rows = mcuRows * vs;
      for (int row = 0; row < out.rows; row++) {
        JBLOCKARRAY blocks = (*info.mem->access_virt_barray)((j_common_ptr)&info, arrays[c],
                                                             (JDIMENSION)row, 1, FALSE);
        for (int column = 0; column < out.columns; column++) {
          out.blocks.emplace_back(blocks[0][column], blocks[0][column] + 64);
        }
      }
      result.coefficients.push_back(std::move(out));
    }
  } else {
    info.do_fancy_upsampling = smooth ? TRUE : FALSE;
    jpeg_start_decompress(&info);
    int stride = (int)info.output_width * info.output_components;
    result.pixels.resize((size_t)stride * info.output_height);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = result.pixels.data() + (size_t)info.output_scanline * stride;
      jpeg_read_scanlines(&info, &row, 1);
    }
  }
  jpeg_finish_decompress(&info);
  result.warnings = error.warnings;
  result.message = error.message;
  jpeg_destroy_decompress(&info);
  result.ok = true;
  return result;
}

// PSNR in dB of two equally long sample arrays (99 when equal).
inline double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); i++) sum += (double)(a[i] - b[i]) * (a[i] - b[i]);
  if (sum == 0) return 99;
  return 10 * log10(255.0 * 255.0 * (double)a.size() / sum);
}

inline std::vector<uint8_t> Interleaved(const encoder_model::Picture& p) {
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i < p.r.size(); i++) {
    rgb.push_back(p.r[i]);
    rgb.push_back(p.g[i]);
    rgb.push_back(p.b[i]);
  }
  return rgb;
}
#endif

}  // namespace encoder_test
