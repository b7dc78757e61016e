#include "TextMixer.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "AlphaBlend.h"
#include "DebugOutput.h"
#include "TickCount.h"
#include "WideString.h"

namespace {

constexpr int LayoutWidth = 1280;
constexpr int LayoutHeight = 300;

struct GObjectDeleter {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct CairoDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct FontOptionsDeleter {
    void operator()(cairo_font_options_t* o) const { cairo_font_options_destroy(o); }
};
struct FontDescriptionDeleter {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectDeleter>;
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using FontPtr = std::unique_ptr<PangoFontDescription, FontDescriptionDeleter>;

// The library's own font map rather than the per-thread default, so that it and the font
// patterns it caches are released when the library is unloaded.
PangoFontMap* fontMap() {
    static std::unique_ptr<PangoFontMap, GObjectDeleter> map(pango_cairo_font_map_new());
    return map.get();
}

// Kept for the life of the process: captions are measured far more often than fonts change.
cairo_t* measuringContext() {
    static SurfacePtr surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, LayoutWidth, LayoutHeight));
    static CairoPtr cr(cairo_create(surface.get()));
    return cr.get();
}

bool familyExists(const std::string& family) {
    if (family.empty())
        return false;
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(fontMap(), &families, &count);
    bool found = false;
    for (int i = 0; i < count && !found; ++i)
        found = g_ascii_strcasecmp(pango_font_family_get_name(families[i]), family.c_str()) == 0;
    g_free(families);
    return found;
}

// Anti-aliased glyphs snapped to the pixel grid, the same for measuring and drawing.
LayoutPtr makeLayout(cairo_t* cr, PangoFontDescription* font, const std::string& text) {
    std::unique_ptr<PangoContext, GObjectDeleter> context(pango_font_map_create_context(fontMap()));
    std::unique_ptr<cairo_font_options_t, FontOptionsDeleter> options(cairo_font_options_create());
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(context.get(), options.get());
    pango_cairo_context_set_resolution(context.get(), 96.0);
    pango_cairo_update_context(cr, context.get());
    LayoutPtr layout(pango_layout_new(context.get()));
    pango_layout_set_font_description(layout.get(), font);
    pango_layout_set_width(layout.get(), LayoutWidth * PANGO_SCALE);
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(layout.get(), text.c_str(), int(text.size()));
    return layout;
}

// Bold, at |point| points up to the largest drawn, in |family| or sans-serif when unknown.
FontPtr captionFont(const std::string& family, int point) {
    FontPtr font(pango_font_description_new());
    pango_font_description_set_family(font.get(),
                                      familyExists(family) ? family.c_str() : "sans-serif");
    pango_font_description_set_weight(font.get(), PANGO_WEIGHT_BOLD);
    pango_font_description_set_size(font.get(), std::min(point, TextMixer::MaxPoint) * PANGO_SCALE);
    return font;
}

// The size of the picture a caption needs and where its layout is drawn into it. The picture is
// as tall as the lines and never shorter than their ink with a clear row above and below, and
// the ink is centred in it: glyphs from a fallback font or with deep descenders and accents may
// reach beyond the lines' own height. Columns likewise cover any ink left or right of the lines.
struct TextExtent {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
};

int floorPixels(int units) {
    return int(std::floor(double(units) / PANGO_SCALE));
}
int ceilPixels(int units) {
    return int(std::ceil(double(units) / PANGO_SCALE));
}

TextExtent measureText(PangoFontDescription* font, const std::string& text) {
    LayoutPtr layout = makeLayout(measuringContext(), font, text);
    PangoRectangle logical{};
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    const int logicalWidth = std::min(ceilPixels(logical.width), LayoutWidth);

    // Lines below the layout height are not measured: only those that begin inside it count.
    int logicalBottom = 0;
    int inkTop = 0, inkBottom = 0, inkLeft = 0, inkRight = 0;
    bool anyInk = false;
    PangoLayoutIter* iter = pango_layout_get_iter(layout.get());
    do {
        PangoRectangle ink{}, line{};
        pango_layout_iter_get_line_extents(iter, &ink, &line);
        if (line.y / PANGO_SCALE >= LayoutHeight)
            break;
        logicalBottom = std::max(logicalBottom, ceilPixels(line.y + line.height));
        if (ink.width <= 0 || ink.height <= 0)
            continue;
        const int top = floorPixels(ink.y), bottom = ceilPixels(ink.y + ink.height);
        const int left = floorPixels(ink.x), right = ceilPixels(ink.x + ink.width);
        inkTop = anyInk ? std::min(inkTop, top) : top;
        inkBottom = anyInk ? std::max(inkBottom, bottom) : bottom;
        inkLeft = anyInk ? std::min(inkLeft, left) : left;
        inkRight = anyInk ? std::max(inkRight, right) : right;
        anyInk = true;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);

    TextExtent extent;
    const int logicalHeight = std::min(logicalBottom, LayoutHeight);
    if (!anyInk) {
        // Only spaces: the band keeps the lines' size and shows nothing.
        extent.width = logicalWidth;
        extent.height = logicalHeight;
        return extent;
    }
    const int inkHeight = inkBottom - inkTop;
    extent.height = std::max(logicalHeight, inkHeight + 2);
    extent.y = (extent.height - inkHeight + 1) / 2 - inkTop;
    extent.x = std::max(0, -inkLeft);
    extent.width = std::min(std::max(logicalWidth, inkRight) + extent.x, LayoutWidth);
    return extent;
}

// The caption in |colour| (alpha, red, green, blue) on a transparent surface; premultiplied, as
// Cairo keeps it. Null when the surface cannot be made.
SurfacePtr drawText(PangoFontDescription* font, const std::string& text, std::uint32_t colour,
                    const TextExtent& extent) {
    SurfacePtr surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, extent.width, extent.height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    CairoPtr cr(cairo_create(surface.get()));
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr.get());
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr.get(), ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                          (colour & 0xFF) / 255.0, ((colour >> 24) & 0xFF) / 255.0);
    LayoutPtr layout = makeLayout(cr.get(), font, text);
    cairo_move_to(cr.get(), extent.x, extent.y);
    pango_cairo_show_layout(cr.get(), layout.get());
    cairo_surface_flush(surface.get());
    return surface;
}

