#pragma once

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "FilterRenderEngine.h"
#include "GstHandles.h"
#include "PlatformTypes.h"

class CNullVideoRenderer;
class ISimplyCallBack;

// Sent to the receiver, on the event thread, when the playing file fails with an error.
constexpr int kRenderErrorNotice = 0x80FF;

// Failure codes of PrepareMedia and Init.
constexpr HRESULT MP_E_GRAPH = HRESULT(0x80230001u);
constexpr HRESULT MP_E_NO_GRAPH = HRESULT(0x80230002u);
constexpr HRESULT MP_E_MODIFY_GRAPH = HRESULT(0x8023000Au);

// One media file's playback pipeline: built by the filter descriptions or, failing that, by
// uridecodebin; video into CNullVideoRenderer, sound to the audio output. Opening touches the
// file system and waits for the preroll, so it may run on a worker thread; bus messages are
// handled on the GLib main context that was the thread default when WatchEvents was called.
class CRenderFile final : public IRenderTargets {
public:
    CRenderFile();
    ~CRenderFile();
    CRenderFile(const CRenderFile&) = delete;
    CRenderFile& operator=(const CRenderFile&) = delete;

    // Open, then WatchEvents on success. 0 or a negative code.
    HRESULT Init(ISimplyCallBack* receiver, int code, const wchar_t* path, int loop, int boxWidth,
                 int boxHeight);
    // Builds a new pipeline for |path| and prerolls it; may block on the file system for as
    // long as the preroll allows. Frames go to |receiver| from streaming threads.
    HRESULT Open(ISimplyCallBack* receiver, int code, const wchar_t* path, int boxWidth,
                 int boxHeight);
    // Hands the bus notices of the opened file to |context|, or to the calling thread's default
    // main context when null.
    void WatchEvents(GMainContext* context = nullptr);
    // From any thread: a preroll under way gives up within moments and Open fails.
    void Abandon() { abandoned_ = true; }
    bool Run();
    // Holds the pipeline on its current picture (an opened one that never ran shows its first);
    // Run goes on from there.
    bool Pause();
    void Stop();
    void Free();

    bool hasGraph() const { return bool(pipeline_); }
    bool running() const { return running_; }
    bool noVideo() const { return noVideo_; }
    bool prepared() const { return prepared_; }
    // True when the filter descriptions built the pipeline that plays now.
    bool renderedManually() const { return manual_; }
    const std::wstring& path() const { return path_; }

    // 100-nanosecond units.
    bool Duration(int64_t* units);
    bool Position(int64_t* units);
    bool Seek(uint64_t units);
    // The audio chain is linked on a streaming thread: these take the link lock.
    bool hasAudio() const;
    bool GetVolume(int* volume) const;
    bool SetVolume(int volume);

    bool LinkVideo(GstPad* decoded) override;
    bool LinkAudio(GstPad* decoded) override;

    // Whether this machine has an audio output; probed once per process.
    static bool hasAudioOutput();

private:
    // Renders by the filter descriptions and, failing that, by uridecodebin; then probes what
    // the file allows. 0 or a negative code.
    HRESULT PrepareMedia(const wchar_t* path);
    HRESULT RenderByDescriptions(const wchar_t* path);
    // Takes out whatever a failed render left in the stopped pipeline, messages included.
    void ClearFailedRender();
    // The fallback: uridecodebin finds the streams by itself; failures come as library codes.
    HRESULT RenderByDecoder(const wchar_t* path);
    // Seeking and duration, as the prerolled pipeline answers.
    void ProbeCapabilities();
    HRESULT Preroll();
    HRESULT BuildGraph();
    void RemoveOutputs();
    static void onDecodedPad(GstElement* decoder, GstPad* pad, gpointer self);
    static gboolean onBusMessage(GstBus* bus, GstMessage* message, gpointer self);

    std::wstring path_;
    bool running_ = false;
    mp::ElementPtr pipeline_;
    uint32_t capabilities_ = 0;
    std::unique_ptr<CNullVideoRenderer> renderer_;
    FilterRenderEngine engine_;
    int boxWidth_ = 0;
    int boxHeight_ = 0;
    ISimplyCallBack* receiver_ = nullptr;
    int code_ = 0;
    bool noVideo_ = false;
    bool prepared_ = false;
    bool manual_ = false;
    int64_t duration_ = 0;
    int volumeLevel_ = 0;

    mutable std::mutex linkLock_;
    bool videoLinked_ = false;
    mp::ElementPtr volume_;
    std::vector<mp::ElementPtr> outputs_;  // converters and the audio chain, also in the pipeline
    GMainContext* eventContext_ = nullptr;
    GSource* busWatch_ = nullptr;
    std::atomic<bool> abandoned_{false};
};
