/*
 * Draws the kit's rectangles, images and text with GDI+ and turns skin bytes and font descriptions
 * into GDI+ objects. Kit colours and rectangles pass through small converters, and both rounded
 * fills and rounded clips are built from one path helper. Text is measured and drawn with fonts
 * from MakeFont, which takes its family from a cache kept for the whole process. Clips nest:
 * PushClip saves the state of the Graphics on a stack and PopClip returns to it, so the two have
 * to be paired. GDI+ must be running before any of this is called.
 */
#include "kit/win32/gdiplus_canvas.h"

#include <cmath>
#include <memory>

#include "kit/nine_grid.h"

namespace lwp::kit {

namespace {

using namespace Gdiplus;

// The cast relies on wchar_t being 16 bits wide on Windows. The pointer belongs to the string and
// lasts only as long as it stays alive and unchanged.
const wchar_t* W(const std::u16string& s) {
  return reinterpret_cast<const wchar_t*>(s.c_str());
}

Gdiplus::Color ToColor(lwp::kit::Color c) {
  return Gdiplus::Color(AlphaOf(c), RedOf(c), GreenOf(c), BlueOf(c));
}

// RectF takes a width and a height, not the far edges: {10, 20, 40, 60} becomes x 10, y 20, width
// 30, height 40.
RectF ToRectF(const Rect& r) {
  return RectF(REAL(r.left), REAL(r.top), REAL(r.Width()), REAL(r.Height()));
}

// A rectangle with elliptic corners of radii rx, ry (clamped to half the sides).
void AddRoundRect(GraphicsPath& path, REAL x, REAL y, REAL w, REAL h, REAL rx, REAL ry) {
  // With a width of 20 and rx of 15, rx becomes 10, so the two top arcs meet in the middle instead
  // of overlapping.
  rx = std::min(rx, w / 2);
  ry = std::min(ry, h / 2);
  if (rx <= 0 || ry <= 0) {
    path.AddRectangle(RectF(x, y, w, h));
    return;
  }
  // AddArc wants the box of the whole ellipse, hence twice the radius. Angles run clockwise from
  // the right, so 180 to 270 is the top left corner; GDI+ joins one arc to the next with a
  // straight line, and CloseFigure adds the last side.
  const REAL dx = 2 * rx, dy = 2 * ry;
  path.AddArc(x, y, dx, dy, 180, 90);
  path.AddArc(x + w - dx, y, dx, dy, 270, 90);
  path.AddArc(x + w - dx, y + h - dy, dx, dy, 0, 90);
  path.AddArc(x, y + h - dy, dx, dy, 90, 90);
  path.CloseFigure();
}

// Faces tried, in order, when a layout's face is missing: the usual Chinese UI faces of
// Windows, then those Linux desktops (and Wine on them) offer.
constexpr const wchar_t* kCjkFallbacks[] = {L"微软雅黑",
                                            L"Microsoft YaHei",
                                            L"SimSun",
                                            L"宋体",
                                            L"NSimSun",
                                            L"WenQuanYi Micro Hei",
                                            L"Noto Sans CJK SC",
                                            L"Droid Sans Fallback",
                                            L"Microsoft JhengHei",
                                            L"MS UI Gothic",
                                            L"Tahoma"};

}  // namespace

std::unique_ptr<Image> DecodePng(const std::vector<uint8_t>& png) {
  if (png.empty())
    return nullptr;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, png.size());
  if (!memory)
    return nullptr;
  if (void* p = GlobalLock(memory)) {
    memcpy(p, png.data(), png.size());
    GlobalUnlock(memory);
  }
  // With TRUE the stream owns the memory block and frees it on its last Release. Only when no
  // stream was made does the block have to be freed here.
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
    GlobalFree(memory);
    return nullptr;
  }
  std::unique_ptr<Image> result;
  {
    // The inner scope destroys this bitmap before the stream it reads from is released.
    Bitmap decoded(stream, FALSE);
    if (decoded.GetLastStatus() == Ok && decoded.GetWidth() > 0 && decoded.GetHeight() > 0) {
      // A copy of our own, so the bitmap no longer reads from the stream.
      const int w = int(decoded.GetWidth()), h = int(decoded.GetHeight());
      auto copy = std::make_unique<Bitmap>(w, h, PixelFormat32bppPARGB);
      if (copy->GetLastStatus() == Ok) {
        Graphics g(copy.get());
        // Source copy writes the pixels with their alpha as they are, rather than blending them
        // onto the new bitmap. Passing w and h to DrawImage keeps the size in pixels, whatever
        // resolution the image declares.
        g.SetCompositingMode(CompositingModeSourceCopy);
        g.DrawImage(&decoded, 0, 0, w, h);
        result = std::make_unique<GdiplusImage>(std::move(copy));
      }
    }
  }
  stream->Release();
  return result;
}

