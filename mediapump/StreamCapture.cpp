#include "mediapump/StreamCapture.h"

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CRenderFile.h"
#include "FilterDescTable.h"
#include "WideString.h"
#include "filters/CNullVideoRenderer.h"
#include "filters/FrameConverter.h"

namespace {

// The dropped-file notice carries UTF-16 code units.
std::u16string utf16FromWide(const std::wstring& text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        const auto v = static_cast<char32_t>(c);
        if (v >= 0x10000 && v <= 0x10FFFF) {
            out.push_back(char16_t(0xD800 + ((v - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((v - 0x10000) & 0x3FF)));
        } else {
            out.push_back(v <= 0xFFFF ? char16_t(v) : char16_t(0xFFFD));
        }
    }
    return out;
}

// Only regular files are opened: a FIFO or a device would block the opening thread in open()
// until some writer appears, which may be never.
bool isRegularFile(const std::wstring& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(toUtf8(path.c_str())), error);
}

// Frames of a file arrive on its streaming threads. The relay passes them on only while the
// file is the capture's playing one: not while it still opens in the background, and not
// once the capture gave it up, without waiting for that file's pipeline to stop. Notices of
// the bus come on the capture's own thread and pass straight through.
class FrameRelay final : public ISimplyCallBack {
public:
    void OnSimplyCallBack(int type, unsigned char* data, long size) override {
        if (type != CB_TYPE_FRAME) {
            if (target_ != nullptr) {
                target_->OnSimplyCallBack(type, data, size);
            }
            return;
        }
        std::lock_guard lock(lock_);
        if (target_ != nullptr) {
            target_->OnSimplyCallBack(type, data, size);
        }
    }

    void Attach(ISimplyCallBack* target) {
        std::lock_guard lock(lock_);
        target_ = target;
    }

    // Returns once no frame is being delivered any more.
    void Detach() {
        std::lock_guard lock(lock_);
        target_ = nullptr;
    }

private:
    std::mutex lock_;
    ISimplyCallBack* target_ = nullptr;
};

// One file being opened on a worker thread: opening reads the file and waits for the preroll,
// which a slow disk or a hung mount can stretch without bound. The worker gives the result to
// the main context of the thread that asked; a file given up in the meantime is torn down
// off that thread.
struct Opening {
    StreamCapture* owner = nullptr;
    std::wstring path;
    // The renderer holds the relay without owning it: the pipeline goes first.
    std::shared_ptr<FrameRelay> relay;
    std::shared_ptr<CRenderFile> render = std::make_shared<CRenderFile>();
    GMainContext* context = nullptr;
    HRESULT result = E_FAIL;
    // Set on the asking thread only, read by the worker as well.
    std::atomic<bool> cancelled{false};
    // Set by the worker once it is done with |render| and |result|, read where the result is
    // taken: GLib hands the job over through locks of its own, which the thread sanitizer cannot
    // see, so the order the renderer's state was written in is stated here as well.
    std::atomic<bool> done{false};

    ~Opening() {
        if (context != nullptr) {
            g_main_context_unref(context);
        }
    }

    void Cancel() {
        relay->Detach();
        render->Abandon();
        cancelled = true;
    }
};

// Destroys a pipeline on a thread of its own: stopping joins streaming threads that may still
// hang on the file system.
// Opening and tearing down pipelines run on detached threads, so that no caller waits on the
// file system. At exit they get a few seconds to finish, so that none is still inside a pipeline
// while the process's statics go; one stuck on a hung mount is left behind.
class BackgroundJobs {
public:
    static BackgroundJobs& instance() {
        // Never freed: a job left behind may still report its end after exit began.
        static BackgroundJobs* jobs = new BackgroundJobs;
        // Made after the statics the jobs use, so it waits before they are destroyed.
        static const struct WaitAtExit {
            ~WaitAtExit() { jobs->waitIdle(std::chrono::seconds(5)); }
        } waitAtExit;
        return *jobs;
    }

    template <typename Work>
    void run(Work work) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++running_;
        }
        std::thread(
            [this](Work taken) {
                {
                    // What the work holds is released before the job counts as done.
                    Work local = std::move(taken);
                    local();
                }
                std::lock_guard<std::mutex> lock(mutex_);
                if (--running_ == 0)
                    idle_.notify_all();
            },
            std::move(work))
            .detach();
    }