// Cairo keeps premultiplied colour; the text picture carries straight alpha.
cv::Mat straightAlpha(cairo_surface_t* surface, int width, int height) {
    cv::Mat picture(height, width, CV_8UC4);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = pixels + std::ptrdiff_t(y) * stride;
        std::uint8_t* d = picture.ptr<std::uint8_t>(y);
        for (int x = 0; x < width * 4; x += 4) {
            const unsigned a = s[x + 3];
            for (int c = 0; c < 3; ++c)
                d[x + c] = a ? std::uint8_t(std::min(255u, (s[x + c] * 255u + a / 2) / a)) : 0;
            d[x + 3] = std::uint8_t(a);
        }
    }
    return picture;
}

}  // namespace

TextMixer::TextMixer(int width, int height)
    : frameWidth_(std::max(width, 0))
    , frameHeight_(std::max(height, 0))
    , frameStride_(frameWidth_ * 4) {}

TextMixer::~TextMixer() = default;

void TextMixer::process(char* frame, int size) {
    std::lock_guard lock(lock_);
    runClock(frame, size);
}

void TextMixer::nextFrame(int index, int* next, int* delay) {
    if (shownPicture_.empty())
        return;
    *next = nextScrollPosition(scroll_.direct, scroll_.speed, index, textWidth_, frameWidth_);
    *delay = 0;
}

int TextMixer::nextScrollPosition(int direction, int speed, int position, int textWidth,
                                  int bandWidth) {
    if (direction == 0 || direction == 1)
        position += std::max(speed / 10, 1);
    return position > textWidth + bandWidth ? 0 : position;
}