// The reference stays good while the cache grows: the vector may move its entries, but each family
// sits in its own heap object. The cache has no lock, so calls have to come from one thread at a
// time.
const FontFamily& FamilyFor(const std::u16string& face) {
  // Families are looked up once per face and kept for the process.
  struct Entry {
    std::u16string face;
    std::unique_ptr<FontFamily> family;
  };
  static std::vector<Entry> cache;
  for (const Entry& e : cache)
    if (e.face == face)
      return *e.family;
  auto family = std::make_unique<FontFamily>(W(face));
  if (!family->IsAvailable()) {
    family.reset();
    for (const wchar_t* name : kCjkFallbacks) {
      auto candidate = std::make_unique<FontFamily>(name);
      if (candidate->IsAvailable()) {
        family = std::move(candidate);
        break;
      }
    }
    // The generic family is an object shared by GDI+, so a clone is taken that the cache can own.
    if (!family)
      family.reset(FontFamily::GenericSansSerif()->Clone());
  }
  cache.push_back({face, std::move(family)});
  return *cache.back().family;
}

std::unique_ptr<Font> MakeFont(const FontSpec& fontSpec) {
  INT style = FontStyleRegular;
  if (fontSpec.bold)
    style |= FontStyleBold;
  if (fontSpec.italic)
    style |= FontStyleItalic;
  if (fontSpec.underline)
    style |= FontStyleUnderline;
  // UnitPixel takes the size as pixels, with no scaling for DPI. A size of zero or less falls back
  // to 12.
  return std::make_unique<Font>(&FamilyFor(fontSpec.face),
                                REAL(fontSpec.size > 0 ? fontSpec.size : 12), style, UnitPixel);
}

Size MeasureTextWith(Graphics& graphics, const std::u16string& text, const FontSpec& fontSpec) {
  if (text.empty())
    return {};
  std::unique_ptr<Font> font = MakeFont(fontSpec);
  // DrawText starts from the same typographic format, which leaves out the extra space GDI+
  // otherwise adds at the sides. Changing one without the other would make measured and drawn
  // widths differ.
  StringFormat format(StringFormat::GenericTypographic());
  format.SetFormatFlags(format.GetFormatFlags() | StringFormatFlagsNoWrap |
                        StringFormatFlagsMeasureTrailingSpaces);
  RectF box;
  graphics.MeasureString(W(text), INT(text.size()), font.get(), PointF(0, 0), &format, &box);
  // Rounding up keeps the last glyph inside: a width of 40.2 is reported as 41.
  return {int(std::ceil(box.Width)), int(std::ceil(box.Height))};
}

GdiplusCanvas::GdiplusCanvas(Graphics& graphics) : g_(graphics) {
  g_.SetSmoothingMode(SmoothingModeAntiAlias);
  // Puts pixel centres on halves, so a rectangle with whole coordinates covers whole pixels and
  // keeps sharp edges under anti-aliasing.
  g_.SetPixelOffsetMode(PixelOffsetModeHalf);
  g_.SetInterpolationMode(InterpolationModeHighQualityBicubic);
  // Grey-scale anti-aliasing: ClearType needs an opaque background, and ours has alpha.
  g_.SetTextRenderingHint(TextRenderingHintAntiAliasGridFit);
}

void GdiplusCanvas::PushClip(const Rect& rect, int radiusX, int radiusY) {
  // Saved before the clip is narrowed, so PopClip brings back the outer clip. The new area is
  // intersected with the current one and can never widen it.
  states_.push_back(g_.Save());
  if (radiusX > 0 && radiusY > 0) {
    GraphicsPath path;
    AddRoundRect(path, REAL(rect.left), REAL(rect.top), REAL(rect.Width()), REAL(rect.Height()),
                 REAL(radiusX), REAL(radiusY));
    g_.SetClip(&path, CombineModeIntersect);
  } else {
    g_.SetClip(ToRectF(rect), CombineModeIntersect);
  }
}

void GdiplusCanvas::PopClip() {
  // A pop without a matching push is ignored.
  if (states_.empty())
    return;
  g_.Restore(states_.back());
  states_.pop_back();
}

void GdiplusCanvas::FillRect(const Rect& rect, lwp::kit::Color color) {
  if (rect.IsEmpty() || AlphaOf(color) == 0)
    return;
  SolidBrush brush(ToColor(color));
  g_.FillRectangle(&brush, ToRectF(rect));
}

void GdiplusCanvas::FillRoundRect(const Rect& rect, int radiusX, int radiusY,
                                  lwp::kit::Color color) {
  if (rect.IsEmpty() || AlphaOf(color) == 0)
    return;
  GraphicsPath path;
  AddRoundRect(path, REAL(rect.left), REAL(rect.top), REAL(rect.Width()), REAL(rect.Height()),
               REAL(radiusX), REAL(radiusY));
  SolidBrush brush(ToColor(color));
  g_.FillPath(&brush, &path);
}

