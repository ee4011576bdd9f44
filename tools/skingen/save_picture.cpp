// Writing the pictures: BMP and JPEG through Qt, PNG with alpha, and the icon container
// written here so that one .ico holds every size (Qt's writer stores a single image).
#include <QDir>
#include <QSaveFile>
#include <QtEndian>

#include "tools/skingen/pictures.h"

namespace quelta::skingen {
namespace {

// Both helpers append little-endian bytes, the byte order of the icon file format.
void Put16(QByteArray& out, quint16 v) {
  char b[2];
  qToLittleEndian(v, b);
  out.append(b, 2);
}

void Put32(QByteArray& out, quint32 v) {
  char b[4];
  qToLittleEndian(v, b);
  out.append(b, 4);
}

// One icon image: BITMAPINFOHEADER, 32-bit BGRA rows bottom-up, then the 1-bit AND mask.
QByteArray Icon_Entry(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  const int w = image.width(), h = image.height();
  // Mask rows hold 1 bit per pixel, padded to whole 32-bit words: 16 wide gives 4 bytes, 48 wide
  // gives 8.
  const int mask_stride = ((w + 31) / 32) * 4;
  QByteArray out;
  Put32(out, 40);
  Put32(out, quint32(w));
  // The icon format counts colour rows and mask rows together, so the header height is twice the
  // image height.
  Put32(out, quint32(h * 2));  // colour rows and mask rows
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, 0);  // uncompressed
  // Image data size: for 16x16, 16·16·4 = 1024 colour bytes plus 4·16 = 64 mask bytes, 1088 in
  // all.
  Put32(out, quint32(w * h * 4 + mask_stride * h));
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  for (int y = h - 1; y >= 0; --y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      const char bgra[4] = {char(qBlue(row[x])), char(qGreen(row[x])), char(qRed(row[x])),
                            char(qAlpha(row[x]))};
      out.append(bgra, 4);
    }
  }
  for (int y = h - 1; y >= 0; --y) {
    QByteArray mask(mask_stride, '\0');
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x)
      if (qAlpha(row[x]) == 0) mask[x / 8] = char(mask[x / 8] | (0x80 >> (x % 8)));
    out.append(mask);
  }
  return out;
}

QByteArray Icon_Bytes(const std::vector<QImage>& images) {
  QByteArray head, body;
  Put16(head, 0);
  Put16(head, 1);  // icon
  Put16(head, quint16(images.size()));
  // Image data begins after the 6-byte header and a 16-byte directory entry per image: with four
  // sizes, at byte 70.
  quint32 offset = 6 + 16 * quint32(images.size());
  for (const QImage& image : images) {
    QByteArray entry = Icon_Entry(image);
    // A one-byte size field; 256 and larger are written as 0.
    head.append(char(image.width() >= 256 ? 0 : image.width()));
    head.append(char(image.height() >= 256 ? 0 : image.height()));
    head.append('\0');  // no palette
    head.append('\0');
    Put16(head, 1);
    Put16(head, 32);
    Put32(head, quint32(entry.size()));
    Put32(head, offset);
    offset += quint32(entry.size());
    body.append(entry);
  }
  // The directory is built beside the image data and placed in front, so each entry's offset is
  // known as the images are appended.
  return head + body;
}

}  // namespace

bool Save_Picture(const QString& folder, const Picture_File& file, QString* error) {
  // Only the first image is checked; every format but .ico writes only that one.
  if (file.images.empty() || file.images.front().isNull()) {
    *error = file.name + ": nothing drawn";
    return false;
  }
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // leaves any earlier file untouched.
  QSaveFile out(QDir(folder).filePath(file.name));
  if (!out.open(QIODevice::WriteOnly)) {
    *error = file.name + ": " + out.errorString();
    return false;
  }
  // The text after the last dot, lowercased, chooses the format: "Logo.PNG" gives "png".
  const QString suffix = file.name.section('.', -1).toLower();
  const QImage& image = file.images.front();
  bool written = false;
  if (suffix == "ico") {
    written = out.write(Icon_Bytes(file.images)) > 0;
  } else if (suffix == "bmp") {
    // Opaque 24-bit bitmaps: the form pictures carry no alpha.
    written = image.convertToFormat(QImage::Format_RGB32).save(&out, "BMP");
  } else if (suffix == "jpg") {
    written = image.convertToFormat(QImage::Format_RGB32).save(&out, "JPG", 92);
  } else if (suffix == "png") {
    written = image.convertToFormat(QImage::Format_ARGB32).save(&out, "PNG");
  } else {
    *error = file.name + ": unknown picture type";
    // Drops the temporary file so nothing is left behind for an unknown type.
    out.cancelWriting();
    return false;
  }
  if (!written || !out.commit()) {
    *error = file.name + ": " + (written ? out.errorString() : QStringLiteral("could not encode"));
    if (!written) out.cancelWriting();
    return false;
  }
  return true;
}

}  // namespace quelta::skingen
