/*
 * Puts a drawing interface of pens, brushes, raster operations and GBK text onto a QPainter. A
 * context saves the painter and restores it at its end; when the painter draws plainly on a 32-bit
 * image, the context also writes thin lines, stamps and single pixels into that image itself. Copy
 * lines of other pens may wait in a batch, which must be flushed before anything else is drawn or
 * the order of the picture changes. QtDrawResources holds the pens, brushes, fonts, converted
 * texts and small ready-drawn shapes, and can serve one context after another.
 */
#include "app/QtDrawContext.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRect>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "app/BitmapRegistry.h"
#include "platform/TextCodec.h"

using platform::BackgroundMode;
using platform::Brush;
using platform::BrushStyle;
using platform::Font;
using platform::HorizontalAlign;
using platform::LineCap;
using platform::Pen;
using platform::PenStyle;
using platform::RasterOp;
using platform::VerticalAlign;

namespace {

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Alpha is full, since the result is stored as a pixel without blending: red 200, green 200, blue
// 0 gives 0xFFC8C800.
std::uint32_t ToArgb(COLORREF c) {
  return 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
         (static_cast<std::uint32_t>(GetGValue(c)) << 8) | static_cast<std::uint32_t>(GetBValue(c));
}

// Packs a pen into one number: colour in bits 0 to 23, width in 24 to 39, style from 40, cap from
// 44. The width is clamped to 16 bits so that it cannot run into the style; widths above 65535
// share a key.
std::uint64_t PenKey(const Pen& p) {
  const auto width = static_cast<std::uint64_t>(std::clamp(p.width, 0, 0xFFFF));
  return static_cast<std::uint64_t>(p.colour & 0xFFFFFFu) | (width << 24) |
         (static_cast<std::uint64_t>(p.style) << 40) | (static_cast<std::uint64_t>(p.cap) << 44);
}
// Text is drawn with a pen of the text colour; its keys never meet a line pen's.
std::uint64_t TextPenKey(COLORREF colour) { return (std::uint64_t{1} << 62) | (colour & 0xFFFFFFu); }

std::uint64_t BrushKey(const Brush& b) {
  return static_cast<std::uint64_t>(b.colour & 0xFFFFFFu) | (static_cast<std::uint64_t>(b.style) << 24);
}

QPen MakePen(const Pen& p) {
  if (p.style == PenStyle::Null) return QPen(Qt::NoPen);
  QPen pen(ToQColor(p.colour));
  const int width = std::max(1, p.width);
  pen.setWidth(width);
  if (width == 1) {
    // A one-unit line leaves out its last pixel, as the system's lines do.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    switch (p.style) {
      case PenStyle::Dash: pen.setDashPattern({18, 6}); break;
      case PenStyle::Dot: pen.setDashPattern({3, 3}); break;
      case PenStyle::DashDot: pen.setDashPattern({9, 6, 3, 6}); break;
      default: break;
    }
    return pen;
  }
  // Wider styled pens draw solid, as the system's cosmetic pens do. Up to three units wide a
  // round end or join differs from a square one by less than a pixel but costs the stroker
  // curves: such pens end square and join bevelled.
  if (width <= 3) {
    pen.setCapStyle(p.cap == LineCap::Flat ? Qt::FlatCap : Qt::SquareCap);
    pen.setJoinStyle(Qt::BevelJoin);
    return pen;
  }
  pen.setCapStyle(p.cap == LineCap::Square ? Qt::SquareCap : p.cap == LineCap::Flat ? Qt::FlatCap : Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

QPainter::CompositionMode CompositionFor(RasterOp op) {
  switch (op) {
    case RasterOp::XorPen: return QPainter::RasterOp_SourceXorDestination;
    case RasterOp::Not: return QPainter::RasterOp_NotDestination;
    case RasterOp::CopyPen: break;
  }
  return QPainter::CompositionMode_SourceOver;
}

// The cast matters where char is signed: a GBK lead byte would be negative there and pass as less
// than 0x80.
bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// ------------------------------------------------------------------------------------------
// QtDrawResources

const char* const QtDrawResources::kCjkFamily = "WenQuanYi Micro Hei";

const QPen& QtDrawResources::PenFor(const Pen& pen) {
  const std::uint64_t key = PenKey(pen);
  auto it = pens_.find(key);
  if (it == pens_.end()) it = pens_.emplace(key, MakePen(pen)).first;
  return it->second;
}

const QBrush& QtDrawResources::BrushFor(const Brush& brush) {
  const std::uint64_t key = BrushKey(brush);
  auto it = brushes_.find(key);
  if (it == brushes_.end()) {
    QBrush made = brush.style == BrushStyle::Null ? QBrush(Qt::NoBrush) : QBrush(ToQColor(brush.colour));
    it = brushes_.emplace(key, made).first;
  }
  return it->second;
}

// Lists the families Qt tries in turn for a character: the face asked for, then substitutes of its
// kind, and the Chinese family last, so that Chinese characters can find glyphs under a Latin
// face.
QStringList QtDrawResources::FamiliesFor(std::string_view gbkFace) {
  const QString cjk = QString::fromLatin1(kCjkFamily);
  const QString name = QString::fromStdString(platform::GbkToUtf8(gbkFace)).trimmed();
  if (name.isEmpty()) return {cjk};
  static const QStringList kChineseLatinNames = {
      "SimSun", "NSimSun", "SimHei", "KaiTi", "KaiTi_GB2312", "FangSong", "FangSong_GB2312",
      "Microsoft YaHei", "MingLiU", "PMingLiU", "STSong", "STHeiti"};
  static const QStringList kMonoNames = {"Courier New", "Courier", "Consolas", "Lucida Console", "Fixedsys",
                                         "Terminal"};
  static const QStringList kSerifNames = {"Times New Roman", "Times", "Georgia", "Book Antiqua"};
  // Such a face goes straight on to the Chinese family; Latin substitutes in between would take
  // over its letters and digits.
  const bool chinese = std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() > 0x7F; }) ||
                       kChineseLatinNames.contains(name, Qt::CaseInsensitive);
  if (chinese) return {name, cjk};
  if (kMonoNames.contains(name, Qt::CaseInsensitive)) return {name, "Liberation Mono", "DejaVu Sans Mono", cjk};
  if (kSerifNames.contains(name, Qt::CaseInsensitive)) return {name, "Liberation Serif", "DejaVu Serif", cjk};
  return {name, "Liberation Sans", "DejaVu Sans", cjk};
}