void GdiplusCanvas::StrokeRect(const Rect& rect, int width, lwp::kit::Color color) {
  if (width <= 0 || rect.IsEmpty())
    return;
  // Limits the border to just over half of each side: a 10 by 4 rectangle with width 5 gets min(5,
  // 6, 3) = 3.
  width = std::min({width, rect.Width() / 2 + 1, rect.Height() / 2 + 1});
  FillRect({rect.left, rect.top, rect.right, rect.top + width}, color);
  FillRect({rect.left, rect.bottom - width, rect.right, rect.bottom}, color);
  // The sides run only between the top and bottom strips. For a 100 by 50 rectangle with width 2
  // they cover rows 2 to 47, so a translucent colour is not laid twice on the corners.
  FillRect({rect.left, rect.top + width, rect.left + width, rect.bottom - width}, color);
  FillRect({rect.right - width, rect.top + width, rect.right, rect.bottom - width}, color);
}

void GdiplusCanvas::StrokeRoundRect(const Rect& rect, double grow, int radiusX, int radiusY,
                                    double width, lwp::kit::Color color) {
  if (width <= 0 || AlphaOf(color) == 0)
    return;
  GraphicsPath path;
  const REAL gr = REAL(grow);
  // The outline moves out by grow on each side, and the radii grow with it so the curves stay
  // concentric: radius 6 with grow 2 gives 8. A zero radius stays zero and keeps the corner
  // square. The pen is centred on this path, half its width to either side.
  AddRoundRect(path, rect.left - gr, rect.top - gr, rect.Width() + 2 * gr, rect.Height() + 2 * gr,
               radiusX > 0 ? radiusX + gr : 0, radiusY > 0 ? radiusY + gr : 0);
  Pen pen(ToColor(color), REAL(width));
  g_.DrawPath(&pen, &path);
}

void GdiplusCanvas::DrawImage(const Image& image, const Rect& dest, const Rect& source,
                              const Rect& corners, const Rect& destCorners, uint8_t alpha) {
  // The cast is unchecked, so the image has to be one that DecodePng made.
  const auto& img = static_cast<const GdiplusImage&>(image);
  if (dest.IsEmpty() || source.IsEmpty() || alpha == 0)
    return;
  ImageAttributes attributes;
  // Clamped edges: stretched parts never pull in pixels from beyond their source rectangle.
  attributes.SetWrapMode(WrapModeTileFlipXY);
  if (alpha != 255) {
    ColorMatrix m = {{{1, 0, 0, 0, 0},
                      {0, 1, 0, 0, 0},
                      {0, 0, 1, 0, 0},
                      {0, 0, 0, REAL(alpha) / 255, 0},
                      {0, 0, 0, 0, 1}}};
    // The matrix scales only the alpha channel: alpha 128 multiplies each pixel's own alpha by
    // about 0.5.
    attributes.SetColorMatrix(&m);
  }
  auto part = [&](const Rect& d, const Rect& s) {
    // Corners of zero width or height leave empty grid cells, which are skipped here.
    if (d.IsEmpty() || s.IsEmpty())
      return;
    g_.DrawImage(img.Bitmap(), ToRectF(d), REAL(s.left), REAL(s.top), REAL(s.Width()),
                 REAL(s.Height()), UnitPixel, &attributes);
  };
  if (corners == Rect{}) {
    part(dest, source);
    return;
  }
  const NineGrid grid = SplitNineGrid(dest, source, corners, destCorners);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      part({grid.dx[col], grid.dy[row], grid.dx[col + 1], grid.dy[row + 1]},
           {grid.sx[col], grid.sy[row], grid.sx[col + 1], grid.sy[row + 1]});
}

void GdiplusCanvas::DrawText(const std::u16string& text, const Rect& rect, const FontSpec& font,
                             lwp::kit::Color color, uint32_t format) {
  if (text.empty() || rect.IsEmpty() || AlphaOf(color) == 0)
    return;
  std::unique_ptr<Font> f = MakeFont(font);
  StringFormat sf(StringFormat::GenericTypographic());
  INT flags = sf.GetFormatFlags() | StringFormatFlagsMeasureTrailingSpaces;
  // Single line wins over word break when both bits are set. With neither, lines break only where
  // the text itself has a line break.
  if (format & kSingleLine) {
    flags |= StringFormatFlagsNoWrap;
    sf.SetTrimming(StringTrimmingEllipsisCharacter);
  } else if (!(format & kWordBreak)) {
    flags |= StringFormatFlagsNoWrap;
  } else {
    sf.SetTrimming(StringTrimmingWord);
  }
  sf.SetFormatFlags(flags);
  switch (format & kHorizontalMask) {
    case kAlignCenter:
      sf.SetAlignment(StringAlignmentCenter);
      break;
    case kAlignRight:
      sf.SetAlignment(StringAlignmentFar);
      break;
    // No horizontal bit means left, and likewise no vertical bit below means top.
    default:
      sf.SetAlignment(StringAlignmentNear);
  }
  switch (format & kVerticalMask) {
    case kAlignVCenter:
      sf.SetLineAlignment(StringAlignmentCenter);
      break;
    case kAlignBottom:
      sf.SetLineAlignment(StringAlignmentFar);
      break;
    default:
      sf.SetLineAlignment(StringAlignmentNear);
  }
  SolidBrush brush(ToColor(color));
  g_.DrawString(W(text), INT(text.size()), f.get(), ToRectF(rect), &sf, &brush);
}

}  // namespace lwp::kit
