#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <sys/stat.h>

#include "app/JpegDecoder.h"
#include "app/Picture.h"
#include "app/QtDrawContext.h"
#include "platform/RegularFile.h"
#include "tests/app/AppTestRegistry.h"
#include "tests/app/ViewTestSupport.h"

namespace {

// A JPEG of the image through libjpeg (RGB, or one grey channel), at high quality.
std::string WriteJpeg(const QString& path, const QImage& image, bool grey = false) {
  const std::string file = QFile::encodeName(path).toStdString();
  FILE* out = std::fopen(file.c_str(), "wb");
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, out);
  info.image_width = static_cast<JDIMENSION>(image.width());
  info.image_height = static_cast<JDIMENSION>(image.height());
  info.input_components = grey ? 1 : 3;
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(image.width()) * info.input_components);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      if (grey) {
        row[x] = static_cast<JSAMPLE>(qGray(c));
      } else {
        row[3 * x] = static_cast<JSAMPLE>(qRed(c));
        row[3 * x + 1] = static_cast<JSAMPLE>(qGreen(c));
        row[3 * x + 2] = static_cast<JSAMPLE>(qBlue(c));
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(out);
  return file;
}

// 40 x 20: the left half red, the right half blue.
QImage Halves() {
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QPainter(&image).fillRect(0, 0, 20, 20, Qt::red);
  return image;
}

bool Near(QColor a, QColor b, int tolerance = 24) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(bytes);
  return QFile::encodeName(path).toStdString();
}

}  // namespace

class PictureTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { dir_ = std::make_unique<QTemporaryDir>(QDir::current().filePath(QStringLiteral("picture-XXXXXX"))); }

  void jpegThroughLibjpeg() {
    CPicture picture;
    QVERIFY(picture.Load(WriteJpeg(dir_->filePath(QStringLiteral("halves.jpg")), Halves())));
    QVERIFY(picture.IsLoaded());
    QCOMPARE(picture.GetImageSize(), CSize(40, 20));
    QCOMPARE(picture.GetHimetricSize(), CSize(1058, 529));
    QCOMPARE(picture.GetImageSize(192, 192), CSize(80, 40));
    QVERIFY(Near(picture.Image().pixelColor(5, 10), Qt::red));
    QVERIFY(Near(picture.Image().pixelColor(35, 10), Qt::blue));
    // A grey picture comes out grey.
    CPicture grey;
    QVERIFY(grey.Load(WriteJpeg(dir_->filePath(QStringLiteral("grey.jpg")), Halves(), true)));
    QCOMPARE(grey.GetImageSize(), CSize(40, 20));
    const QColor g = grey.Image().pixelColor(5, 10);
    QCOMPARE(g.red(), g.blue());
  }

  // Other formats go through Qt's readers.
  void otherFormats() {
    for (const char* format : {"bmp", "png", "gif"}) {
      const QString path = dir_->filePath(QStringLiteral("halves.") + QLatin1String(format));
      if (!Halves().save(path, format)) continue;  // no writer for this format here
      CPicture picture;
      QVERIFY(picture.Load(QFile::encodeName(path).toStdString()));
      QVERIFY2(picture.IsLoaded(), format);
      QCOMPARE(picture.GetImageSize(), CSize(40, 20));
      QVERIFY(Near(picture.Image().pixelColor(5, 10), Qt::red));
    }
  }

  // An unreadable path keeps the old picture; a file that is no picture (or a damaged JPEG)
  // empties the object and still counts as loaded; a second picture replaces the first.
  void failures() {
    CPicture picture;
    QVERIFY(picture.Load(WriteJpeg(dir_->filePath(QStringLiteral("a.jpg")), Halves())));
    QVERIFY(!picture.Load(QFile::encodeName(dir_->filePath(QStringLiteral("missing.jpg"))).toStdString()));
    QVERIFY(picture.IsLoaded());
    QVERIFY(picture.Load(WriteBytes(dir_->filePath(QStringLiteral("notes.txt")), "no picture here")));
    QVERIFY(!picture.IsLoaded());
    QCOMPARE(picture.GetImageSize(), CSize(0, 0));
    QVERIFY(picture.Load(WriteBytes(dir_->filePath(QStringLiteral("bad.jpg")), QByteArray("\xFF\xD8\xFF\xE0garbage", 11))));
    QVERIFY(!picture.IsLoaded());
    // Cut after its header, a JPEG still gives its full size (the missing rows grey) or nothing.
    QFile whole(dir_->filePath(QStringLiteral("a.jpg")));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QVERIFY(picture.Load(WriteBytes(dir_->filePath(QStringLiteral("cut.jpg")), bytes.left(bytes.size() / 2))));
    QVERIFY(!picture.IsLoaded() || picture.GetImageSize() == CSize(40, 20));
    QString error;
    QVERIFY(jpeg::Decode(QByteArray("\xFF\xD8\xFF", 3), &error).isNull());
    QVERIFY(!error.isEmpty());
    QVERIFY(picture.Load(WriteJpeg(dir_->filePath(QStringLiteral("b.jpg")), Halves().scaled(80, 10))));
    QCOMPARE(picture.GetImageSize(), CSize(80, 10));
    // A pipe named as a picture is refused at once: its read would wait for a writer for ever.
    const QByteArray fifo = QFile::encodeName(dir_->filePath(QStringLiteral("pipe.jpg")));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    errno = 0;
    QVERIFY(!picture.Load(fifo.toStdString()));
    QCOMPARE(errno, platform::kNotRegularFile);
    QCOMPARE(picture.GetImageSize(), CSize(80, 10));
  }

  // All four corners 0: the natural size at the origin of the context.
  void renderNaturalSize() {
    CPicture picture;
    QVERIFY(picture.Load(WriteJpeg(dir_->filePath(QStringLiteral("halves.jpg")), Halves())));
    QImage target(100, 50, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
      QPainter painter(&target);
      QtDrawContext dc(painter, CDeviceMapping{0, 0, false});
      QVERIFY(picture.Render(dc, 0, 0, 0, 0));
    }
    QVERIFY(Near(target.pixelColor(5, 5), Qt::red));
    QVERIFY(Near(target.pixelColor(35, 15), Qt::blue));
    QCOMPARE(target.pixelColor(45, 5), QColor(Qt::white));
    QCOMPARE(target.pixelColor(5, 25), QColor(Qt::white));
  }

  // A picture opened as the document lies centred on the world origin under the network, fitted
  // when alone, and goes with the background switch.
  void viewShowsThePicture() {
    const QString path = dir_->filePath(QStringLiteral("background.jpg"));
    WriteJpeg(path, Halves().scaled(400, 200));
    ShownView v(400, 300);
    QVERIFY(v.doc->OnOpenDocument(QFile::encodeName(path).toStdString()));
    QVERIFY(v.doc->BackgroundPicture().IsLoaded());
    QCOMPARE(v.doc->Network().GetNodeCount(), 0);
    v.view->OnInitialUpdate();
    CZKTView& view = *v.view;
    QCOMPARE(view.m_ptCentre, (CDoublePoint{0.0, 0.0}));
    QCOMPARE(view.Scale, 400.0 / 382.0);
    QCOMPARE(view.PictureWorldRect(), (CDoubleRect{-200.0, 100.0, 200.0, -100.0}));
    const QImage shown = view.Picture();
    QVERIFY(Near(shown.pixelColor(view.WorldToWindow({-100.0, 50.0})), Qt::red));
    QVERIFY(Near(shown.pixelColor(view.WorldToWindow({100.0, -50.0})), Qt::blue));
    view.OnToggleBackground();
    const COLORREF bg = v.doc->GetBackgroundColor();
    QCOMPARE(view.Picture().pixelColor(view.WorldToWindow({-100.0, 50.0})), QColor(GetRValue(bg), GetGValue(bg), GetBValue(bg)));
  }

 private:
  std::unique_ptr<QTemporaryDir> dir_;
};

CORVANE_APP_TEST(PictureTest);
#include "test_picture.moc"