const QtDrawResources::FontEntry& QtDrawResources::FontFor(const Font& font) {
  if (lastFont_ != nullptr && lastFont_->key == font) return *lastFont_;
  for (const auto& entry : fonts_) {
    if (entry->key == font) {
      lastFont_ = entry.get();
      return *entry;
    }
  }
  QFont qfont;
  qfont.setFamilies(FamiliesFor(font.face));
  qfont.setWeight(static_cast<QFont::Weight>(font.weight <= 0 ? 400 : std::min(font.weight, 1000)));
  // A positive height is the character cell (ascent + descent), a negative one the em height;
  // a point size counts 100/72 units per point (one unit is a hundredth of an inch).
  int pixels = 0;
  // With neither a height nor a point size the cell is 16 units; a point size alone leaves this 0
  // and is handled in the last branch.
  const int cellHeight = font.height > 0 ? font.height : (font.height == 0 && font.pointSizeTenths <= 0 ? 16 : 0);
  if (cellHeight > 0) {
    QFont probe = qfont;
    probe.setPixelSize(100);
    // Qt sets sizes by the em, so a trial at 100 pixels gives the ratio of cell to em. If its cell
    // is 116, a cell of 16 asks for 1600 / 116 = 13.8, rounded to 14.
    const int probeCell = std::max(1, QFontMetrics(probe).height());
    pixels = static_cast<int>(std::lround(cellHeight * 100.0 / probeCell));
  } else if (font.height < 0) {
    pixels = -font.height;
  } else {
    pixels = static_cast<int>(std::lround(font.pointSizeTenths * 100.0 / 720.0));
  }
  qfont.setPixelSize(std::max(1, pixels));
  // Each entry has its own allocation so that its address holds while the list grows: lastFont_
  // and the context's painterFont_ point to entries.
  fonts_.push_back(std::make_unique<FontEntry>(FontEntry{font, qfont, QFontMetrics(qfont)}));
  lastFont_ = fonts_.back().get();
  return *lastFont_;
}

// The reference lasts until a later call clears the cache, so use it before asking for another
// text.
const QString& QtDrawResources::TextFor(std::string_view gbk) {
  auto it = texts_.find(gbk);
  if (it != texts_.end()) return it->second;
  // Names change rarely; a picture with more distinct texts than this just converts again.
  if (texts_.size() >= 16384) texts_.clear();
  QString text = IsAscii(gbk) ? QString::fromLatin1(gbk.data(), static_cast<qsizetype>(gbk.size()))
                              : QString::fromStdString(platform::GbkToUtf8(gbk));
  return texts_.emplace(std::string(gbk), std::move(text)).first->second;
}

// Returns the ellipse drawn once on a transparent image, or null when the size is out of range and
// the caller has to draw it through the painter.
const QImage* QtDrawResources::EllipseStamp(int width, int height, const Pen& pen, const Brush& brush) {
  if (width <= 0 || height <= 0 || width > kMaxStampSize || height > kMaxStampSize) return nullptr;
  const std::uint64_t sizeKey = (static_cast<std::uint64_t>(width) << 16) | static_cast<std::uint64_t>(height);
  const std::uint64_t styleKey = PenKey(pen) ^ (BrushKey(brush) << 20) ^ (std::uint64_t{1} << 63);
  auto& bySize = stamps_[sizeKey];
  auto it = bySize.find(styleKey);
  if (it != bySize.end()) return &it->second;
  if (stampCount_ >= 4096) {  // zooming makes new sizes; old ones are made again when needed
    stamps_.clear();
    stampCount_ = 0;
    // bySize refers into the map just cleared, so the search starts over; with the count at 0 it
    // cannot come here twice.
    return EllipseStamp(width, height, pen, brush);
  }
  QImage stamp(width, height, QImage::Format_ARGB32_Premultiplied);
  stamp.fill(Qt::transparent);
  {
    QPainter painter(&stamp);
    // Without antialiasing a pixel is either untouched or fully opaque, which is what Stamp tests
    // for.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(PenFor(pen));
    painter.setBrush(BrushFor(brush));
    const QRect r(0, 0, width, height);
    // An outline reaches one pixel past its geometry: a 10-pixel stamp with a pen takes a 9-pixel
    // ellipse, without one the full 10.
    painter.drawEllipse(pen.style == PenStyle::Null ? r : r.adjusted(0, 0, -1, -1));
  }
  ++stampCount_;
  return &bySize.emplace(styleKey, std::move(stamp)).first->second;
}