private:
    void waitIdle(std::chrono::seconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait_for(lock, timeout, [this] { return running_ == 0; });
    }

    std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
};

void releaseAside(std::shared_ptr<CRenderFile> render, std::shared_ptr<FrameRelay> relay) {
    BackgroundJobs::instance().run(
        [render = std::move(render), relay = std::move(relay)]() mutable {
            render.reset();
            relay.reset();
        });
}

}  // namespace

struct StreamCapture::Private {
    ISimplyCallBack* receiver = nullptr;
    int initialised = 0;
    std::unique_ptr<FrameConverter> converter;
    // The playing file's pipeline, kept (stopped) once a file was opened, and its frames' way.
    std::shared_ptr<FrameRelay> relay;
    std::shared_ptr<CRenderFile> render;
    std::shared_ptr<Opening> opening;
    // The path most recently opened, and whether any was.
    std::wstring lastOpened;
    bool everOpened = false;
    int outWidth = 320;
    int outHeight = 240;
    int srcWidth = 0;
    int srcHeight = 0;
    bool stopped = true;
    std::vector<std::wstring> list;
    std::wstring current;
    int mode = 0;
    // Held by the user: the playing file, and any file opening now, stay on their picture.
    bool paused = false;
    // The files that played, oldest first, for going back at random.
    std::vector<std::wstring> history;
    // The user's sound level (hundredths of a decibel), kept for every file that opens next.
    int volume = 0;
    // Pictures the playing file delivered (on the streaming thread): a file that ends before
    // its first is dropped as unplayable instead of being opened again at once, forever.
    std::atomic<long> framesOfCurrent{0};
    // Expires with the object: a receiver may destroy it from a notice on the caller's thread.
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    void UnInit() {
        if (opening) {
            opening->Cancel();
            opening.reset();
        }
        if (relay) {
            relay->Detach();
        }
        if (render) {
            render->Stop();
            render->Free();
        }
        // Only now that no streaming thread is left to call it.
        relay.reset();
        current.clear();
        initialised = 0;
        converter.reset();
    }

    // True for the file that plays or is being opened.
    bool IsPlayingOrOpening(const std::wstring& path) const {
        return (!current.empty() && path == current) || (opening && opening->path == path);
    }

    // Starts opening |path| in the background; false when it cannot even begin.
    bool BeginOpen(StreamCapture* self, const std::wstring& path) {
        UnInit();
        lastOpened = path;
        everOpened = true;
        if (receiver == nullptr) {
            return false;
        }
        auto job = std::make_shared<Opening>();
        job->owner = self;
        job->path = path;
        job->relay = std::make_shared<FrameRelay>();
        job->context = g_main_context_ref_thread_default();
        opening = job;
        const int width = outWidth;
        const int height = outHeight;
        BackgroundJobs::instance().run([job, width, height] {
            if (!job->cancelled) {
                job->result = isRegularFile(job->path)
                                  ? job->render->Open(job->relay.get(), CB_TYPE_FRAME,
                                                      job->path.c_str(), width, height)
                                  : E_FAIL;
                if (job->result >= 0 && job->render->noVideo()) {
                    job->result = E_FAIL;
                }
            }
            if (job->result < 0 || job->cancelled) {
                job->render->Free();
            }
            job->done.store(true, std::memory_order_release);
            if (job->cancelled) {
                return;
            }
            // Always through a source on the asking thread's context: invoking the context
            // directly would run Finish on this worker whenever nobody iterates the context at
            // that moment (the default context is this thread's default as well).
            GSource* source = g_idle_source_new();
            g_source_set_priority(source, G_PRIORITY_DEFAULT);
            g_source_set_callback(
                source,
                [](gpointer data) -> gboolean {
                    Finish(*static_cast<std::shared_ptr<Opening>*>(data));
                    return G_SOURCE_REMOVE;
                },
                new std::shared_ptr<Opening>(job),
                [](gpointer data) { delete static_cast<std::shared_ptr<Opening>*>(data); });
            g_source_attach(source, job->context);
            g_source_unref(source);
        });
        return true;
    }

