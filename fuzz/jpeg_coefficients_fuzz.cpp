// JPEG decoder against itself and libjpeg-turbo at the level of the coefficients:
// the input chooses a frame (size, sampling layout, quality), a coefficient set
// (random, sparse or dense, or the coefficients libjpeg-turbo makes of a picture)
// and a scan script (libjpeg's standard progression, one component per scan,
// several refinement passes, a random valid progression, or sequential scans of
// any grouping and order, with or without restart intervals). libjpeg-turbo writes
// those coefficients twice, through the script and as one interleaved sequential
// scan. Our decode of the scripted stream must give exactly the bytes of our decode
// of the single-scan one (the same coefficients through the same reconstruction),
// whole and cut into chunks; libjpeg's decode of the scripted stream must be close
// to ours (a loose bound: random coefficients clip, where IDCTs differ most).
//
// Natively and in the fuzz build; the long run is a libFuzzer run of this target
// (see docs/testing.md).
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <math.h>

#include <algorithm>
#include <vector>

#include <jpeglib.h>

#include "fuzz/fuzz_support.h"

using namespace rastra_fuzz;

namespace {

using Bytes = std::vector<uint8_t>;

struct Failure {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

void OnError(j_common_ptr info) { longjmp(reinterpret_cast<Failure*>(info->err)->jump, 1); }
void Quiet(j_common_ptr, int) {}

// The sampling layouts the decoder takes: luma a whole multiple of each chroma;
// four-component frames (CMYK or YCCK) in any whole ratios.
struct Sampling {
  int components;
  int h[4], v[4];
};
const Sampling kSamplings[] = {
    {1, {1, 1, 1}, {1, 1, 1}},       {3, {1, 1, 1}, {1, 1, 1}},
    {3, {2, 1, 1}, {1, 1, 1}},       {3, {1, 1, 1}, {2, 1, 1}},
    {3, {2, 1, 1}, {2, 1, 1}},       {3, {2, 2, 2}, {2, 1, 1}},
    {3, {2, 1, 1}, {2, 2, 2}},       {3, {4, 1, 1}, {1, 1, 1}},
    {3, {4, 2, 2}, {2, 1, 1}},       {3, {2, 2, 1}, {2, 1, 1}},
    {3, {1, 1, 1}, {4, 1, 1}},       {3, {3, 1, 1}, {1, 1, 1}},
    {4, {1, 1, 1, 1}, {1, 1, 1, 1}}, {4, {2, 1, 1, 2}, {2, 1, 1, 2}},
    {4, {1, 1, 1, 2}, {1, 1, 1, 2}}, {4, {2, 1, 1, 1}, {1, 1, 1, 1}},
};

// A simple generator, seeded by the input.
struct Random {
  uint64_t state;
  uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (uint32_t)(state >> 33);
  }
  int Below(int n) { return (int)(Next() % (uint32_t)n); }
};

jpeg_scan_info Scan(std::vector<int> components, int ss, int se, int ah, int al) {
  jpeg_scan_info scan{};
  scan.comps_in_scan = (int)components.size();
  for (size_t i = 0; i < components.size(); i++) scan.component_index[i] = components[i];
  scan.Ss = ss;
  scan.Se = se;
  scan.Ah = ah;
  scan.Al = al;
  return scan;
}

// A random progression: per component a DC approximation and a partition of 1..63
// into bands, each with its own approximation, every chain of a band's scans (its
// first scan, then one refinement per bit) merged in a random order after the DC
// first scans; DC refinements interleaved or per component.
std::vector<jpeg_scan_info> RandomProgression(Random& random, int components) {
  std::vector<jpeg_scan_info> scans;
  int dcAl = random.Below(4);
  if (random.Below(2) || components == 1) {
    std::vector<int> all;
    for (int c = 0; c < components; c++) all.push_back(c);
    scans.push_back(Scan(all, 0, 0, 0, dcAl));
  } else {
    for (int c = 0; c < components; c++) scans.push_back(Scan({c}, 0, 0, 0, dcAl));
  }
  std::vector<std::vector<jpeg_scan_info>> chains;
  std::vector<jpeg_scan_info> dcRefine;
  for (int al = dcAl; al > 0; al--) {
    if (random.Below(2)) {
      std::vector<int> all;
      for (int c = 0; c < components; c++) all.push_back(c);
      dcRefine.push_back(Scan(all, 0, 0, al, al - 1));
    } else {
      for (int c = 0; c < components; c++) dcRefine.push_back(Scan({c}, 0, 0, al, al - 1));
    }
  }
  if (!dcRefine.empty()) chains.push_back(dcRefine);
  for (int c = 0; c < components; c++) {
    int k = 1;
    while (k <= 63) {
      int end = random.Below(3) == 0 ? 63 : std::min(63, k + random.Below(20));
      int al = random.Below(4);
      std::vector<jpeg_scan_info> chain = {Scan({c}, k, end, 0, al)};
      for (int a = al; a > 0; a--) chain.push_back(Scan({c}, k, end, a, a - 1));
      chains.push_back(chain);
      k = end + 1;
    }
  }
  std::vector<size_t> next(chains.size(), 0);
  for (;;) {
    std::vector<size_t> open;
    for (size_t i = 0; i < chains.size(); i++)
      if (next[i] < chains[i].size()) open.push_back(i);
    if (open.empty()) break;
    size_t pick = open[(size_t)random.Below((int)open.size())];
    scans.push_back(chains[pick][next[pick]++]);
  }
  return scans;
}

// Sequential scans: the components grouped at random (each group in frame order,
// as the format asks), the groups in a random order.
std::vector<jpeg_scan_info> RandomSequential(Random& random, int components) {
  std::vector<int> order;
  for (int c = 0; c < components; c++) order.push_back(c);
  for (int i = components - 1; i > 0; i--) std::swap(order[i], order[random.Below(i + 1)]);
  std::vector<jpeg_scan_info> scans;
  size_t at = 0;
  while (at < order.size()) {
    size_t take = 1 + (size_t)random.Below((int)(order.size() - at));
    std::vector<int> group(order.begin() + at, order.begin() + at + take);
    std::sort(group.begin(), group.end());
    scans.push_back(Scan(group, 0, 63, 0, 0));
    at += take;
  }
  return scans;
}

// Several refinement passes everywhere: DC from Al 3, AC in two bands from Al 3.
std::vector<jpeg_scan_info> DeepRefinement(int components) {
  std::vector<jpeg_scan_info> scans;
  std::vector<int> all;
  for (int c = 0; c < components; c++) all.push_back(c);
  scans.push_back(Scan(all, 0, 0, 0, 3));
  for (int c = 0; c < components; c++) {
    scans.push_back(Scan({c}, 1, 9, 0, 3));
    scans.push_back(Scan({c}, 10, 63, 0, 3));
  }
  for (int al = 3; al > 0; al--) {
    scans.push_back(Scan(all, 0, 0, al, al - 1));
    for (int c = components - 1; c >= 0; c--) {
      scans.push_back(Scan({c}, 1, 9, al, al - 1));
      scans.push_back(Scan({c}, 10, 63, al, al - 1));
    }
  }
  return scans;
}

// One scan per component and band, no successive approximation.
std::vector<jpeg_scan_info> PerComponent(int components) {
  std::vector<jpeg_scan_info> scans;
  for (int c = 0; c < components; c++) scans.push_back(Scan({c}, 0, 0, 0, 0));
  for (int c = components - 1; c >= 0; c--) scans.push_back(Scan({c}, 1, 63, 0, 0));
  return scans;
}

struct Frame {
  int width, height, quality, restart;
  Sampling sampling;
  bool ycck;  // four components: YCCK rather than CMYK
};

int Channels(const Frame& frame) { return frame.sampling.components == 4 ? 4 : 3; }

// A picture for libjpeg to make coefficients of: smooth, edged and noisy parts.
Bytes Picture(const Frame& frame, Random& random) {
  const int channels = Channels(frame);
  Bytes pixels((size_t)frame.width * frame.height * channels);
  int fx = 1 + random.Below(9), fy = 1 + random.Below(9), noise = random.Below(80);
  for (int y = 0; y < frame.height; y++)
    for (int x = 0; x < frame.width; x++)
      for (int c = 0; c < channels; c++) {
        int value = 128 + (int)(100 * sin((x * fx + c * 17) * 0.07) * cos((y * fy - c * 5) * 0.05));
        if (((x / 5) ^ (y / 3)) & 1) value += 40 - 30 * c;
        if (noise > 0) value += random.Below(noise + 1) - noise / 2;
        pixels[((size_t)y * frame.width + x) * channels + c] =
            (uint8_t)std::min(255, std::max(0, value));
      }
  return pixels;
}

// The frame's single-scan sequential stream of a picture: what the coefficients
// are taken from.
bool EncodePicture(const Frame& frame, const Bytes& pixels, Bytes* out) {
  jpeg_compress_struct c;
  Failure failure;
  c.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = OnError;
  failure.manager.emit_message = Quiet;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(failure.jump)) {
    jpeg_destroy_compress(&c);
    free(buffer);
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = (JDIMENSION)frame.width;
  c.image_height = (JDIMENSION)frame.height;
  c.input_components = Channels(frame);
  c.in_color_space = Channels(frame) == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  if (frame.sampling.components == 1) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
  if (frame.sampling.components == 4) jpeg_set_colorspace(&c, frame.ycck ? JCS_YCCK : JCS_CMYK);
  jpeg_set_quality(&c, frame.quality, TRUE);
  for (int i = 0; i < frame.sampling.components; i++) {
    c.comp_info[i].h_samp_factor = frame.sampling.h[i];
    c.comp_info[i].v_samp_factor = frame.sampling.v[i];
  }
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = (JSAMPROW)&pixels[(size_t)c.next_scanline * frame.width * Channels(frame)];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  out->assign(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  free(buffer);
  return true;
}

// Overwrites every coefficient with a random one: mostly zeros (runs of every
// length, so end-of-band runs span blocks and rows), the rest of every size.
void Randomise(jpeg_decompress_struct& d, jvirt_barray_ptr* arrays, Random& random) {
  int density = random.Below(4);  // zeros out of four, roughly
  for (int ci = 0; ci < d.num_components; ci++) {
    jpeg_component_info& info = d.comp_info[ci];
    for (JDIMENSION row = 0; row < info.height_in_blocks; row++) {
      JBLOCKARRAY rows = (*d.mem->access_virt_barray)((j_common_ptr)&d, arrays[ci], row, 1, TRUE);
      for (JDIMENSION column = 0; column < info.width_in_blocks; column++) {
        JCOEF* block = rows[0][column];
        bool empty = random.Below(4) == 0;
        for (int k = 0; k < 64; k++) {
          int zigzagCut = random.Below(64);
          if (empty && k > 0) {
            block[k] = 0;
            continue;
          }
          if (random.Below(4) < density || zigzagCut < k / 2) {
            block[k] = 0;
            continue;
          }
          int bits = random.Below(4) == 0 ? random.Below(10) : random.Below(3);
          int magnitude = (1 << bits) + random.Below(1 << bits);
          if (magnitude > 1023) magnitude = 1023;
          block[k] = (JCOEF)(random.Below(2) ? magnitude : -magnitude);
        }
      }
    }
  }
}

// The coefficients of `source` (random ones instead, when asked) written by
// libjpeg-turbo through `scans` (one interleaved sequential scan when empty).
bool Rewrite(const Bytes& source, bool randomise, uint64_t seed,
             const std::vector<jpeg_scan_info>& scans, bool progressive, int restart, Bytes* out) {
  jpeg_decompress_struct d;
  jpeg_compress_struct c;
  Failure dFailure, cFailure;
  d.err = jpeg_std_error(&dFailure.manager);
  c.err = jpeg_std_error(&cFailure.manager);
  dFailure.manager.error_exit = cFailure.manager.error_exit = OnError;
  dFailure.manager.emit_message = cFailure.manager.emit_message = Quiet;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_create_decompress(&d);
  jpeg_create_compress(&c);
  if (setjmp(dFailure.jump) || setjmp(cFailure.jump)) {
    jpeg_destroy_compress(&c);
    jpeg_destroy_decompress(&d);
    free(buffer);
    return false;
  }
  jpeg_mem_src(&d, source.data(), (unsigned long)source.size());
  jpeg_read_header(&d, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
  if (randomise) {
    Random random{seed};
    Randomise(d, arrays, random);
  }
  jpeg_copy_critical_parameters(&d, &c);
  c.optimize_coding = TRUE;
  c.restart_interval = (unsigned)restart;
  if (!scans.empty()) {
    c.scan_info = scans.data();
    c.num_scans = (int)scans.size();
  }
  (void)progressive;
  jpeg_mem_dest(&c, &buffer, &size);
  jpeg_write_coefficients(&c, arrays);
  jpeg_finish_compress(&c);
  jpeg_finish_decompress(&d);
  out->assign(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  jpeg_destroy_decompress(&d);
  free(buffer);
  return true;
}

HGLOBAL BlockOf(const Bytes& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  return block;
}

// Our decode: status and the DIB's bytes.
struct Ours {
  int status = 0;
  Bytes dib;
};

Bytes BytesOf(HGLOBAL dib) {
  Bytes bytes;
  if (dib == nullptr) return bytes;
  const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(dib));
  bytes.assign(p, p + GlobalSize(dib));
  GlobalUnlock(dib);
  GlobalFree(dib);
  return bytes;
}

Ours DecodeWhole(const Bytes& stream) {
  HGLOBAL block = BlockOf(stream);
  int width = 0, height = 0, status = 0;
  HGLOBAL dib = JpgDecMainHGLOBAL(block, (int)stream.size(), &width, &height, &status);
  GlobalFree(block);
  return {status, BytesOf(dib)};
}

Ours DecodeChunked(const Bytes& stream, size_t step) {
  HGLOBAL dib = nullptr;
  int status = 0;
  for (size_t at = 0; at < stream.size() && status == 0; at += step) {
    Bytes chunk(stream.begin() + at, stream.begin() + std::min(stream.size(), at + step));
    HGLOBAL block = BlockOf(chunk);
    status = at == 0 ? JpgDecFirst(block, (int)chunk.size(), &dib)
                     : JpgDecNext(block, (int)chunk.size(), 0, &dib);
    GlobalFree(block);
  }
  if (status == 0) status = JpgDecNext(nullptr, 0, 1, &dib);
  return {status == 1 ? 0 : status, BytesOf(dib)};
}

// libjpeg-turbo's decode, blue green red rows bottom-up with DIB padding, as ours
// lays them out (the 40-byte header left out); empty when it refuses.
Bytes LibjpegPixels(const Bytes& stream) {
  jpeg_decompress_struct d;
  Failure failure;
  d.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = OnError;
  failure.manager.emit_message = Quiet;
  jpeg_create_decompress(&d);
  Bytes pixels;
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&d);
    return {};
  }
  jpeg_mem_src(&d, stream.data(), (unsigned long)stream.size());
  jpeg_read_header(&d, TRUE);
  d.dct_method = JDCT_ISLOW;
  d.do_fancy_upsampling = FALSE;
  d.do_block_smoothing = FALSE;
  // Four components: the stored values, then ImageMagick's pixels of Adobe's
  // inverted inks (red = c k / 255, rounded down).
  bool four = d.num_components == 4;
  d.out_color_space = four ? JCS_CMYK : JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  size_t stride = ((size_t)d.output_width * 3 + 3) / 4 * 4;
  pixels.assign(stride * d.output_height, 0);
  Bytes cmyk((size_t)d.output_width * 4);
  while (d.output_scanline < d.output_height) {
    JSAMPROW p = &pixels[(d.output_height - 1 - d.output_scanline) * stride];
    if (!four) {
      jpeg_read_scanlines(&d, &p, 1);
      continue;
    }
    JSAMPROW q = cmyk.data();
    jpeg_read_scanlines(&d, &q, 1);
    for (JDIMENSION x = 0; x < d.output_width; x++)
      for (int c = 0; c < 3; c++)
        p[3 * x + c] = (uint8_t)(cmyk[4 * x + 2 - c] * cmyk[4 * x + 3] / 255);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return pixels;
}

// The decoder's own arithmetic, written out from the format's definitions: the
// inverse DCT with its fixed constants and shifts, and the colour conversion of the
// unclamped samples. Applied to the coefficients libjpeg-turbo reads back from a
// stream, it gives the bytes our decode of that stream must give, independently of
// our entropy decoding; for grey and 4:4:4 frames (no replication), else empty.
void PrescribedPass(const int* x, int64_t* s, int64_t add) {
  const int64_t c1 = 32137, c2 = 30272, c3 = 27244, c4 = 23169, c5 = 18204, c6 = 12539, c7 = 6392;
  int64_t e0 = c4 * (x[0] + x[4]) + c2 * x[2] + c6 * x[6] + add;
  int64_t e1 = c4 * (x[0] - x[4]) + c6 * x[2] - c2 * x[6] + add;
  int64_t e2 = c4 * (x[0] - x[4]) - c6 * x[2] + c2 * x[6] + add;
  int64_t e3 = c4 * (x[0] + x[4]) - c2 * x[2] - c6 * x[6] + add;
  int64_t o0 = c1 * x[1] + c3 * x[3] + c5 * x[5] + c7 * x[7];
  int64_t o1 = c3 * x[1] - c7 * x[3] - c1 * x[5] - c5 * x[7];
  int64_t o2 = c5 * x[1] - c1 * x[3] + c7 * x[5] + c3 * x[7];
  int64_t o3 = c7 * x[1] - c5 * x[3] + c3 * x[5] - c1 * x[7];
  s[0] = e0 + o0, s[7] = e0 - o0, s[1] = e1 + o1, s[6] = e1 - o1;
  s[2] = e2 + o2, s[5] = e2 - o2, s[3] = e3 + o3, s[4] = e3 - o3;
}

// All arithmetic 32-bit, as the decoder's: the sums wrap as int32_t does.
void PrescribedIdct(const int16_t* in, int* out) {
  int rows[64];
  for (int r = 0; r < 8; r++) {
    int x[8];
    int64_t s[8];
    for (int i = 0; i < 8; i++) x[i] = in[r * 8 + i] * 8;
    PrescribedPass(x, s, 0);
    for (int i = 0; i < 8; i++) rows[r * 8 + i] = (int32_t)(uint32_t)s[i] >> 16;
  }
  for (int c = 0; c < 8; c++) {
    int x[8];
    int64_t s[8];
    for (int i = 0; i < 8; i++) x[i] = rows[i * 8 + c];
    PrescribedPass(x, s, 1 << 18);
    for (int i = 0; i < 8; i++) out[i * 8 + c] = (int16_t)((int32_t)(uint32_t)s[i] >> 19);
  }
}

Bytes PrescribedPixels(const Bytes& stream) {
  jpeg_decompress_struct d;
  Failure failure;
  d.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = OnError;
  failure.manager.emit_message = Quiet;
  jpeg_create_decompress(&d);
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&d);
    return {};
  }
  jpeg_mem_src(&d, stream.data(), (unsigned long)stream.size());
  jpeg_read_header(&d, TRUE);
  bool plain = d.num_components == 1 || d.num_components == 3;
  for (int c = 0; c < d.num_components && plain && d.num_components == 3; c++)
    plain = d.comp_info[c].h_samp_factor == 1 && d.comp_info[c].v_samp_factor == 1;
  if (!plain || d.saw_Adobe_marker) {
    jpeg_destroy_decompress(&d);
    return {};
  }
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
  const int w = (int)d.image_width, h = (int)d.image_height, n = d.num_components;
  const int columns = (w + 7) / 8, rows = (h + 7) / 8, planeWidth = 8 * columns;
  std::vector<int> planes[3];
  for (int c = 0; c < n; c++) {
    jpeg_component_info& info = d.comp_info[c];
    planes[c].assign((size_t)planeWidth * 8 * rows, 0);
    for (int r = 0; r < rows; r++) {
      JBLOCKARRAY row =
          (*d.mem->access_virt_barray)((j_common_ptr)&d, arrays[c], (JDIMENSION)r, 1, FALSE);
      for (int x = 0; x < columns; x++) {
        int16_t in[64];
        int out[64];
        // Dequantised modulo 2^16, natural order.
        for (int k = 0; k < 64; k++)
          in[k] = (int16_t)(uint16_t)(info.quant_table->quantval[k] * (uint16_t)row[0][x][k]);
        PrescribedIdct(in, out);
        for (int i = 0; i < 64; i++)
          planes[c][(size_t)(r * 8 + i / 8) * planeWidth + x * 8 + i % 8] = out[i];
      }
    }
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  auto clamp = [](int64_t v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); };
  size_t stride = ((size_t)w * 3 + 3) / 4 * 4;
  Bytes pixels(stride * h, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = &pixels[(size_t)(h - 1 - y) * stride + 3 * x];
      size_t at = (size_t)y * planeWidth + x;
      int luma = planes[0][at];
      if (n == 1) {
        p[0] = p[1] = p[2] = clamp(luma + 128);
        continue;
      }
      int64_t shifted = (int64_t)(luma + 128) * 65536, cb = planes[1][at], cr = planes[2][at];
      p[0] = clamp((shifted + 115999 * cb) >> 16);
      p[1] = clamp((shifted - 22525 * cb - 46812 * cr) >> 16);
      p[2] = clamp((shifted + 91881 * cr) >> 16);
    }
  return pixels;
}