TextMixer::ScrollWindow TextMixer::scrollWindow(int direction, int position, int textWidth,
                                                int bandWidth) {
    ScrollWindow window;
    const int leavingWidth = std::min({bandWidth, textWidth - position + bandWidth, textWidth});
    if (direction == 0) {
        // Entering, the text's end shows at the left edge; leaving, its start at the right.
        if (position <= bandWidth) {
            window.width = std::min(textWidth, position);
            window.bandX = position - window.width;
            window.textX = textWidth - window.width;
        } else {
            window.width = leavingWidth;
            window.bandX = bandWidth - window.width;
            window.textX = std::max(textWidth - position, 0);
        }
    } else if (direction == 1) {
        // Entering, the text's start shows at the right edge; leaving, its end at the left.
        if (position <= bandWidth) {
            window.width = std::min(textWidth, position);
            window.bandX = bandWidth - position;
        } else {
            window.width = leavingWidth;
            window.textX = position - bandWidth;
        }
    } else {
        window.width = std::min(textWidth, bandWidth);
        if (textWidth <= bandWidth) {
            window.bandX = (bandWidth - window.width) / 2;
            window.textX = (textWidth - window.width) / 2;
        }
    }
    return window;
}

void TextMixer::draw(char* frame, int size, int position) {
    if (shownPicture_.empty() || !frame || bandRect_.height <= 0 || frameWidth_ <= 0)
        return;
    if (std::int64_t(size) < std::int64_t(frameStride_) * frameHeight_)
        return;
    cv::Mat header(frameHeight_, frameWidth_, CV_8UC4, frame, size_t(frameStride_));
    // Blended straight into the frame: a clear pixel leaves what is under it as it is, so only
    // the background (where there is one) covers the whole band, and the text only its window.
    cv::Mat band = header(bandRect_);
    const int bandHeight = bandRect_.height;
    if (scroll_.useBk & 0xFF) {
        bandPicture_.setTo(background_);
        alphaBlend(band.data, int(band.step), bandPicture_.data, int(bandPicture_.step),
                   frameWidth_, bandHeight);
    }

    const ScrollWindow window = scrollWindow(scroll_.direct, position, textWidth_, frameWidth_);
    if (window.width > 0) {
        // A caption taller than the band shows its middle rows.
        const int textY = (textHeight_ - bandHeight) / 2;
        const cv::Mat text = shownPicture_(cv::Rect(window.textX, textY, window.width, bandHeight));
        alphaBlend(band.data + std::size_t(window.bandX) * 4, int(band.step), text.data,
                   int(text.step), window.width, bandHeight);
    }
}

cv::Mat TextMixer::renderText(const std::string& text, const std::string& family, int point,
                              std::uint32_t colour) {
    // A font of no size cannot be made, in the named family or the fallback.
    if (text.empty() || point <= 0)
        return {};
    const FontPtr font = captionFont(family, point);
    const TextExtent extent = measureText(font.get(), text);
    if (extent.width <= 0 || extent.height <= 0)
        return {};
    const SurfacePtr surface = drawText(font.get(), text, colour, extent);
    if (!surface)
        return {};
    return straightAlpha(surface.get(), extent.width, extent.height);
}

void TextMixer::setTextParam(const TextParamInfo* info) {
    if (!info)
        return;
    std::wstring text = info->szText ? info->szText : L"";
    std::wstring font = info->szFont ? info->szFont : L"";
    {
        std::lock_guard lock(lock_);
        textColour_ = info->clrText;
        textPointer_ = info->szText;
        fontSize_ = info->point;
        fontPointer_ = info->szFont;
        text_ = text;
        fontName_ = font;
    }
    cv::Mat picture =
        renderText(toUtf8(text.c_str()), toUtf8(font.c_str()), info->point, info->clrText);
    if (picture.empty())
        return;
    setTextPicture(picture);
}