    // On the asking thread, once the worker is done with |job|.
    static void Finish(const std::shared_ptr<Opening>& job) {
        // Pairs with the worker's release: what it wrote into the job is seen here.
        [[maybe_unused]] const bool workerDone = job->done.load(std::memory_order_acquire);
        assert(workerDone);
        if (job->cancelled) {
            releaseAside(std::move(job->render), job->relay);
            return;
        }
        // Not cancelled: the capture that began the job is alive and still waits for it.
        job->owner->d->Adopt(job->owner, job);
    }

    void Adopt(StreamCapture* self, const std::shared_ptr<Opening>& job) {
        opening.reset();
        if (job->result >= 0) {
            render = job->render;
            relay = job->relay;
            initialised = 1;
            framesOfCurrent = 0;
            relay->Attach(self);
            render->WatchEvents(job->context);
            if (paused ? render->Pause() : render->Run()) {
                if (volume != 0) {
                    render->SetVolume(volume);
                }
                current = job->path;
                Remember(job->path);
                stopped = false;
                return;
            }
            UnInit();
        }
        const std::weak_ptr<int> guard = alive;
        self->RemoveFile(job->path.c_str());
        if (!guard.expired() && !opening && current.empty()) {
            StartPlayOne(self);
        }
    }

    bool Next(std::wstring* next) const {
        if (list.empty()) {
            return false;
        }
        if (mode == 0) {
            *next = list[size_t(std::rand()) % list.size()];
            return true;
        }
        // After the last entry, or from a file not in the list: the first.
        const size_t at = IndexOf(current);
        *next = list[at + 1 >= list.size() ? 0 : at + 1];
        return true;
    }

    // The first entry equal to |path|, or the list's size when there is none.
    size_t IndexOf(const std::wstring& path) const {
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i] == path) {
                return i;
            }
        }
        return list.size();
    }

    // The file that plays, or failing that the one being opened.
    std::wstring Playing() const { return current.empty() && opening ? opening->path : current; }

    void Remember(const std::wstring& path) {
        constexpr size_t kKept = 100;
        if (!history.empty() && history.back() == path) {
            return;
        }
        if (history.size() == kKept) {
            history.erase(history.begin());
        }
        history.push_back(path);
    }

    // Asked for by the user: another file than the playing one where the list has one.
    std::wstring Following() const {
        const std::wstring from = Playing();
        if (mode != 0) {
            const size_t at = IndexOf(from);
            return list[at + 1 >= list.size() ? 0 : at + 1];
        }
        std::vector<std::wstring> others;
        for (const std::wstring& path : list) {
            if (path != from) {
                others.push_back(path);
            }
        }
        const std::vector<std::wstring>& pool = others.empty() ? list : others;
        return pool[size_t(std::rand()) % pool.size()];
    }

    std::wstring Preceding() {
        const std::wstring from = Playing();
        if (mode == 0) {
            while (!history.empty() && history.back() == from) {
                history.pop_back();
            }
            while (!history.empty()) {
                std::wstring earlier = std::move(history.back());
                history.pop_back();
                if (IndexOf(earlier) != list.size()) {
                    return earlier;
                }
            }
        }
        const size_t at = IndexOf(from);
        return list[at == 0 || at == list.size() ? list.size() - 1 : at - 1];
    }

    // Opens |path| at once; one that cannot even begin is dropped and the list goes on.
    void PlayNow(StreamCapture* self, const std::wstring& path) {
        paused = false;
        if (BeginOpen(self, path)) {
            return;
        }
        const std::weak_ptr<int> guard = alive;
        self->RemoveFile(path.c_str());
        if (!guard.expired()) {
            StartPlayOne(self);
        }
    }

    void StartPlayOne(StreamCapture* self) {
        std::wstring next;
        while (Next(&next)) {
            if (BeginOpen(self, next)) {
                return;
            }
            const std::weak_ptr<int> guard = alive;
            self->RemoveFile(next.c_str());
            if (guard.expired()) {
                return;
            }
        }
    }
};

StreamCapture::StreamCapture() : d(std::make_unique<Private>()) {
    std::srand(unsigned(std::time(nullptr)));
}

StreamCapture::~StreamCapture() {
    d->stopped = true;
    d->UnInit();
    d->receiver = nullptr;
    d->render.reset();
}

