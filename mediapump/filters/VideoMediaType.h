#pragma once

// The capture-side description of a video format: what a device offers and what the renderer
// was connected with. Heights follow the capture convention: negative means the first row in
// memory is the top of the picture.
enum class VideoSubtype { RGB24, RGB32, ARGB32, RGB555, RGB565, YV12, YUY2, UYVY, Other };

struct VideoMediaType {
    VideoSubtype subtype = VideoSubtype::Other;
    bool videoInfo = true;  // carries a video-info block (width, height)
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per row of the first plane; 0 when unknown
};