void TextMixer::setTextPicture(const cv::Mat& topDown) {
    if (topDown.empty() || topDown.type() != CV_8UC4)
        return;
    std::lock_guard lock(lock_);
    const std::uint32_t t0 = tickCount();
    textPicture_.release();
    bandPicture_.release();
    cv::flip(topDown, textPicture_, 0);
    fitCaption();
    const std::uint32_t t1 = tickCount();
    debugOutput("text pic generate, use time:%d", int(t1 - t0));
}

void TextMixer::setTextScroll(const TextScrollInfo* info) {
    if (!info)
        return;
    std::lock_guard lock(lock_);
    scroll_ = *info;
    fitCaption();
    const std::uint32_t c = scroll_.clrBk;
    background_ = cv::Scalar(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, (c >> 24) & 0xFF);
}

namespace {

bool scrolls(int direction) {
    return direction == 0 || direction == 1;
}

// Scaled down in premultiplied form, so that the transparent pixels around the glyphs do not
// darken their edges.
cv::Mat scaledStraightAlpha(const cv::Mat& picture, cv::Size size) {
    cv::Mat premultiplied(picture.size(), CV_8UC4);
    for (int y = 0; y < picture.rows; ++y) {
        const cv::Vec4b* s = picture.ptr<cv::Vec4b>(y);
        cv::Vec4b* d = premultiplied.ptr<cv::Vec4b>(y);
        for (int x = 0; x < picture.cols; ++x)
            for (int c = 0; c < 4; ++c)
                d[x][c] = c == 3 ? s[x][3] : std::uint8_t((s[x][c] * s[x][3] + 127) / 255);
    }
    cv::Mat scaled;
    cv::resize(premultiplied, scaled, size, 0, 0, cv::INTER_AREA);
    for (int y = 0; y < scaled.rows; ++y) {
        cv::Vec4b* p = scaled.ptr<cv::Vec4b>(y);
        for (int x = 0; x < scaled.cols; ++x) {
            const unsigned a = p[x][3];
            for (int c = 0; c < 3; ++c)
                p[x][c] = a ? std::uint8_t(std::min(255u, (p[x][c] * 255u + a / 2) / a)) : 0;
        }
    }
    return scaled;
}

}  // namespace

void TextMixer::fitCaption() {
    if (textPicture_.empty() || frameWidth_ <= 0 || scrolls(scroll_.direct) ||
        textPicture_.cols <= frameWidth_) {
        shownPicture_ = textPicture_;
    } else {
        const int rows = std::max(
            1, int((std::int64_t(textPicture_.rows) * frameWidth_ + textPicture_.cols / 2) /
                   textPicture_.cols));
        shownPicture_ = scaledStraightAlpha(textPicture_, cv::Size(frameWidth_, rows));
    }
    textWidth_ = shownPicture_.cols;
    textHeight_ = shownPicture_.rows;
    const int oldHeight = bandRect_.height;
    updateBandRect();
    if (bandRect_.height > 0 && frameWidth_ > 0 &&
        (bandRect_.height != oldHeight || bandPicture_.empty())) {
        bandPicture_.create(bandRect_.height, frameWidth_, CV_8UC4);
    }
}

void TextMixer::updateBandRect() {
    const int bandHeight = std::min(textHeight_, frameHeight_);
    const int free = frameHeight_ - bandHeight;
    int d = int(std::int64_t(scroll_.offset) * free / 100 + scroll_.margin);
    if (d > free)
        d = free;
    // A negative distance would put the band outside the frame.
    if (d < 0)
        d = 0;
    const int y = scroll_.pos != 0 ? d : frameHeight_ - d - bandHeight;
    bandRect_ = cv::Rect(0, y, frameWidth_, bandHeight);
}

cv::Rect TextMixer::bandRect() const {
    std::lock_guard lock(lock_);
    return bandRect_;
}

int TextMixer::textWidth() const {
    std::lock_guard lock(lock_);
    return textWidth_;
}

int TextMixer::textHeight() const {
    std::lock_guard lock(lock_);
    return textHeight_;
}