// Gives the picture of a line by its offset and pen alone, so lines of the same direction and
// length share one. `start` is set to where the line's first point lies relative to the picture's
// corner; on null it is left as it was.
const QImage* QtDrawResources::LineStamp(int dx, int dy, const Pen& pen, QPoint& start) {
  const int width = std::max(1, pen.width);
  if (std::abs(dx) > kMaxLineStamp || std::abs(dy) > kMaxLineStamp || width > kMaxLineStamp) return nullptr;
  // The offsets are moved up by kMaxLineStamp first, as a negative number made unsigned would set
  // all the upper bits and spill over those of the other offset.
  const std::uint64_t key = PenKey(pen) ^ (static_cast<std::uint64_t>(dx + kMaxLineStamp) << 48) ^
                            (static_cast<std::uint64_t>(dy + kMaxLineStamp) << 56);
  if (lastLineStamp_ == nullptr || lastLineKey_ != key) {
    auto it = lineStamps_.find(key);
    if (it == lineStamps_.end()) {
      if (lineStamps_.size() >= 4096) lineStamps_.clear();  // made again when needed
      it = lineStamps_.emplace(key, MakeLineStamp(dx, dy, pen)).first;
    }
    lastLineKey_ = key;
    lastLineStamp_ = &it->second;
  }
  start = lastLineStamp_->start;
  return &lastLineStamp_->image;
}

QtDrawResources::LineStampEntry QtDrawResources::MakeLineStamp(int dx, int dy, const Pen& pen) {
  // Room for the caps (half the width beyond each end) and more; cut down to what is drawn.
  const int margin = std::max(1, pen.width) + 2;
  // The start moves right or down when the line runs left or up, so both ends stay inside: dx = -5
  // with width 3 has margin 5, start x 10, end x 5 and an image 16 wide.
  const QPoint from(margin + std::max(0, -dx), margin + std::max(0, -dy));
  QImage image(std::abs(dx) + 2 * margin + 1, std::abs(dy) + 2 * margin + 1, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(PenFor(pen));
    const QLine line(from, from + QPoint(dx, dy));
    painter.drawLines(&line, 1);
  }
  QRect drawn;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if ((row[x] >> 24) == 0xFFu) drawn |= QRect(x, y, 1, 1);
  }
  // A null image is an answer too, cached like the others: the pen leaves no opaque pixel for this
  // offset, and DrawLine stops there.
  if (drawn.isEmpty()) return {QImage(), from};
  // The start is counted from the cropped corner: start (10, 5) with the crop at (4, 3) gives (6,
  // 2).
  return {image.copy(drawn), from - drawn.topLeft()};
}

// ------------------------------------------------------------------------------------------
// QtDrawContext: set-up

QtDrawContext::QtDrawContext(QPainter& painter, CDeviceMapping mapping, QtDrawResources& resources)
    : painter_(painter), mapping_(mapping), res_(resources) {
  Init();
}

// The context makes a cache of its own, which goes with it, so nothing is kept for the next
// picture. res_ refers to what ownResources_ holds, so ownResources_ has to be initialized first.
QtDrawContext::QtDrawContext(QPainter& painter, CDeviceMapping mapping)
    : painter_(painter),
      mapping_(mapping),
      ownResources_(std::make_unique<QtDrawResources>()),
      res_(*ownResources_) {
  Init();
}

QtDrawContext::~QtDrawContext() {
  // The lines still pending are drawn as the context goes, where no exception may pass: lines the
  // system refused the memory of a pen for are left out of this picture (the next paint draws it
  // whole), and the painter is given back as it was either way.
  try {
    Flush();
  } catch (...) {
    pendingLines_.clear();
  }
  painter_.restore();
}

void QtDrawContext::Init() {
  // A constructor that throws gets no destructor call, so on failure the restore() for this save()
  // has to come from the handler below.
  painter_.save();
  try {
    SetUp();
  } catch (...) {
    // Not made: the painter goes back to its state before.
    painter_.restore();
    throw;
  }
}

void QtDrawContext::SetUp() {
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setRenderHint(QPainter::TextAntialiasing, true);
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painterOp_ = RasterOp::CopyPen;
  pendingLines_.reserve(1024);

  QPaintDevice* device = painter_.device();
  QPaintEngine* engine = painter_.paintEngine();
  // Drawing past the painter is right only where its coordinates are the image's pixels and
  // nothing is clipped. This is looked at once, so clip and transform must be set before the
  // context is made and stay as they are.
  if (device == nullptr || engine == nullptr || device->devType() != QInternal::Image ||
      engine->type() != QPaintEngine::Raster || painter_.hasClipping() ||
      painter_.combinedTransform().type() != QTransform::TxNone) {
    return;
  }
  auto* image = static_cast<QImage*>(device);
  const QImage::Format format = image->format();
  // These three formats keep a fully opaque pixel as the same 32-bit number, so one ToArgb value
  // serves them.
  if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
       format != QImage::Format_ARGB32_Premultiplied) ||
      image->devicePixelRatio() != 1.0) {
    return;
  }
  // The painter writes into this very buffer; constBits() avoids a detach that would part the
  // two (the painter already holds the image's only reference).
  image_ = image;
  bits_ = reinterpret_cast<std::uint32_t*>(const_cast<uchar*>(image->constBits()));
  stride_ = image->bytesPerLine() / 4;
  width_ = image->width();
  height_ = image->height();
}

