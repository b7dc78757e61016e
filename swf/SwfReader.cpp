/*
 * Turns the bytes of a SWF file into a movie. The header's length is checked against the size
 * budget, the body is copied, inflated or LZMA-decoded into a buffer no larger than that length,
 * and the stage rectangle, rate and frame count are read from it. A TagWalker then walks the tag
 * stream, collecting place and remove changes into frames and storing shapes, bitmaps and sprites
 * in the movie's dictionary. Its edge, pixel and tag budgets are shared by the root and every
 * sprite timeline, so they bound the movie as a whole. Damage inside one tag only skips that tag;
 * damage to the header or the stream fails the whole read.
 */
#include "SwfReader.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "DebugOutput.h"
#include "SwfBitmapReader.h"
#include "SwfBits.h"
#include "SwfShapeReader.h"

namespace {

// Tag codes the walker acts on; any other code is skipped by its length.
enum TagCode {
    TagEnd = 0,
    TagShowFrame = 1,
    TagDefineShape = 2,
    TagPlaceObject = 4,
    TagRemoveObject = 5,
    TagDefineBits = 6,
    TagJpegTables = 8,
    TagSetBackgroundColor = 9,
    TagDoAction = 12,
    TagDefineBitsLossless = 20,
    TagDefineBitsJpeg2 = 21,
    TagDefineShape2 = 22,
    TagPlaceObject2 = 26,
    TagRemoveObject2 = 28,
    TagDefineShape3 = 32,
    TagDefineBitsJpeg3 = 35,
    TagDefineBitsLossless2 = 36,
    TagDefineSprite = 39,
    TagPlaceObject3 = 70,
    TagDefineShape4 = 83,
    TagDefineBitsJpeg4 = 90,
};

// Grows |out| as data arrives so that a header's claimed size costs nothing until it is real.
constexpr std::size_t Chunk = 64 * 1024;

// Inflates at most limit bytes, growing out one chunk at a time and trimming it to what zlib
// wrote. The loop ends when out is full, the stream ends, or zlib stops for any other reason;
// input that simply runs out is not an error, so a cut stream keeps what it decoded.
bool inflateBody(const std::uint8_t* data, std::size_t size, std::size_t limit,
                 std::vector<std::uint8_t>* out, std::string* why) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        *why = "zlib cannot start";
        return false;
    }
    z.next_in = const_cast<Bytef*>(data);
    // avail_in is a 32-bit count, so larger input is offered only up to that many bytes.
    z.avail_in = uInt(std::min<std::size_t>(size, 0xFFFFFFFFu));
    int rc = Z_OK;
    while (out->size() < limit) {
        const std::size_t at = out->size();
        out->resize(std::min(limit, at + Chunk));
        z.next_out = out->data() + at;
        z.avail_out = uInt(out->size() - at);
        rc = inflate(&z, Z_NO_FLUSH);
        // Drops the unused tail: with a 65536-byte chunk and 1000 bytes left unwritten, out ends
        // 64536 bytes past at.
        out->resize(out->size() - z.avail_out);
        if (rc != Z_OK)
            break;
    }
    inflateEnd(&z);
    if (rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_NEED_DICT) {
        *why = "damaged zlib stream";
        return false;
    }
    return true;
}

// Same growing scheme as inflateBody for the LZMA body, decoded as a raw LZMA1 stream with
// properties taken from the bytes before the data.
bool lzmaBody(const std::uint8_t* data, std::size_t size, std::size_t limit,
              std::vector<std::uint8_t>* out, std::string* why) {
    // After the header: the compressed length (4 bytes), the LZMA properties (5), the data.
    if (size < 9) {
        *why = "LZMA header cut short";
        return false;
    }
    lzma_options_lzma options{};
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    // With a null allocator liblzma allocates the decoded options with malloc; they are copied to
    // a local and released with free.
    if (lzma_properties_decode(&filters[0], nullptr, data + 4, 5) != LZMA_OK) {
        *why = "bad LZMA properties";
        return false;
    }
    options = *static_cast<lzma_options_lzma*>(filters[0].options);
    free(filters[0].options);
    // A huge dictionary would be allocated up front; the movie can never need more than itself.
    if (options.dict_size > std::max<std::size_t>(limit, 4096)) {
        options.dict_size = std::uint32_t(std::max<std::size_t>(limit, 4096));
    }
    filters[0].options = &options;
    lzma_stream z = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&z, filters) != LZMA_OK) {
        *why = "LZMA cannot start";
        return false;
    }
    z.next_in = data + 9;
    z.avail_in = size - 9;
    lzma_ret rc = LZMA_OK;
    while (out->size() < limit) {
        const std::size_t at = out->size();
        out->resize(std::min(limit, at + Chunk));
        z.next_out = out->data() + at;
        z.avail_out = out->size() - at;
        // All input is given at once, so LZMA_FINISH is used; a cut stream that just runs out of
        // input is not listed as damage below.
        rc = lzma_code(&z, LZMA_FINISH);
        out->resize(out->size() - z.avail_out);
        if (rc != LZMA_OK)
            break;
    }
    lzma_end(&z);
    if (rc == LZMA_DATA_ERROR || rc == LZMA_MEM_ERROR || rc == LZMA_OPTIONS_ERROR ||
        rc == LZMA_FORMAT_ERROR) {
        *why = "damaged LZMA stream";
        return false;
    }
    return true;
}

