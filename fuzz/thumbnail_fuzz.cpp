// Thumbnail makers of Tolva32: the input is a file of one of the readers' kinds
// (with its Q0 description), 24-bit rows, or a stored thumbnail stream; the buffer
// is the usual one, a small one or none. Every thumbnail made must fit 7168 bytes
// and turn back into a bitmap; nothing may be left allocated.
#include <string.h>

#include <string>

#include "fuzz/fuzz_support.h"
#include "include/tolva32.h"

using namespace rastra_fuzz;

namespace {

HGLOBAL MakeBuffer(ByteReader& in) {
  uint8_t kind = in.Byte() % 8;
  if (kind == 0) return nullptr;
  return Tolva_AllocHbuffer(kind == 1 ? in.Below(600) : TOLVA_THUMB_BYTES);
}

// A thumbnail that was made: its stream fits and decodes back into a bitmap.
void CheckThumbnail(HBITMAP bitmap, HGLOBAL buffer, int length) {
  if (bitmap == nullptr) {
    if (length != 0) abort();
    return;
  }
  if (length < 1 || length > TOLVA_THUMB_BYTES || buffer == nullptr ||
      (SIZE_T)length > GlobalSize(buffer)) {
    abort();
  }
  int width = 0, height = 0;
  if (!PlatformTestBitmapPixels(bitmap, &width, &height, nullptr, 0) || width > TOLVA_THUMB_SIZE ||
      height > TOLVA_THUMB_SIZE) {
    abort();
  }
  Tolva_FreeHbitmap(bitmap);
  HBITMAP back = Tolva_ThumbDatToHbm(buffer, length);
  if (back == nullptr) abort();
  Tolva_FreeHbitmap(back);
}

void FromFile(ByteReader& in, HGLOBAL buffer) {
  static const int kKinds[] = {1, 2, 3, 6, 7, 1, 2, 0, 5, 8};
  const int kind = kKinds[in.Below(10)];
  static const std::string path = ScratchPath(".img"), description = ScratchPath(".IPR");
  if (kind == 6) {
    // The Q0 reader's description file comes first, then the image.
    size_t length = in.Below(200);
    if (length > in.Left()) length = in.Left();
    WriteInput(description, in.Rest(), length);
    in.Skip(length);
  }
  if (!WriteInput(path, in.Rest(), in.Left())) return;
  int width = -1, height = -1, bitCount = -1, length = 0;
  HBITMAP bitmap = Tolva_CreateThumb(path.c_str(), kind, &width, &height, &bitCount, buffer,
                                     in.Chance(7) ? &length : nullptr);
  CheckThumbnail(bitmap, buffer, length);
  remove(path.c_str());
  remove(description.c_str());
}

void FromRows(ByteReader& in, HGLOBAL buffer) {
  int width = in.Int(300), height = in.Int(300);
  // The image is made at the size claimed, whatever rows come: a claim of 16 M x 31
  // pixels is a 1.5 GB image whose honest zoom outlasts the run's time limit.
  if ((int64_t)width * height > (1 << 22)) width = height = 0;
  const int stride = in.Chance(6) ? (int)((3 * (int64_t)width + 3) & ~3) : in.Int(1000);
  // The rows come from the input, repeated to the size the image needs.
  int64_t needed = (int64_t)stride * height;
  if (width < 1 || height < 1 || stride < 1 || needed > (1 << 22)) needed = 0;
  std::string rows((size_t)needed, '\0');
  for (size_t i = 0; i < rows.size(); i++)
    rows[i] = (char)(in.Left() ? in.Rest()[i % in.Left()] : i);
  int length = 0;
  const BYTE* data = needed > 0 ? reinterpret_cast<const BYTE*>(rows.data()) : nullptr;
  HBITMAP bitmap = Tolva_CreateThumb2(data, stride, width, height, buffer, &length);
  CheckThumbnail(bitmap, buffer, length);
}

void FromStream(ByteReader& in) {
  HGLOBAL stream = GlobalAlloc(GMEM_MOVEABLE, in.Left() + 1);
  memcpy(GlobalLock(stream), in.Rest(), in.Left());
  GlobalUnlock(stream);
  const int length = in.Chance(7) ? (int)in.Left() : in.Int(8000);
  HBITMAP bitmap = Tolva_ThumbDatToHbm(in.Chance(7) ? stream : nullptr, length);
  if (bitmap != nullptr) Tolva_FreeHbitmap(bitmap);
  GlobalFree(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput || HasHugeFrame(data, size)) return 0;
  const long objects = PlatformTestLiveObjects();
  {
    LeakCheck leaks;
    ByteReader in(data, size);
    const uint8_t way = in.Byte() % 3;
    HGLOBAL buffer = way == 2 ? nullptr : MakeBuffer(in);
    if (way == 0)
      FromFile(in, buffer);
    else if (way == 1)
      FromRows(in, buffer);
    else
      FromStream(in);
    if (buffer != nullptr) Tolva_FreeHbuffer(buffer);
  }
  if (PlatformTestLiveObjects() != objects) {
    fprintf(stderr, "leak: %ld GDI object(s)\n", PlatformTestLiveObjects() - objects);
    abort();
  }
  return 0;
}