// For callers that go on to use the painter themselves: their drawing would otherwise land under
// lines given earlier.
void QtDrawContext::Flush() { FlushLines(); }

// Maps both corners and sorts them afterwards, because the box or the mapping may be upside down:
// corners at (10, 40) and (30, 20) give left 10, top 20 and a size of 20 by 20. The right and
// bottom edges stay outside the rectangle.
QRect QtDrawContext::WindowRect(const CRect& box) const {
  const QPoint a = ToWindow({box.left, box.top});
  const QPoint b = ToWindow({box.right, box.bottom});
  const int left = std::min(a.x(), b.x());
  const int top = std::min(a.y(), b.y());
  return QRect(left, top, std::max(a.x(), b.x()) - left, std::max(a.y(), b.y()) - top);
}

// ------------------------------------------------------------------------------------------
// Painter state

void QtDrawContext::ApplyRasterOp(RasterOp op) {
  if (painterOp_ == op) return;
  painter_.setCompositionMode(CompositionFor(op));
  painterOp_ = op;
}

void QtDrawContext::ApplyPen(const Pen& pen) {
  const std::uint64_t key = PenKey(pen);
  if (painterPen_ == key) return;
  painter_.setPen(res_.PenFor(pen));
  painterPen_ = key;
}

void QtDrawContext::ApplyTextPen(COLORREF colour) {
  const std::uint64_t key = TextPenKey(colour);
  if (painterPen_ == key) return;
  painter_.setPen(ToQColor(colour));
  painterPen_ = key;
}

void QtDrawContext::ApplyBrush(const Brush& brush) {
  const std::uint64_t key = BrushKey(brush);
  if (painterBrush_ == key) return;
  painter_.setBrush(res_.BrushFor(brush));
  painterBrush_ = key;
}

const QtDrawResources::FontEntry& QtDrawContext::ApplyFont() {
  const QtDrawResources::FontEntry& entry = res_.FontFor(State().font);
  if (painterFont_ != &entry) {
    painter_.setFont(entry.font);
    painterFont_ = &entry;
  }
  return entry;
}

// Readies the painter for one shape and returns false when neither outline nor filling would show.
// The flush comes first: it sets the painter to the batch's own pen and operation, which the calls
// after it then replace.
bool QtDrawContext::PrepareShape(bool usesBrush) {
  FlushLines();
  const Pen& pen = State().pen;
  const bool drawsOutline = pen.style != PenStyle::Null;
  const bool fills = usesBrush && State().brush.style != BrushStyle::Null;
  if (!drawsOutline && !fills) return false;
  ApplyRasterOp(State().rasterOp);
  ApplyPen(pen);
  if (usesBrush) ApplyBrush(State().brush);
  return true;
}

bool QtDrawContext::IsDirectPen(const Pen& pen) const {
  return image_ != nullptr && pen.style == PenStyle::Solid && pen.width <= 1;
}

// ------------------------------------------------------------------------------------------
// Lines

void QtDrawContext::FlushLines() {
  // The batch goes out with the pen it was collected under, not the one selected now, and as a
  // copy, since DrawLine collects copy lines alone.
  if (pendingLines_.empty()) return;
  ApplyRasterOp(RasterOp::CopyPen);
  ApplyPen(pendingPen_);
  painter_.drawLines(pendingLines_.data(), static_cast<int>(pendingLines_.size()));
  pendingLines_.clear();
}

void QtDrawContext::DrawLine(CPoint from, CPoint to) {
  const Pen& pen = State().pen;
  if (pen.style == PenStyle::Null) return;
  const QPoint a = ToWindow(from);
  const QPoint b = ToWindow(to);
  if (IsDirectPen(pen)) {
    FlushLines();
    RasterLine(a, b, ToArgb(pen.colour), State().rasterOp);
    return;
  }
  if (pen.width <= 1 && a == b) return;  // as on the direct path: the end point is left out
  if (State().rasterOp == RasterOp::CopyPen) {
    if (image_ != nullptr) {
      // Short wide lines come by the ten thousand (the stop lines of a city seen from afar):
      // the painter draws each shape once and the copies are stamped, where wholly inside.
      QPoint start;
      if (const QImage* stamp = res_.LineStamp(b.x() - a.x(), b.y() - a.y(), pen, start)) {
        if (stamp->isNull()) return;  // the painter draws nothing for it
        const QPoint corner = a - start;
        if (corner.x() >= 0 && corner.y() >= 0 && corner.x() + stamp->width() <= width_ &&
            corner.y() + stamp->height() <= height_) {
          FlushLines();
          Stamp(*stamp, corner);
          return;
        }
      }
    }
    // Overlapping lines of one call would be combined once under XOR; copies only are batched.
    if (!pendingLines_.empty() && !(pendingPen_ == pen)) FlushLines();
    pendingPen_ = pen;
    pendingLines_.emplace_back(a, b);
    return;
  }
  PrepareShape(false);
  painter_.drawLine(a, b);
}

