// Keeps the encoder library's FFmpeg dependencies loaded for the whole life of a test program.
// Some libraries under them allocate in their constructors and never free; if they came and
// went with each encoder library, the leak checker of the sanitizer build would report that
// on every unload.
extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {
const unsigned codecVersion = avcodec_version();
}  // namespace