// Only a stop that runs unconditionally counts: actions are not interpreted beyond that.
bool stopsPlainly(SwfBits& bits) {
    // Scans actions in order until the first end byte, branch or stop; single-byte actions are
    // below 0x80, and longer ones carry a 16-bit length that is skipped.
    while (bits.remaining() > 0) {
        const int code = bits.u8();
        if (code == 0)
            return false;
        if (code == 0x07)
            return true;
        if (code == 0x99 || code == 0x9D)  // jump, if: what follows may not run
            return false;
        if (code >= 0x80)
            bits.skip(bits.u16());
    }
    return false;
}

// Reads one timeline's tags (the root's or a sprite's) and fills the movie's dictionary.
class TagWalker {
public:
    // One walker serves the root and, through recursion, each sprite, so every budget here is
    // spent across the whole movie.
    TagWalker(SwfMovie& movie, const SwfLimits& limits, int* damaged)
        : movie_(movie)
        , limits_(limits)
        , edgeBudget_(limits.maxEdges)
        , pixelBudget_(limits.maxBitmapPixels)
        , tagsLeft_(limits.maxTags)
        , damaged_(damaged) {}

    // Returns false when the tags ran past the end of the data.
    bool walk(SwfBits& bits, SwfTimeline& timeline, bool sprite);

private:
    void tag(int code, SwfBits& body, SwfTimeline& timeline, SwfFrame& frame, bool sprite);
    SwfPlace place(int code, SwfBits& body);

    SwfMovie& movie_;
    const SwfLimits& limits_;
    std::size_t edgeBudget_;
    std::size_t pixelBudget_;
    std::size_t tagsLeft_;
    int* damaged_;
    std::vector<std::uint8_t> jpegTables_;
};

// Changes collect in frame until a ShowFrame hands it to the timeline; changes after the last
// ShowFrame are dropped with the local. Each tag header packs the code into the upper ten bits and
// the length into the lower six, with 0x3F meaning a 32-bit length follows: 0x0043 is code 1 with
// 3 bytes.
bool TagWalker::walk(SwfBits& bits, SwfTimeline& timeline, bool sprite) {
    SwfFrame frame;
    bool framesCut = false;
    while (bits.remaining() > 0) {
        // Thrown outside the try below: at the root it fails the read, inside a sprite it reaches
        // the outer walk, which skips that sprite as damaged.
        if (tagsLeft_ == 0)
            throw SwfError("too many tags");
        --tagsLeft_;
        if (bits.remaining() < 2)
            return false;
        const std::uint16_t head = bits.u16();
        const int code = head >> 6;
        std::size_t length = head & 0x3F;
        if (length == 0x3F) {
            if (bits.remaining() < 4)
                return false;
            length = bits.u32();
        }
        if (length > bits.remaining()) {
            debugOutput("SwfReader: tag %d of %zu bytes runs past the end of the file", code,
                        length);
            return false;
        }
        // The tag is read from its own view and the outer reader moves past it first, so a tag
        // that reads too little or throws cannot shift the next tag's start.
        SwfBits body(bits.here(), length);
        bits.skip(length);
        if (code == TagEnd)
            return true;
        if (code == TagShowFrame) {
            // Frames past the limit are discarded, but tags are still walked, since definitions
            // may follow them.
            if (timeline.frames.size() < limits_.maxFramesPerTimeline) {
                timeline.frames.push_back(std::move(frame));
            } else if (!framesCut) {
                framesCut = true;
                debugOutput("SwfReader: frames past %zu are left out", timeline.frames.size());
            }
            frame = {};
            continue;
        }
        // A tag that throws adds nothing: place changes are pushed and definitions stored only
        // after reading succeeds.
        try {
            tag(code, body, timeline, frame, sprite);
        } catch (const SwfError& e) {
            ++*damaged_;
            debugOutput("SwfReader: tag %d skipped: %s", code, e.what());
        }
    }
    return true;
}

