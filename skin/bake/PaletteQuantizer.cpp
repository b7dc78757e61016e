/*
 * Reduces the opaque pixels of several images to at most maxColours_ colours by median cut and
 * answers nearest-entry lookups. Callers run addImage on every image, then build, then palette()
 * and indexOf; build clears the lookup cache. Pixels with any transparency never shape the
 * palette, and the palette comes out shorter than asked when there are fewer distinct opaque
 * colours.
 */
#include "PaletteQuantizer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

int channel(QRgb c, int which) {
    switch (which) {
        case 0:
            return qRed(c);
        case 1:
            return qGreen(c);
        default:
            return qBlue(c);
    }
}

}  // namespace

// The range keeps every palette index inside the uint8_t that indexOf returns.
PaletteQuantizer::PaletteQuantizer(int maxColours) : maxColours_(maxColours) {
    if (maxColours < 2 || maxColours > 256) {
        throw std::invalid_argument("palette size must be 2..256");
    }
}

void PaletteQuantizer::addImage(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            // Only alpha 255 counts, keyed by the whole ARGB value; a pixel at alpha 254 is
            // skipped like a clear one.
            if (qAlpha(line[x]) == 255) {
                ++histogram_[line[x]];
            }
        }
    }
}

void PaletteQuantizer::build() {
    std::vector<Entry> entries;
    entries.reserve(histogram_.size());
    for (auto it = histogram_.cbegin(); it != histogram_.cend(); ++it) {
        entries.push_back({it.key(), it.value()});
    }
    // Sorting first keeps the result independent of hash order, so builds are reproducible.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.colour < b.colour; });
    palette_.clear();
    lookup_.clear();
    // Without opaque pixels the palette stays empty, and indexOf then throws.
    if (entries.empty()) {
        return;
    }

    struct Box {
        size_t begin;
        size_t end;
    };
    std::vector<Box> boxes{{0, entries.size()}};
    // Returns the widest channel's hi - lo and writes that channel to which; the strict comparison
    // hands ties to red, then green.
    auto widest = [&](const Box& box, int* which) {
        int best = -1;
        for (int c = 0; c < 3; ++c) {
            int lo = 255;
            int hi = 0;
            for (size_t i = box.begin; i < box.end; ++i) {
                lo = std::min(lo, channel(entries[i].colour, c));
                hi = std::max(hi, channel(entries[i].colour, c));
            }
            if (hi - lo > best) {
                best = hi - lo;
                *which = c;
            }
        }
        return best;
    };
    while (static_cast<int>(boxes.size()) < maxColours_) {
        // Split the box whose widest channel range, weighted by its population, is largest.
        size_t pick = boxes.size();
        double pickScore = 0.0;
        int pickChannel = 0;
        for (size_t b = 0; b < boxes.size(); ++b) {
            // A single colour cannot split; two or more distinct opaque colours always differ in
            // some channel, so their range is above 0.
            if (boxes[b].end - boxes[b].begin < 2) {
                continue;
            }
            int which = 0;
            const int range = widest(boxes[b], &which);
            uint64_t population = 0;
            for (size_t i = boxes[b].begin; i < boxes[b].end; ++i) {
                population += entries[i].count;
            }
            // Range 100 over 400 pixels scores 100 * 20 = 2000 and beats range 200 over 64 pixels
            // at 200 * 8 = 1600; equal scores keep the earlier box.
            const double score = static_cast<double>(range) * std::sqrt(double(population));
            if (range > 0 && score > pickScore) {
                pickScore = score;
                pick = b;
                pickChannel = which;
            }
        }
        if (pick == boxes.size()) {
            break;
        }
        Box box = boxes[pick];
        std::sort(entries.begin() + box.begin, entries.begin() + box.end,
                  [pickChannel](const Entry& a, const Entry& b) {
                      const int ca = channel(a.colour, pickChannel);
                      const int cb = channel(b.colour, pickChannel);
                      return ca != cb ? ca < cb : a.colour < b.colour;
                  });
        uint64_t total = 0;
        for (size_t i = box.begin; i < box.end; ++i) {
            total += entries[i].count;
        }
        uint64_t running = 0;
        size_t split = box.begin + 1;
        // Cuts after the first entry where the running count reaches half the total, but never
        // after the last entry, so both halves stay non-empty: counts 1, 1, 10 cut before the 10,
        // and counts 10, 1, 1 cut right after it.
        for (size_t i = box.begin; i < box.end - 1; ++i) {
            running += entries[i].count;
            split = i + 1;
            if (running * 2 >= total) {
                break;
            }
        }
        // The lower half keeps the slot and the upper half is appended; this order becomes the
        // palette order.
        boxes[pick] = {box.begin, split};
        boxes.push_back({split, box.end});
    }

    for (const Box& box : boxes) {
        double r = 0;
        double g = 0;
        double b = 0;
        double n = 0;
        for (size_t i = box.begin; i < box.end; ++i) {
            const double w = entries[i].count;
            r += qRed(entries[i].colour) * w;
            g += qGreen(entries[i].colour) * w;
            b += qBlue(entries[i].colour) * w;
            n += w;
        }
        QRgb colour = qRgb(int(r / n + 0.5), int(g / n + 0.5), int(b / n + 0.5));
        // Some decoders key out pure black when a file has no transparent entry; never emit it.
        if ((colour & 0xFFFFFF) == 0) {
            colour = qRgb(1, 1, 1);
        }
        palette_.push_back(colour);
    }
}

uint8_t PaletteQuantizer::indexOf(QRgb colour) {
    // Forcing alpha to 255 lets a colour of any alpha hit the cache's opaque keys.
    colour |= 0xFF000000u;
    const auto hit = lookup_.constFind(colour);
    if (hit != lookup_.cend()) {
        return hit.value();
    }
    if (palette_.empty()) {
        throw std::logic_error("palette not built");
    }
    uint8_t best = 0;
    int bestDistance = INT32_MAX;
    for (size_t i = 0; i < palette_.size(); ++i) {
        const int dr = qRed(colour) - qRed(palette_[i]);
        const int dg = qGreen(colour) - qGreen(palette_[i]);
        const int db = qBlue(colour) - qBlue(palette_[i]);
        // Weights 3, 4, 2 on the squared red, green and blue differences; the maximum, 9 * 255 *
        // 255, fits an int, and ties keep the lower index.
        const int distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<uint8_t>(i);
        }
    }
    lookup_.insert(colour, best);
    return best;
}