void StreamCapture::SetFilterDescXml(const wchar_t* path) {
    FilterDescTable& table = FilterDescTable::instance();
    table.Clear();
    if (path == nullptr) {
        return;
    }
    table.Load(toUtf8(path));
}

int StreamCapture::Advise(int width, int height, ISimplyCallBack* cb) {
    d->outWidth = width;
    d->outHeight = height;
    d->receiver = cb;
    return 0;
}

void StreamCapture::SetPlayMode(int mode) {
    d->mode = mode;
}

void StreamCapture::AddFile(const wchar_t* path) {
    if (path != nullptr) {
        d->list.emplace_back(path);
    }
}

void StreamCapture::RemoveFile(const wchar_t* path) {
    if (path == nullptr) {
        return;
    }
    const std::wstring removed(path);
    std::erase(d->list, removed);
    if (d->IsPlayingOrOpening(removed)) {
        d->UnInit();
        // Starting the next file may send notices of its own, whose receiver may destroy
        // this object.
        const std::weak_ptr<int> guard = d->alive;
        d->StartPlayOne(this);
        if (guard.expired()) {
            return;
        }
    }
    if (d->receiver != nullptr) {
        std::u16string units = utf16FromWide(removed);
        d->receiver->OnSimplyCallBack(CB_TYPE_FILE_DROPPED,
                                      reinterpret_cast<unsigned char*>(units.data()),
                                      long(units.size() * 2));
    }
}

void StreamCapture::RemoveAllFiles() {
    d->UnInit();
    d->list.clear();
    d->history.clear();
    d->stopped = true;
    d->paused = false;
}

int StreamCapture::Start() {
    const bool wasPaused = std::exchange(d->paused, false);
    if (d->opening) {
        return 0;
    }
    if (d->render && d->render->hasGraph() && d->render->running()) {
        if (wasPaused) {
            d->render->Run();
        }
        return 0;
    }
    d->stopped = false;
    d->StartPlayOne(this);
    return 0;
}

int StreamCapture::Stop() {
    d->stopped = true;
    d->paused = false;
    d->UnInit();
    return 0;
}

void StreamCapture::SetCurPlay(const wchar_t* path) {
    if (path == nullptr || *path == L'\0' || d->IsPlayingOrOpening(path)) {
        return;
    }
    d->PlayNow(this, std::wstring(path));
}

bool StreamCapture::Pause() {
    if (d->current.empty() && !d->opening) {
        return false;
    }
    d->paused = true;
    // A file still opening is held once it is taken over.
    return d->current.empty() || d->render->Pause();
}

bool StreamCapture::Resume() {
    if (d->current.empty() && !d->opening) {
        return false;
    }
    d->paused = false;
    return d->current.empty() || d->render->Run();
}

bool StreamCapture::IsPaused() const {
    return d->paused;
}

void StreamCapture::PlayNext() {
    if (!d->list.empty()) {
        d->PlayNow(this, d->Following());
    }
}

void StreamCapture::PlayPrevious() {
    if (!d->list.empty()) {
        d->PlayNow(this, d->Preceding());
    }
}

const wchar_t* StreamCapture::GetCurPlay() {
    return d->everOpened ? d->lastOpened.c_str() : nullptr;
}

bool StreamCapture::GetPlayTimeInfo(int* currentMs, int* durationMs) {
    if (!d->render || !d->render->hasGraph()) {
        return false;
    }
    int64_t duration = 0;
    int64_t position = 0;
    if (!d->render->Duration(&duration) || !d->render->Position(&position)) {
        return false;
    }
    if (currentMs != nullptr) {
        *currentMs = int(position / 10000);
    }
    if (durationMs != nullptr) {
        *durationMs = int(duration / 10000);
    }
    return true;
}

bool StreamCapture::SetPlayTime(int ms) {
    // While the file opens its duration is unknown: like a seek before the first look at the
    // duration, it succeeds without moving.
    if (d->opening) {
        return true;
    }
    if (!d->render || !d->render->hasGraph()) {
        return false;
    }
    return d->render->Seek(uint64_t(unsigned(ms)) * 10000u);
}