// PlaceObject always names a character and a matrix and has a colour transform only when bytes
// remain; the later forms say by flags which fields are present, in the order read below. Fields
// after the clip depth are not read, which the tag's own view makes harmless.
SwfPlace TagWalker::place(int code, SwfBits& body) {
    SwfPlace p;
    if (code == TagPlaceObject) {
        p.characterId = body.u16();
        p.hasCharacter = true;
        p.depth = body.u16();
        p.hasMatrix = true;
        p.matrix = body.matrix();
        if (body.remaining() > 0) {
            p.hasColorTransform = true;
            p.colorTransform = body.colorTransform(false);
        }
        return p;
    }
    const int flags = body.u8();
    int flags3 = 0;
    if (code == TagPlaceObject3)
        flags3 = body.u8();
    p.depth = body.u16();
    p.move = (flags & 0x01) != 0;
    // Read only to move past it.
    if ((flags3 & 0x08) || ((flags3 & 0x10) && (flags & 0x02)))
        body.string();  // class name
    if (flags & 0x02) {
        p.hasCharacter = true;
        p.characterId = body.u16();
    }
    if (flags & 0x04) {
        p.hasMatrix = true;
        p.matrix = body.matrix();
    }
    if (flags & 0x08) {
        p.hasColorTransform = true;
        p.colorTransform = body.colorTransform(true);
    }
    if (flags & 0x10) {
        p.hasRatio = true;
        p.ratio = body.u16();
    }
    if (flags & 0x20)
        body.string();  // instance name
    if (flags & 0x40)
        p.clipDepth = body.u16();
    return p;
}

void TagWalker::tag(int code, SwfBits& body, SwfTimeline& timeline, SwfFrame& frame, bool sprite) {
    switch (code) {
        case TagPlaceObject:
        case TagPlaceObject2:
        case TagPlaceObject3:
            frame.changes.push_back(place(code, body));
            return;
        case TagRemoveObject:
        case TagRemoveObject2: {
            SwfPlace remove;
            remove.remove = true;
            // RemoveObject carries a character id before the depth; removal goes by depth alone,
            // so the id is discarded.
            if (code == TagRemoveObject)
                body.u16();
            remove.depth = body.u16();
            frame.changes.push_back(remove);
            return;
        }
        case TagDoAction:
            // Actions count only as a possible stop for this frame.
            if (stopsPlainly(body))
                frame.stop = true;
            return;
        default:
            break;
    }
    // Definition tags inside a sprite are ignored, so DefineSprite recurses at most one level
    // deep.
    if (sprite)
        return;  // a sprite holds only its timeline's tags
    (void)timeline;
    switch (code) {
        case TagSetBackgroundColor:
            movie_.hasBackground = true;
            movie_.background = body.rgb();
            return;
        case TagDefineShape:
        case TagDefineShape2:
        case TagDefineShape3:
        case TagDefineShape4: {
            const std::uint16_t id = body.u16();
            const int version = code == TagDefineShape    ? 1
                                : code == TagDefineShape2 ? 2
                                : code == TagDefineShape3 ? 3
                                                          : 4;
            SwfShapeReader reader(version, &edgeBudget_);
            // emplace keeps an existing entry, so the first definition of an id wins; the same
            // holds for bitmaps and sprites.
            movie_.shapes.emplace(id, std::make_shared<SwfShape>(reader.read(body)));
            return;
        }
        case TagJpegTables:
            // Kept for later DefineBits tags; a second JpegTables tag replaces the first.
            jpegTables_.assign(body.here(), body.here() + body.remaining());
            return;
        case TagDefineBits:
        case TagDefineBitsJpeg2:
        case TagDefineBitsJpeg3:
        case TagDefineBitsJpeg4:
        case TagDefineBitsLossless:
        case TagDefineBitsLossless2: {
            const std::uint16_t id = body.u16();
            SwfBitmapReader reader(&pixelBudget_);
            const bool lossless = code == TagDefineBitsLossless || code == TagDefineBitsLossless2;
            SwfBitmap bitmap =
                lossless ? reader.lossless(body, code) : reader.jpeg(body, code, jpegTables_);
            movie_.bitmaps.emplace(id, std::make_shared<SwfBitmap>(std::move(bitmap)));
            return;
        }
        case TagDefineSprite: {
            const std::uint16_t id = body.u16();
            body.u16();  // the frame count the sprite claims; its ShowFrame tags decide
            auto definition = std::make_shared<SwfSprite>();
            // A sprite cut short is counted as a damaged tag and not stored.
            if (!walk(body, definition->timeline, true))
                throw SwfError("sprite cut short");
            movie_.sprites.emplace(id, std::move(definition));
            return;
        }
        default:
            return;  // not needed to draw the movie: skipped by its length
    }
}

}  // namespace