namespace {

// The steps of a line (see RasterLine) whose pixels lie inside a majorLimit x minorLimit image,
// and the minor offset q and remainder at the first of them. `Wide` holds the products of
// coordinates: int64 for coordinates within +-2^28, __int128 beyond.
struct LineSteps {
  std::int64_t first = 0;
  std::int64_t count = 0;
  std::int64_t q = 0;
  // The running numerator less 2 dMajor for each minor step taken, so it stays from 0 to below 2
  // dMajor.
  std::int64_t remainder = 0;
};

// Narrows the steps twice, by the major and then by the minor coordinate, and returns false when
// none are left, with `out` untouched. dMajor must be above zero.
template <class Wide>
bool ClipSteps(std::int64_t major0, std::int64_t minor0, int majorSign, int minorSign, std::int64_t dMajor,
               std::int64_t dMinor, std::int64_t majorLimit, std::int64_t minorLimit, LineSteps& out) {
  // Rounds up for b above zero. Division cuts toward zero, so a negative a needs its own form: 7
  // over 4 gives 2, -7 over 4 gives -1.
  auto ceilDiv = [](Wide a, Wide b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); };
  // Steps whose major coordinate lies in [0, majorLimit).
  Wide first = 0;
  Wide last = dMajor;  // exclusive
  // A line running right from x = -5 is first seen at step 5; one running left from 105 into a
  // width of 100 at step 6, which is x = 99.
  if (majorSign > 0) {
    first = std::max<Wide>(first, -major0);
    last = std::min<Wide>(last, majorLimit - major0);
  } else {
    first = std::max<Wide>(first, major0 - majorLimit + 1);
    last = std::min<Wide>(last, major0 + 1);
  }
  if (first >= last) return false;
  // Minor offsets q with the minor coordinate in [0, minorLimit), then the steps that give them.
  const Wide qLow = minorSign > 0 ? -minor0 : minor0 - minorLimit + 1;
  const Wide qHigh = minorSign > 0 ? minorLimit - 1 - minor0 : minor0;  // inclusive
  const Wide twoMajor = Wide{2} * dMajor;
  // A line along the axis keeps q = 0, so the steps left are all visible or none is, and the
  // division by twoMinor is avoided.
  if (dMinor == 0) {
    if (qLow > 0 || qHigh < 0) return false;
  } else {
    const Wide twoMinor = Wide{2} * dMinor;
    // Solves q >= qLow for the step: with dMajor 10, dMinor 4 and qLow 3, (60 - 10) / 8 = 6.25
    // rounds up to 7, and step 7 does give (56 + 10) / 20 = 3.
    first = std::max(first, ceilDiv(twoMajor * qLow - dMajor, twoMinor));
    last = std::min(last, ceilDiv(twoMajor * (qHigh + 1) - dMajor, twoMinor));
  }
  if (first >= last) return false;
  // Sets up the walk as if it had come from step 0: in the case above step 7 has numerator 66, so
  // q is 3 and the remainder 6.
  const Wide numerator = Wide{2} * first * dMinor + dMajor;
  const Wide q = numerator / twoMajor;
  out.first = static_cast<std::int64_t>(first);
  out.count = static_cast<std::int64_t>(last - first);
  out.q = static_cast<std::int64_t>(q);
  out.remainder = static_cast<std::int64_t>(numerator - q * twoMajor);
  return true;
}

bool Within(int v, int limit) { return v >= 0 && v < limit; }

}  // namespace