int StreamCapture::AdjustVolume(int up) {
    if (!d->everOpened) {
        return -1;
    }
    int volume = 0;
    const bool playing = d->render && d->render->GetVolume(&volume);
    // While a file opens the step applies to the level it will take over.
    if (playing || d->opening) {
        volume = playing ? volume : d->volume;
        volume += up != 0 ? 1000 : -1000;
        volume = volume > 0 ? 0 : (volume < -10000 ? -10000 : volume);
        if (playing) {
            d->render->SetVolume(volume);
        }
        d->volume = volume;
    }
    return 0;
}

int StreamCapture::AdjustRenderVolume(int volume) {
    // Once a file was opened the level holds for the files after it, with sound or without.
    if (d->everOpened && volume >= -10000 && volume <= 0) {
        d->volume = volume;
    }
    int current = 0;
    if (!d->render || !d->render->GetVolume(&current)) {
        // The file being opened takes the level over.
        return d->opening && volume >= -10000 && volume <= 0 ? 0 : -1;
    }
    return d->render->SetVolume(volume) ? 0 : -1;
}

bool StreamCapture::GetVolume(int* volume) {
    if (d->opening && volume != nullptr) {
        *volume = d->volume;
        return true;
    }
    return d->render && d->render->GetVolume(volume);
}

void StreamCapture::MuteAudio(bool mute) {
    if (d->everOpened) {
        d->volume = mute ? -10000 : 0;
    }
    int current = 0;
    if (d->render && d->render->GetVolume(&current)) {
        d->render->SetVolume(mute ? -10000 : 0);
    }
}

long StreamCapture::SetFormatInTransFilter(WAVEFORMATEX*, int) {
    return long(E_FAIL);
}

long StreamCapture::GetFormatInTransFilter(WAVEFORMATEX*) {
    return long(E_FAIL);
}

void StreamCapture::OnSimplyCallBack(int type, unsigned char* data, long size) {
    switch (type) {
        case CB_TYPE_FRAME: {
            if (data == nullptr || size != long(sizeof(NullRendererFrame))) {
                return;
            }
            ++d->framesOfCurrent;
            const auto* frame = reinterpret_cast<const NullRendererFrame*>(data);
            const int width = std::abs(frame->width);
            const int height = std::abs(frame->height);
            // A picture of another size needs a converter of its own.
            if (!d->converter || width != d->srcWidth || height != d->srcHeight) {
                auto converter = std::make_unique<FrameConverter>();
                const FrameDescriptor source{width, height, frame->marker == 1 ? 4 : 3, 0};
                const FrameDescriptor output{std::abs(d->outWidth), std::abs(d->outHeight), 4, 0};
                if (!converter->Setup(source, output, frame->height < 0)) {
                    d->converter.reset();
                    return;
                }
                d->converter = std::move(converter);
                d->srcWidth = width;
                d->srcHeight = height;
            }
            unsigned char* out = nullptr;
            long length = 0;
            ISimplyCallBack* receiver = d->receiver;
            if (d->converter->Convert(frame->pixels, frame->size, &out, &length) == 0 &&
                receiver != nullptr) {
                receiver->OnSimplyCallBack(CB_TYPE_FRAME, out, length);
            }
            return;
        }
        case CB_TYPE_PLAY_END: {
            if (!d->stopped && !d->current.empty() && d->framesOfCurrent == 0) {
                // Ended at once (a file cut short before its first picture): unplayable.
                const std::wstring empty = d->current;
                RemoveFile(empty.c_str());
                return;
            }
            const std::weak_ptr<int> guard = d->alive;
            if (d->receiver != nullptr) {
                d->receiver->OnSimplyCallBack(type, data, size);
            }
            if (!guard.expired() && !d->stopped) {
                d->StartPlayOne(this);
            }
            return;
        }
        case kRenderErrorNotice:
            // A file that breaks while playing is dropped like one that cannot be opened.
            if (!d->stopped && !d->current.empty()) {
                const std::wstring broken = d->current;
                RemoveFile(broken.c_str());
            }
            return;
        case CB_TYPE_VIDEO_SIZE:
        case 0x8002:
        case 0x8003:
        case 0x8004:
        case 0x8006:
            if (d->receiver != nullptr) {
                d->receiver->OnSimplyCallBack(type, data, size);
            }
            return;
        default:
            return;
    }
}
