#include "app/JpegDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace jpeg {

namespace {

// libjpeg's default error handler ends the process: this one jumps back to the decoder instead.
// Only plain locals live between setjmp and the library calls.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->jump, 1);
}

// Warnings (a corrupt segment the library skips) are not worth a word on the console.
void OnMessage(j_common_ptr) {}

// One scanline of the decoder's output in the 32-bit layout of the image.
void StoreRow(const JSAMPLE* in, int components, bool adobeInverted, int width, QRgb* out) {
  for (int x = 0; x < width; ++x, in += components) {
    if (components == 1) {
      out[x] = qRgb(in[0], in[0], in[0]);
    } else if (components == 3) {
      out[x] = qRgb(in[0], in[1], in[2]);
    } else {
      // CMYK as Adobe writes it: the inks inverted.
      int c = in[0], m = in[1], y = in[2], k = in[3];
      if (!adobeInverted) {
        c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      }
      out[x] = qRgb(c * k / 255, m * k / 255, y * k / 255);
    }
  }
}

}  // namespace

bool LooksLikeJpeg(const QByteArray& bytes) {
  return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF;
}

namespace {

// The decoding itself, with the image and the row buffer owned by the caller so that nothing
// but plain locals and the library's structures lives between setjmp and the library calls.
bool DecodeInto(const QByteArray& bytes, QImage& image, std::vector<JSAMPLE>& row, QString* error) {
  jpeg_decompress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  errors.base.output_message = OnMessage;
  errors.message[0] = '\0';
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    if (error != nullptr) *error = QString::fromLocal8Bit(errors.message);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : (info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB);
  if (static_cast<long long>(info.image_width) * info.image_height > kMaxPixels || info.image_width > 32767 ||
      info.image_height > 32767) {
    jpeg_destroy_decompress(&info);
    if (error != nullptr) *error = QStringLiteral("picture too large");
    return false;
  }
  jpeg_start_decompress(&info);
  const int width = static_cast<int>(info.output_width);
  const int height = static_cast<int>(info.output_height);
  const int components = info.output_components;
  const bool adobeInverted = info.saw_Adobe_marker != 0;
  image = QImage(width, height, QImage::Format_RGB32);
  if (image.isNull()) {
    jpeg_destroy_decompress(&info);
    if (error != nullptr) *error = QStringLiteral("out of memory");
    return false;
  }
  row.resize(static_cast<std::size_t>(width) * components);
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {row.data()};
    const int y = static_cast<int>(info.output_scanline);
    if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
    StoreRow(row.data(), components, adobeInverted, width, reinterpret_cast<QRgb*>(image.scanLine(y)));
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

QImage Decode(const QByteArray& bytes, QString* error) {
  QImage image;
  std::vector<JSAMPLE> row;
  if (!DecodeInto(bytes, image, row, error)) return QImage();
  return image;
}

}  // namespace jpeg
