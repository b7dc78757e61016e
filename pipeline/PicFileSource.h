#pragma once

#include <memory>

#include "VideoSource.h"

class PicFileSourcePrivate;

// A play list of pictures shown as a slideshow, as a pump source.
class PicFileSource : public VideoSource {
public:
    PicFileSource();
    ~PicFileSource() override;

    // -1 when the slideshow does not start; the source then stays stopped.
    int start() override;
    void stop() override;
    bool isRunning() override;

    void addFile(const wchar_t* path);
    void removeFile(const wchar_t* path);
    void removeAllFiles();
    void setCurrentFile(const wchar_t* path);

    // 0 shows the pictures at random, any other value in list order.
    void setPlayOrder(int order);
    int playOrder() const;
    void setKeepRatio(bool keep);
    void setShowTime(int milliseconds);

private:
    friend class PicFileSourcePrivate;

    std::unique_ptr<PicFileSourcePrivate> d_;
};
