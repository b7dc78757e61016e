// ternbox-swfplay: renders one frame of a SWF movie into a PNG picture, with TernBox's own
// player, for users and for checking what the flash source and overlay will show.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SwfPlayer.h"
#include "SwfReader.h"
#include "SwfRenderer.h"

namespace {

// The exit statuses are the ones the usage text lists: 0 done, 1 failed, 2 usage error.
constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// Prints the problem, if there is one, and then the usage text, both on stderr. It returns
// ExitUsage so that error paths can return its result directly; --help ignores the result and
// exits with ExitOk.
int usage(const char* program, const char* problem) {
    if (problem != nullptr)
        std::fprintf(stderr, "%s: %s\n", program, problem);
    std::fprintf(stderr,
                 "Usage: %s [--size WxH] [--transparent] FILE.swf OUT.png [FRAME]\n"
                 "\n"
                 "Renders frame FRAME (1 for the first, the default) of the movie into OUT.png.\n"
                 "The picture has the stage's size unless --size asks for another; the stage is\n"
                 "then scaled whole and centred (\"showAll\"). --transparent leaves out the\n"
                 "background colour.\n"
                 "Exit status: 0 done, 1 failed, 2 usage error.\n",
                 program);
    return ExitUsage;
}

// The trailing %c catches anything after the height. "640x480" fills two fields and passes, while
// "640x480px" fills three and fails. Each side must be 1 to 8192. A failed parse may leave values
// in width and height, but main then stops at once.
bool parseSize(const char* text, int* width, int* height) {
    char tail = 0;
    return std::sscanf(text, "%dx%d%c", width, height, &tail) == 2 && *width > 0 && *height > 0 &&
           *width <= 8192 && *height <= 8192;
}

}  // namespace

int main(int argc, char** argv) {
    const char* program = argv[0];
    std::vector<std::string> words;
    int width = 0, height = 0;
    bool transparent = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            usage(program, nullptr);
            return ExitOk;
        }
        if (arg == "--transparent") {
            transparent = true;
        } else if (arg == "--size") {
            // The pre-increment consumes the value so the loop skips it. When --size is the last
            // argument, the bounds test fails first and argv is never read past its end.
            if (i + 1 >= argc || !parseSize(argv[++i], &width, &height))
                return usage(program, "--size takes WIDTHxHEIGHT, each 1 to 8192");
        } else {
            // Everything that is not a known option is positional, in the order FILE.swf, OUT.png,
            // FRAME.
            words.push_back(arg);
        }
    }
    if (words.size() < 2 || words.size() > 3)
        return usage(program, "FILE.swf and OUT.png are needed");
    long frame = 1;
    if (words.size() == 3) {
        char* end = nullptr;
        frame = std::strtol(words[2].c_str(), &end, 10);
        // end must have moved and must stop at the terminator: "3" passes, while "3a" and "" fail.
        if (end == words[2].c_str() || *end != 0 || frame < 1 || frame > 65535)
            return usage(program, "FRAME is a number from 1 to 65535");
    }

    SwfReader reader;
    auto movie = reader.readFile(words[0]);
    if (!movie) {
        std::fprintf(stderr, "%s: %s: %s\n", program, words[0].c_str(), reader.error().c_str());
        return ExitFailed;
    }
    // A movie with 10 frames accepts a FRAME of 1 to 10 and rejects 11 here, before anything is
    // played.
    if (frame > movie->totalFrames()) {
        std::fprintf(stderr, "%s: the movie has %d frames\n", program, movie->totalFrames());
        return ExitFailed;
    }
    // width is 0 only when --size was not given, because parseSize rejects 0. The stage size is
    // then rounded up, so 550.4 pixels gives 551, with at least 1 on each side.
    if (width == 0) {
        width = std::max(1, int(std::ceil(movie->stageWidthPixels())));
        height = std::max(1, int(std::ceil(movie->stageHeightPixels())));
    }
    SwfPlayer player(movie);
    // Frames are reached by playing, so that sprites stand where they would.
    player.setLoop(false);
    // Frame 1 needs no advance, and frame N needs N-1 advances from the start.
    for (long i = 1; i < frame; ++i)
        player.advance();

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "%s: cannot make a %d x %d picture\n", program, width, height);
        cairo_surface_destroy(surface);
        return ExitFailed;
    }
    // cairo asks for a flush before its image data is written directly and for mark_dirty
    // afterwards, so that it does not use stale cached pixels.
    cairo_surface_flush(surface);
    SwfRenderOptions options;
    options.width = width;
    options.height = height;
    options.transparent = transparent;
    // cairo image rows run top-down, so the renderer is asked for rows in that order.
    options.bottomUp = false;
    SwfRenderer::render(player, options, cairo_image_surface_get_data(surface));
    cairo_surface_mark_dirty(surface);
    const cairo_status_t written = cairo_surface_write_to_png(surface, words[1].c_str());
    // The surface is released before the status is checked, so both the success path and the error
    // path free it.
    cairo_surface_destroy(surface);
    if (written != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", program, words[1].c_str(),
                     cairo_status_to_string(written));
        return ExitFailed;
    }
    std::printf("%s: frame %ld of %d, %d x %d\n", words[1].c_str(), frame, movie->totalFrames(),
                width, height);
    return ExitOk;
}
