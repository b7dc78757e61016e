#include "mediapump/StreamCapture.h"

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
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

}  // namespace

struct StreamCapture::Private {
    ISimplyCallBack* receiver = nullptr;
    int initialised = 0;
    std::unique_ptr<FrameConverter> converter;
    std::unique_ptr<CRenderFile> render;
    int outWidth = 320;
    int outHeight = 240;
    int srcWidth = 0;
    int srcHeight = 0;
    bool stopped = true;
    std::vector<std::wstring> list;
    std::wstring current;
    int mode = 0;
    // Expires with the object: a receiver may destroy it from a notice on the caller's thread.
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    int Init(StreamCapture* self, const std::wstring& path) {
        if (receiver == nullptr) {
            return -1;
        }
        UnInit();
        if (!render) {
            render = std::make_unique<CRenderFile>();
        }
        const HRESULT hr = render->Init(self, CB_TYPE_FRAME, path.c_str(), 0, outWidth, outHeight);
        initialised = 1;
        if (hr < 0 || render->noVideo()) {
            return -1;
        }
        return 0;
    }

    void UnInit() {
        if (render) {
            render->Stop();
            render->Free();
        }
        current.clear();
        initialised = 0;
        converter.reset();
    }

    bool OpenAndRun(StreamCapture* self, const std::wstring& path) {
        if (Init(self, path) == 0 && render->Run()) {
            return true;
        }
        UnInit();
        return false;
    }

    bool Next(std::wstring* next) const {
        if (list.empty()) {
            return false;
        }
        if (mode == 0) {
            *next = list[size_t(std::rand()) % list.size()];
            return true;
        }
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i] == current) {
                *next = list[i + 1 < list.size() ? i + 1 : 0];
                return true;
            }
        }
        *next = list.front();
        return true;
    }

    void StartPlayOne(StreamCapture* self) {
        std::wstring next;
        while (Next(&next)) {
            if (OpenAndRun(self, next)) {
                current = next;
                stopped = false;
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
    if (!d->current.empty() && removed == d->current) {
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
    d->stopped = true;
}

int StreamCapture::Start() {
    if (d->render && d->render->hasGraph() && d->render->running()) {
        return 0;
    }
    d->stopped = false;
    d->StartPlayOne(this);
    return 0;
}

int StreamCapture::Stop() {
    d->stopped = true;
    d->UnInit();
    return 0;
}

void StreamCapture::SetCurPlay(const wchar_t* path) {
    if (path == nullptr || *path == L'\0' || d->current == path) {
        return;
    }
    const std::wstring wanted(path);
    if (d->OpenAndRun(this, wanted)) {
        d->current = wanted;
        d->stopped = false;
        return;
    }
    const std::weak_ptr<int> guard = d->alive;
    RemoveFile(wanted.c_str());
    if (!guard.expired()) {
        d->StartPlayOne(this);
    }
}

const wchar_t* StreamCapture::GetCurPlay() {
    return d->render ? d->render->path().c_str() : nullptr;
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
    if (!d->render || !d->render->hasGraph()) {
        return false;
    }
    return d->render->Seek(uint64_t(unsigned(ms)) * 10000u);
}

int StreamCapture::AdjustVolume(int up) {
    if (!d->render) {
        return -1;
    }
    int volume = 0;
    if (d->render->GetVolume(&volume)) {
        volume += up != 0 ? 1000 : -1000;
        volume = volume > 0 ? 0 : (volume < -10000 ? -10000 : volume);
        d->render->SetVolume(volume);
    }
    return 0;
}

int StreamCapture::AdjustRenderVolume(int volume) {
    int current = 0;
    if (!d->render || !d->render->GetVolume(&current)) {
        return -1;
    }
    return d->render->SetVolume(volume) ? 0 : -1;
}

bool StreamCapture::GetVolume(int* volume) {
    return d->render && d->render->GetVolume(volume);
}

void StreamCapture::MuteAudio(bool mute) {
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
