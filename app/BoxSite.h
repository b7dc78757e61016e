#pragma once

#include <memory>

class ImageVideoSource;

// The one controller between the user interface and the process-wide frame pump. Made on first
// use: it gives the pump the placeholder picture as its fallback source and sets the rate the
// application runs at.
class BoxSite {
public:
    static constexpr int ApplicationFps = 15;

    static BoxSite& instance();

    BoxSite();
    ~BoxSite();
    BoxSite(const BoxSite&) = delete;
    BoxSite& operator=(const BoxSite&) = delete;

    // The placeholder source (never null; without a decodable picture its frame is not ready).
    ImageVideoSource* placeholderSource() const { return placeholder_.get(); }

private:
    std::unique_ptr<ImageVideoSource> placeholder_;
};
