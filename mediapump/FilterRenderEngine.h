#pragma once

#include <gst/gst.h>

#include <mutex>
#include <string>
#include <vector>

#include "FilterDescTable.h"
#include "GstHandles.h"
#include "PlatformTypes.h"
#include "mediapump/MediaPumpFilter.h"

// Where decoded streams go: the owner of the pipeline links a decoder's output to its video
// renderer or to the audio output. Called on streaming threads.
class IRenderTargets {
public:
    virtual bool LinkVideo(GstPad* decoded) = 0;
    virtual bool LinkAudio(GstPad* decoded) = 0;

protected:
    ~IRenderTargets() = default;
};

// Name of the application message posted on the pipeline's bus once every stream of the file
// is known.
constexpr const char* kStreamsKnownMessage = "mediapump-streams-known";

// A "no-more-pads" handler for any demuxer or decoder of the pipeline: posts
// kStreamsKnownMessage from |element|.
void postStreamsKnown(GstElement* element, gpointer unused);

// Builds a playback pipeline from the filter descriptions: a file source chosen by check
// bytes, a splitter by the source's media type, and a video and an audio decoder by the
// splitter's stream types, each loaded from its filter library.
class FilterRenderEngine {
public:
    FilterRenderEngine() = default;
    ~FilterRenderEngine();
    FilterRenderEngine(const FilterRenderEngine&) = delete;
    FilterRenderEngine& operator=(const FilterRenderEngine&) = delete;

    // Adds source and splitter to the stopped |pipeline| and arranges for the decoders to be
    // put in place as the splitter finds its streams. S_OK so far, E_FAIL when no description
    // fits, E_INVALIDARG for a null pipeline or path.
    HRESULT Render(GstElement* pipeline, const wchar_t* path, IRenderTargets* targets);
    // After the pipeline paused: true when a video and an audio decoder are in place and no
    // stage failed.
    bool Complete() const;
    // The video decoder the last render put in place (a borrowed pointer), or null.
    GstElement* GetVideoFilter() const;
    // Removes every element the engine added from the stopped pipeline and unloads the
    // libraries.
    void Reset();

    // The folder searched first for a relative "location": the program's own.
    static std::string programFolder();

private:
    struct Loaded {
        void* module = nullptr;
        MPBaseFilter* filter = nullptr;
        mp::ElementPtr element;
        std::vector<mp::ElementPtr> helpers;  // queues added in front of decoders
    };

    bool LoadFilter(const FilterDesc& desc, Loaded* loaded);
    void Unload(Loaded* loaded);
    bool SourceStage(const std::string& utf8Path);
    bool StreamStage(GstPad* pad);
    bool DecoderStage(int role, GstPad* pad, const std::vector<MediaTypePair>& types);
    void OnSplitterPad(GstPad* pad);
    static void onPadAdded(GstElement* element, GstPad* pad, gpointer self);

    GstElement* pipeline_ = nullptr;
    IRenderTargets* targets_ = nullptr;
    std::wstring path_;
    mutable std::mutex lock_;
    std::vector<Loaded> loaded_;
    GstElement* splitter_ = nullptr;
    GstElement* videoDecoder_ = nullptr;
    GstElement* audioDecoder_ = nullptr;
    bool failed_ = false;
};