double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; i++) sum += (double)(a[i] - b[i]) * (a[i] - b[i]);
  return sum == 0 ? 99 : 10 * log10(255.0 * 255.0 * (double)n / sum);
}

// What the current input chose, for the failure message.
char g_case[300];

void Fail(const char* what, const Bytes& stream) {
  fprintf(stderr, "jpeg_coefficients: %s (%s)\n", what, g_case);
  if (const char* path = getenv("RASTRA_COEFFICIENTS_FAILURE")) {
    FILE* file = fopen(path, "wb");
    if (file != nullptr) {
      fwrite(stream.data(), 1, stream.size(), file);
      fclose(file);
    }
  }
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader input(data, size);
  Frame frame;
  frame.sampling = kSamplings[input.Below(sizeof kSamplings / sizeof kSamplings[0])];
  bool large = input.Below(8) == 0;
  frame.width = 1 + (int)input.Below(large ? 400 : 90);
  frame.height = 1 + (int)input.Below(large ? 300 : 70);
  frame.quality = 1 + (int)input.Below(100);
  int script = (int)input.Below(6);
  frame.ycck = input.Below(2) == 0;
  bool randomise = input.Below(3) != 0;
  // Random coefficients with coarse tables would take products past 16 bits, which
  // the decoder keeps modulo 2^16 and libjpeg-turbo does not.
  if (randomise && frame.quality < 90) frame.quality = 90 + frame.quality % 11;
  frame.restart = input.Below(3) == 0 ? 1 + (int)input.Below(5) : 0;
  size_t step = 1 + input.Below(700);
  // Bytes after the end of the image: with data enough ahead, the fast entropy
  // paths take every scan, the last ones too.
  size_t trailing = input.Below(2) ? 0 : 1 + input.Below(40000);
  uint64_t seed = 0x9e3779b97f4a7c15ull;
  for (size_t i = 0; i < size; i++) seed = (seed ^ data[i]) * 0x100000001b3ull;
  Random random{seed};
  int components = frame.sampling.components;

  std::vector<jpeg_scan_info> scans;
  switch (script) {
    case 0: {  // libjpeg's standard progression, as jpeg_simple_progression writes it
      jpeg_compress_struct c;
      jpeg_error_mgr err;
      c.err = jpeg_std_error(&err);
      jpeg_create_compress(&c);
      c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_YCbCr;
      c.input_components = components;
      jpeg_set_defaults(&c);
      jpeg_simple_progression(&c);
      scans.assign(c.scan_info, c.scan_info + c.num_scans);
      jpeg_destroy_compress(&c);
      break;
    }
    case 1:
      scans = PerComponent(components);
      break;
    case 2:
      scans = DeepRefinement(components);
      break;
    case 3:
    case 4:
      scans = RandomProgression(random, components);
      break;
    default:
      scans = RandomSequential(random, components);
      break;
  }

  Bytes picture, single, scripted;
  Bytes pixels = Picture(frame, random);
  if (!EncodePicture(frame, pixels, &picture)) return 0;
  uint64_t coefficientSeed = random.Next();
  if (!Rewrite(picture, randomise, coefficientSeed, {}, false, 0, &single)) return 0;
  if (!Rewrite(picture, randomise, coefficientSeed, scans, script < 5, frame.restart, &scripted))
    return 0;

  snprintf(g_case, sizeof g_case,
           "%d x %d, %d components%s, sampling %d%d %d%d %d%d %d%d, quality %d, script %d, %s, "
           "restart %d, chunks of "
           "%zu, %zu trailing",
           frame.width, frame.height, frame.sampling.components,
           frame.sampling.components == 4 ? (frame.ycck ? " YCCK" : " CMYK") : "",
           frame.sampling.h[0], frame.sampling.v[0], frame.sampling.h[1], frame.sampling.v[1],
           frame.sampling.h[2], frame.sampling.v[2], frame.sampling.h[3], frame.sampling.v[3],
           frame.quality, script, randomise ? "random coefficients" : "a picture's coefficients",
           frame.restart, step, trailing);
  scripted.insert(scripted.end(), trailing, 0);
  single.insert(single.end(), trailing, 0);
  LeakCheck leaks;
  Ours reference = DecodeWhole(single);
  Ours whole = DecodeWhole(scripted);
  if (reference.status != 0) Fail("the single-scan stream is refused", single);
  if (whole.status != 0) Fail("the scripted stream is refused", scripted);
  if (whole.dib != reference.dib)
    Fail("the scripted stream decodes unlike the single scan", scripted);
  // At most a few hundred chunks: a large stream in bytes would take long and
  // cover nothing more.
  Ours chunked = DecodeChunked(scripted, std::max(step, scripted.size() / 400));
  if (chunked.status != 0 || chunked.dib != whole.dib)
    Fail("the chunked decode differs from the whole one", scripted);
  scripted.resize(scripted.size() - trailing);
  // The coefficients as libjpeg-turbo reads them back, through the decoder's
  // prescribed arithmetic: our bytes exactly.
  Bytes prescribed = PrescribedPixels(scripted);
  if (!prescribed.empty() &&
      (prescribed.size() + 40 != whole.dib.size() ||
       memcmp(prescribed.data(), whole.dib.data() + 40, prescribed.size()) != 0))
    Fail("the decode differs from the prescribed arithmetic on libjpeg-turbo's coefficients",
         scripted);
  Bytes theirs = LibjpegPixels(scripted);
  if (theirs.size() + 40 != whole.dib.size()) Fail("libjpeg-turbo refuses the stream", scripted);
  // Random coefficients clip hard, where integer IDCTs differ most: only a gross
  // difference (a misplaced or missing coefficient) comes below this.
  double psnr = Psnr(theirs.data(), whole.dib.data() + 40, theirs.size());
  // Random coefficients are compared with our own single-scan decode alone: they
  // take the integer IDCTs far past the sample range, where libjpeg-turbo's range
  // limiting wraps.
  // The coarsest tables push samples far out of range too, where the colour
  // conversion (unclamped samples) and libjpeg-turbo's (clamped first) part.
  double bound = randomise ? 0 : frame.quality >= 30 ? 40 : 30;
  if (getenv("RASTRA_COEFFICIENTS_VERBOSE"))
    fprintf(stderr, "%s: %.1f dB%s\n", g_case, psnr,
            prescribed.empty() ? "" : ", prescribed bytes");
  if (psnr < bound) Fail("libjpeg-turbo decodes the stream differently", scripted);
  return 0;
}