// A line from `from` to `to`, the last pixel left out, clipped to the image. The pixel of step i
// along the major axis lies floor((2 i dMinor + dMajor) / (2 dMajor)) steps off it along the
// minor axis, which lets the clipping start the walk at the first visible step; a clipped line
// thus sets exactly the pixels the unclipped one sets inside the image.
void QtDrawContext::RasterLine(QPoint from, QPoint to, std::uint32_t argb, RasterOp op) {
  // 64 bits, because the difference of two int coordinates can overflow an int.
  const std::int64_t dx = std::int64_t{to.x()} - from.x();
  const std::int64_t dy = std::int64_t{to.y()} - from.y();
  const std::int64_t adx = dx < 0 ? -dx : dx;
  const std::int64_t ady = dy < 0 ? -dy : dy;
  const bool xMajor = adx >= ady;
  const std::int64_t dMajor = xMajor ? adx : ady;
  const std::int64_t dMinor = xMajor ? ady : adx;
  // Both ends on one pixel: with the last pixel left out nothing remains.
  if (dMajor == 0) return;

  const std::int64_t major0 = xMajor ? from.x() : from.y();
  const std::int64_t minor0 = xMajor ? from.y() : from.x();
  const int majorSign = (xMajor ? dx : dy) > 0 ? 1 : -1;
  const int minorSign = (xMajor ? dy : dx) >= 0 ? 1 : -1;

  LineSteps steps;
  if (Within(from.x(), width_) && Within(to.x(), width_) && Within(from.y(), height_) && Within(to.y(), height_)) {
    // At step 0 the numerator is dMajor, so q is 0 and the remainder dMajor, half of a minor step.
    // A count of dMajor, not one more, leaves the last pixel out.
    steps = {0, dMajor, 0, dMajor};  // wholly inside: nothing to clip
  } else {
    const std::int64_t majorLimit = xMajor ? width_ : height_;
    const std::int64_t minorLimit = xMajor ? height_ : width_;
    // Below 2^28 the differences stay below 2^29 and the products in ClipSteps within 64 bits; the
    // wider type is for lines reaching far outside.
    constexpr int kSmall = 1 << 28;
    const bool small = std::abs(from.x()) < kSmall && std::abs(from.y()) < kSmall && std::abs(to.x()) < kSmall &&
                       std::abs(to.y()) < kSmall;
    const bool visible =
        small ? ClipSteps<std::int64_t>(major0, minor0, majorSign, minorSign, dMajor, dMinor, majorLimit, minorLimit, steps)
              : ClipSteps<__int128>(major0, minor0, majorSign, minorSign, dMajor, dMinor, majorLimit, minorLimit, steps);
    if (!visible) return;
  }

  const std::int64_t major = major0 + majorSign * steps.first;
  const std::int64_t minor = minor0 + minorSign * steps.q;
  const std::int64_t x = xMajor ? major : minor;
  const std::int64_t y = xMajor ? minor : major;
  std::uint32_t* pixel = bits_ + y * stride_ + x;
  const std::ptrdiff_t majorStep = xMajor ? majorSign : majorSign * stride_;
  const std::ptrdiff_t minorStep = xMajor ? minorSign * stride_ : minorSign;
  const std::int64_t twoMajor = 2 * dMajor;
  const std::int64_t twoMinor = 2 * dMinor;
  std::int64_t remainder = steps.remainder;
  std::int64_t count = steps.count;

  auto walk = [&](auto&& plot) {
    // The count is tested before the pointer moves, so the pointer stops on the last pixel
    // plotted. It must be at least 1 on entry.
    for (;;) {
      plot(*pixel);
      if (--count == 0) break;
      pixel += majorStep;
      // From (0, 0) to (5, 2) the remainder starts at 5 and grows by 4, less 10 at each minor
      // step: 5, 9, 3, 7, 1 plots (0, 0), (1, 0), (2, 1), (3, 1), (4, 2). One subtraction is
      // enough because dMinor is at most dMajor.
      remainder += twoMinor;
      if (remainder >= twoMajor) {
        remainder -= twoMajor;
        pixel += minorStep;
      }
    }
  };
  switch (op) {
    case RasterOp::CopyPen: walk([argb](std::uint32_t& p) { p = argb; }); break;
    // The alpha byte is masked out so that opaque pixels stay opaque; the same line drawn again
    // restores what was there.
    case RasterOp::XorPen: walk([rgb = argb & 0x00FFFFFFu](std::uint32_t& p) { p ^= rgb; }); break;
    case RasterOp::Not: walk([](std::uint32_t& p) { p ^= 0x00FFFFFFu; }); break;
  }
}

void QtDrawContext::DrawLines(std::span<const PenLine> lines) {
  if (image_ == nullptr) {
    IDrawContext::DrawLines(lines);
    return;
  }
  // Thin solid lines (nearly all of a network's) go straight to the raster walk; the others as
  // one line each.
  const RasterOp op = State().rasterOp;
  for (const PenLine& line : lines) {
    const Pen& pen = line.pen;
    if (pen.style == PenStyle::Solid && pen.width <= 1) {
      if (!pendingLines_.empty()) FlushLines();
      RasterLine(ToWindow(line.from), ToWindow(line.to), ToArgb(pen.colour), op);
    } else {
      SelectPen(pen);
      MoveTo(line.from);
      LineTo(line.to);
    }
  }
  // Leaves pen and position as if each line had been selected and drawn in turn, whichever way it
  // went.
  if (!lines.empty()) {
    SelectPen(lines.back().pen);
    MoveTo(lines.back().to);
  }
}

void QtDrawContext::Polyline(std::span<const CPoint> points) {
  if (points.size() < 2) return;
  const Pen& pen = State().pen;
  if (pen.style == PenStyle::Null) return;
  if (IsDirectPen(pen)) {
    FlushLines();
    const std::uint32_t argb = ToArgb(pen.colour);
    QPoint previous = ToWindow(points[0]);
    for (std::size_t i = 1; i < points.size(); ++i) {
      const QPoint next = ToWindow(points[i]);
      // Each piece leaves out its last pixel and the next begins with it, so a joint is plotted
      // once and XOR does not undo it.
      RasterLine(previous, next, argb, State().rasterOp);
      previous = next;
    }
    return;
  }
  PrepareShape(false);
  points_.clear();
  for (const CPoint& p : points) points_.push_back(ToWindow(p));
  painter_.drawPolyline(points_.data(), static_cast<int>(points_.size()));
}

// ------------------------------------------------------------------------------------------
// Shapes