// Records the reason and returns null, so callers can return its result directly.
std::shared_ptr<const SwfMovie> SwfReader::fail(const std::string& why) {
    error_ = why;
    debugOutput("SwfReader: %s", why.c_str());
    return nullptr;
}

// Bytes 4 to 7 hold the little-endian length of the whole file including the 8-byte header: 264
// means a 256-byte body.
bool SwfReader::decompress(const std::uint8_t* data, std::size_t size,
                           std::vector<std::uint8_t>* body) {
    const std::uint32_t fileLength = std::uint32_t(data[4]) | std::uint32_t(data[5]) << 8 |
                                     std::uint32_t(data[6]) << 16 | std::uint32_t(data[7]) << 24;
    if (fileLength < 8) {
        fail("file length in the header is too small");
        return false;
    }
    const std::size_t expected = fileLength - 8;
    if (expected > limits_.maxMovieBytes) {
        fail("movie of " + std::to_string(fileLength) + " bytes exceeds the size budget");
        return false;
    }
    std::string why;
    if (data[0] == 'F') {
        // An uncompressed body is copied up to the expected length, or fewer bytes when the file
        // is shorter.
        body->assign(data + 8, data + 8 + std::min(expected, size - 8));
    } else if (data[0] == 'C') {
        if (!inflateBody(data + 8, size - 8, expected, body, &why)) {
            fail(why);
            return false;
        }
    } else if (!lzmaBody(data + 8, size - 8, expected, body, &why)) {
        fail(why);
        return false;
    }
    // A short body is only logged; the walk keeps the frames it holds.
    if (body->size() < expected)
        debugOutput("SwfReader: movie cut short: %zu of %zu bytes", body->size(), expected);
    return true;
}

std::shared_ptr<const SwfMovie> SwfReader::read(const std::uint8_t* data, std::size_t size) {
    error_.clear();
    damagedTags_ = 0;
    if (data == nullptr || size < 8)
        return fail("file too short for a SWF header");
    if (size > limits_.maxFileBytes)
        return fail("file exceeds the size budget");
    if ((data[0] != 'F' && data[0] != 'C' && data[0] != 'Z') || data[1] != 'W' || data[2] != 'S')
        return fail("not a SWF file");
    std::vector<std::uint8_t> body;
    if (!decompress(data, size, &body))
        return nullptr;
    auto movie = std::make_shared<SwfMovie>();
    movie->version = data[3];
    try {
        SwfBits bits(body.data(), body.size());
        movie->stage = bits.rect();
        // The rate is 8.8 fixed point: 6144 gives 24.0.
        const double rate = bits.u16() / 256.0;
        movie->headerFrameCount = bits.u16();
        // A stage side is measured in twips, twenty to a pixel: 8192 pixels allow 163840 twips.
        const std::int64_t maxTwips = std::int64_t(limits_.maxStagePixels) * 20;
        if (movie->stage.width() <= 0 || movie->stage.height() <= 0 ||
            movie->stage.width() > maxTwips || movie->stage.height() > maxTwips)
            return fail("stage of " + std::to_string(movie->stage.width()) + " x " +
                        std::to_string(movie->stage.height()) + " twips is out of bounds");
        // A rate of 0 means "as fast as possible"; a timer needs a finite one.
        movie->frameRate = rate <= 0 ? 60.0 : std::clamp(rate, 0.1, 120.0);
        TagWalker walker(*movie, limits_, &damagedTags_);
        const bool whole = walker.walk(bits, movie->root, false);
        // At least one whole frame is needed even when the walk stopped early.
        if (movie->root.frames.empty())
            return fail(whole ? "movie without a frame" : "movie cut short before its first frame");
    } catch (const SwfError& e) {
        return fail(e.what());
    }
    return movie;
}

std::shared_ptr<const SwfMovie> SwfReader::readFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return fail("cannot open " + path);
    std::vector<std::uint8_t> data;
    std::uint8_t buffer[Chunk];
    std::size_t n = 0;
    // fread returns 0 on an error as at the end, so a read error ends the file there. The budget
    // is checked before each chunk is appended.
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        if (data.size() + n > limits_.maxFileBytes) {
            std::fclose(file);
            return fail("file exceeds the size budget");
        }
        data.insert(data.end(), buffer, buffer + n);
    }
    std::fclose(file);
    return read(data.data(), data.size());
}