void QtDrawContext::Polygon(std::span<const CPoint> points, platform::FillMode mode) {
  if (points.size() < 2) return;
  if (!PrepareShape(true)) return;
  points_.clear();
  for (const CPoint& p : points) points_.push_back(ToWindow(p));
  painter_.drawPolygon(points_.data(), static_cast<int>(points_.size()),
                       mode == platform::FillMode::Winding ? Qt::WindingFill : Qt::OddEvenFill);
}

void QtDrawContext::Rectangle(const CRect& box) {
  const QRect r = WindowRect(box);
  if (r.isEmpty() || !PrepareShape(true)) return;
  // A stroked rectangle covers one pixel more than its geometry.
  painter_.drawRect(State().pen.style == PenStyle::Null ? r : r.adjusted(0, 0, -1, -1));
}

void QtDrawContext::Ellipse(const CRect& box) {
  const QRect r = WindowRect(box);
  if (r.isEmpty()) return;
  // Small circles come by the hundred thousand (node circles, lane connection ends): the
  // painter draws each shape once and the copies are stamped.
  const Pen& pen = State().pen;
  const Brush& brush = State().brush;
  // A stamp copies pixels, so it can replace the painter for CopyPen alone.
  if (image_ != nullptr && State().rasterOp == RasterOp::CopyPen && (pen.style == PenStyle::Null || IsDirectPen(pen))) {
    if (const QImage* stamp = res_.EllipseStamp(r.width(), r.height(), pen, brush)) {
      FlushLines();
      Stamp(*stamp, r.topLeft());
      return;
    }
  }
  if (!PrepareShape(true)) return;
  painter_.drawEllipse(pen.style == PenStyle::Null ? r : r.adjusted(0, 0, -1, -1));
}

void QtDrawContext::Stamp(const QImage& stamp, QPoint at) {
  // Clips the stamp to the image: at x = -3 a stamp 8 wide starts with its column 3, which lands
  // on image column 0.
  const int x0 = std::max(0, -at.x());
  const int y0 = std::max(0, -at.y());
  const int x1 = std::min(stamp.width(), width_ - at.x());
  const int y1 = std::min(stamp.height(), height_ - at.y());
  for (int y = y0; y < y1; ++y) {
    const auto* source = reinterpret_cast<const std::uint32_t*>(stamp.constScanLine(y));
    std::uint32_t* target = bits_ + static_cast<std::ptrdiff_t>(at.y() + y) * stride_ + at.x();
    for (int x = x0; x < x1; ++x) {
      if ((source[x] >> 24) == 0xFFu) target[x] = source[x];
    }
  }
}

void QtDrawContext::Arc(const CRect& box, CPoint start, CPoint end) {
  const QRect r = WindowRect(box);
  if (r.isEmpty() || State().pen.style == PenStyle::Null) return;
  PrepareShape(false);
  const QRectF ellipse = QRectF(r.adjusted(0, 0, -1, -1));
  const QPointF centre = ellipse.center();
  // A box one pixel wide or high has no radius here; the tiny value keeps the division below
  // defined.
  const double rx = std::max(ellipse.width() / 2.0, 1e-9);
  const double ry = std::max(ellipse.height() / 2.0, 1e-9);
  // The painter's arc angles are parametric, counted counterclockwise as seen on the screen;
  // the rays of the call become the parameters of the points where they leave the ellipse.
  auto parameter = [&](CPoint p) {
    const QPoint w = ToWindow(p);
    // Dividing by the radii makes the ellipse a circle before the angle is taken: 20 right and 10
    // up with radii 20 and 10 is 45 degrees, not 26.6. The y difference is reversed because y runs
    // down on the device.
    return std::atan2((centre.y() - w.y()) / ry, (w.x() - centre.x()) / rx) * 180.0 / std::numbers::pi;
  };
  const double a1 = parameter(start);
  const double a2 = parameter(end);
  const bool counterclockwise = State().arcDirection == platform::ArcDirection::CounterClockwise;
  // The loops below bring this above 0 and up to 360: counterclockwise from 170 to -170 is -340,
  // so 20. Equal angles give 360, the whole ellipse.
  double sweep = counterclockwise ? a2 - a1 : a1 - a2;
  while (sweep <= 1e-9) sweep += 360.0;
  while (sweep > 360.0) sweep -= 360.0;
  painter_.drawArc(ellipse, static_cast<int>(std::lround(a1 * 16.0)),
                   static_cast<int>(std::lround((counterclockwise ? sweep : -sweep) * 16.0)));
}

void QtDrawContext::FillRect(const CRect& box, COLORREF colour) {
  const QRect r = WindowRect(box);
  if (r.isEmpty()) return;
  FlushLines();
  ApplyRasterOp(RasterOp::CopyPen);
  painter_.fillRect(r, ToQColor(colour));
}

void QtDrawContext::DrawImage(const QImage& image, const CRect& box) {
  const QRect target = WindowRect(box);
  if (image.isNull() || target.isEmpty()) return;
  FlushLines();
  ApplyRasterOp(RasterOp::CopyPen);
  const QPaintDevice* device = painter_.device();
  // Cuts the target to the device, so a picture magnified far past its edges is scaled just where
  // it shows. Under a transform the device's bounds are not in these coordinates, and the target
  // stays whole.
  const QRectF shown = device != nullptr && painter_.combinedTransform().type() == QTransform::TxNone
                           ? QRectF(target).intersected(QRectF(0, 0, device->width(), device->height()))
                           : QRectF(target);
  if (shown.isEmpty()) return;
  // The part of the picture that lands on `shown`.
  const double sx = image.width() / static_cast<double>(target.width());
  const double sy = image.height() / static_cast<double>(target.height());
  // A 200-pixel picture on a 400-pixel target has sx 0.5; if the first 100 target pixels are cut
  // off, the source starts at 50.
  const QRectF source((shown.left() - target.left()) * sx, (shown.top() - target.top()) * sy, shown.width() * sx,
                      shown.height() * sy);
  painter_.drawImage(shown, image, source);
}

void QtDrawContext::SetPixel(CPoint point, COLORREF colour) {
  const QPoint p = ToWindow(point);
  FlushLines();
  if (image_ != nullptr) {
    if (p.x() >= 0 && p.y() >= 0 && p.x() < width_ && p.y() < height_) bits_[p.y() * stride_ + p.x()] = ToArgb(colour);
    return;
  }
  ApplyRasterOp(RasterOp::CopyPen);
  painter_.fillRect(QRect(p, QSize(1, 1)), ToQColor(colour));
}

// ------------------------------------------------------------------------------------------
// Text and bitmaps

void QtDrawContext::TextOut(CPoint point, std::string_view gbkText) {
  if (gbkText.empty()) return;
  FlushLines();
  const QtDrawResources::FontEntry& font = ApplyFont();
  const QString& text = res_.TextFor(gbkText);
  const QPoint p = ToWindow(point);
  const int width = font.metrics.horizontalAdvance(text);
  const int ascent = font.metrics.ascent();
  const int descent = font.metrics.descent();
  const platform::TextAlign align = State().textAlign;
  // The width is the same advance that GetTextExtent reports, so a layout measured there holds
  // here: a 40-pixel text centred at 100 starts at 80.
  const int x = align.horizontal == HorizontalAlign::Left     ? p.x()
                : align.horizontal == HorizontalAlign::Center ? p.x() - width / 2
                                                              : p.x() - width;
  // drawText wants the baseline, so a top or bottom position is moved by the ascent or descent.
  const int baseline = align.vertical == VerticalAlign::Top        ? p.y() + ascent
                       : align.vertical == VerticalAlign::Baseline ? p.y()
                                                                   : p.y() - descent;
  ApplyRasterOp(RasterOp::CopyPen);
  if (State().backgroundMode == BackgroundMode::Opaque) {
    painter_.fillRect(QRect(x, baseline - ascent, width, ascent + descent), ToQColor(State().backgroundColour));
  }
  ApplyTextPen(State().textColour);
  painter_.drawText(QPoint(x, baseline), text);
}

void QtDrawContext::DrawTextCentred(const CRect& box, std::string_view gbkText) {
  if (gbkText.empty()) return;
  FlushLines();
  const QtDrawResources::FontEntry& font = ApplyFont();
  const QString& text = res_.TextFor(gbkText);
  const QRect r = WindowRect(box);
  const int width = font.metrics.horizontalAdvance(text);
  const int ascent = font.metrics.ascent();
  const int height = ascent + font.metrics.descent();
  // A text wider than the box gets a negative offset and stands out evenly on both sides; nothing
  // is cut off here.
  const int x = r.left() + (r.width() - width) / 2;
  const int top = r.top() + (r.height() - height) / 2;
  ApplyRasterOp(RasterOp::CopyPen);
  if (State().backgroundMode == BackgroundMode::Opaque) {
    painter_.fillRect(QRect(x, top, width, height), ToQColor(State().backgroundColour));
  }
  ApplyTextPen(State().textColour);
  painter_.drawText(QPoint(x, top + ascent), text);
}

void QtDrawContext::DrawBitmap(int resourceId, CPoint dest, CSize extent) {
  const CBitmapRegistry* bitmaps = res_.Bitmaps();
  const QImage* image = bitmaps != nullptr ? bitmaps->Find(resourceId) : nullptr;
  if (image == nullptr) return;
  const QRect block = WindowRect(CRect(dest.x, dest.y, dest.x + extent.cx, dest.y + extent.cy));
  if (block.isEmpty()) return;
  if (image_ != nullptr && !block.intersects(QRect(0, 0, width_, height_))) return;  // nothing of it shows
  FlushLines();
  ApplyRasterOp(RasterOp::CopyPen);
  // Copied unstretched from the bitmap's top-left corner; the block crops it.
  painter_.drawImage(block.topLeft(), *image,
                     QRect(0, 0, std::min(image->width(), block.width()), std::min(image->height(), block.height())));
}

platform::TextMetrics QtDrawContext::GetTextMetrics() {
  // Measuring leaves the painter and the batch alone, so it can come between lines without a
  // flush.
  const QFontMetrics& m = res_.FontFor(State().font).metrics;
  return {m.ascent() + m.descent(), m.ascent(), m.descent(), m.averageCharWidth()};
}

CSize QtDrawContext::GetTextExtent(std::string_view gbkText) {
  const QFontMetrics& m = res_.FontFor(State().font).metrics;
  const int width = gbkText.empty() ? 0 : m.horizontalAdvance(res_.TextFor(gbkText));
  return {width, m.ascent() + m.descent()};
}
