/*
 * Builds a playback graph from filter libraries. Render resets the engine, then SourceStage picks
 * the first file-source description whose check-byte rule matches the file, loads it, adds it to
 * the bin and has it load the path. The source's first src pad goes to StreamStage. For raw video
 * or audio caps it goes straight to a decoder; otherwise it loads the first splitter that accepts
 * the pad's type and waits for that splitter's pad-added signal. OnSplitterPad then gives streams
 * a queue and decoder on the streaming thread. lock_ guards loaded_, the decoder pointers and
 * failed_, which streaming threads touch.
 */
#include "FilterRenderEngine.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "DebugOutput.h"
#include "PictureBounds.h"
#include "WideString.h"

namespace {

constexpr MPGuid kIidBaseFilter = MP_IID_BASEFILTER;
constexpr MPGuid kIidClassFactory = MP_IID_CLASSFACTORY;

// Deleter so the probe file is closed on every return from SourceStage.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// Destruction runs Reset, which removes the added elements and closes the libraries.
FilterRenderEngine::~FilterRenderEngine() {
    Reset();
}

// Resolves the running executable through /proc/self/exe. readlink does not terminate its result,
// hence the explicit length. For example, /opt/app/bin/player gives /opt/app/bin; an unreadable
// link or a path without a slash gives an empty string.
std::string FilterRenderEngine::programFolder() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return {};
    }
    std::string path(buffer, size_t(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A bare file name is tried beside the program first and then through the loader's normal search,
// while a name containing a slash is opened as given. For example, "libdec.so" tries
// <folder>/libdec.so and then "libdec.so".
bool FilterRenderEngine::LoadFilter(const FilterDesc& desc, Loaded* loaded) {
    const std::string location = toUtf8(desc.location.c_str());
    if (location.empty()) {
        return false;
    }
    void* module = nullptr;
    if (location.find('/') == std::string::npos) {
        const std::string beside = programFolder() + "/" + location;
        module = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (module == nullptr) {
        module = dlopen(location.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (module == nullptr) {
        debugOutput("FilterRenderEngine: cannot load %s: %s\n", location.c_str(), dlerror());
        return false;
    }
    // The library must export DllGetClassObject and return zero with a non-null object; any
    // failure closes the library again.
    auto getClassObject = reinterpret_cast<MPDllGetClassObject>(dlsym(module, "DllGetClassObject"));
    void* object = nullptr;
    if (getClassObject == nullptr || getClassObject(&desc.clsid, &kIidClassFactory, &object) != 0 ||
        object == nullptr) {
        debugOutput("FilterRenderEngine: %s lacks the class\n", location.c_str());
        dlclose(module);
        return false;
    }
    auto* factory = static_cast<MPClassFactory*>(object);
    void* instance = nullptr;
    // The factory is released right after the instance is created. The filter must then yield a
    // GStreamer element; otherwise the filter is released and the library closed.
    const int32_t created = factory->CreateInstance(factory, &kIidBaseFilter, &instance);
    factory->Release(factory);
    auto* filter = static_cast<MPBaseFilter*>(instance);
    GstElement* element = filter != nullptr && created == 0
                              ? static_cast<GstElement*>(filter->Element(filter))
                              : nullptr;
    if (element == nullptr || !GST_IS_ELEMENT(element)) {
        if (filter != nullptr) {
            filter->Release(filter);
        }
        dlclose(module);
        return false;
    }
    loaded->module = module;
    loaded->filter = filter;
    loaded->element = mp::ref(element);
    const std::string name = toUtf8(desc.name.c_str());
    if (!name.empty() && GST_OBJECT_PARENT(element) == nullptr && pipeline_ != nullptr) {
        // Names must be unique in a bin; a taken name keeps the element's own.
        const mp::ElementPtr taken =
            mp::adopt(gst_bin_get_by_name(GST_BIN(pipeline_), name.c_str()));
        if (!taken) {
            gst_object_set_name(GST_OBJECT(element), name.c_str());
        }
    }
    return true;
}

// Elements leave the bin, and the filter is released, before the library is closed, because
// closing it may unmap the code behind them.
void FilterRenderEngine::Unload(Loaded* loaded) {
    for (const mp::ElementPtr& helper : loaded->helpers) {
        mp::removeFromBin(pipeline_, helper.get());
    }
    loaded->helpers.clear();
    if (loaded->element) {
        mp::removeFromBin(pipeline_, loaded->element.get());
        loaded->element.reset();
    }
    if (loaded->filter != nullptr) {
        loaded->filter->Release(loaded->filter);
        loaded->filter = nullptr;
    }
    if (loaded->module != nullptr) {
        dlclose(loaded->module);
        loaded->module = nullptr;
    }
}

// Shared state is taken and cleared under the lock, and unloading happens outside it.
// Disconnecting by data stops pad-added callbacks from reaching this object; the no-more-pads
// handler, connected with null data, is not among them.
void FilterRenderEngine::Reset() {
    std::vector<Loaded> loaded;
    {
        std::lock_guard lock(lock_);
        loaded.swap(loaded_);
        if (splitter_ != nullptr) {
            g_signal_handlers_disconnect_by_data(splitter_, this);
        }
        splitter_ = nullptr;
        videoDecoder_ = nullptr;
        audioDecoder_ = nullptr;
        failed_ = false;
    }
    for (Loaded& l : loaded) {
        Unload(&l);
    }
    pipeline_ = nullptr;
    targets_ = nullptr;
}

HRESULT FilterRenderEngine::Render(GstElement* pipeline, const wchar_t* path,
                                   IRenderTargets* targets) {
    // Every Render starts with Reset, so a second call discards everything the first one built.
    Reset();
    if (pipeline == nullptr || path == nullptr || targets == nullptr) {
        return E_INVALIDARG;
    }
    pipeline_ = pipeline;
    targets_ = targets;
    path_ = path;
    const std::string utf8Path = toUtf8(path);
    if (!SourceStage(utf8Path)) {
        return E_FAIL;
    }
    // Here the source stays in the bin with E_FAIL; the next Reset removes it.
    if (FilterDescTable::instance().role(kRoleSplitter).empty()) {
        return E_FAIL;
    }
    // After SourceStage succeeds, loaded_ holds only the source.
    GstElement* source = loaded_.front().element.get();
    bool ok = false;
    GstIterator* pads = gst_element_iterate_src_pads(source);
    GValue item = G_VALUE_INIT;
    // Only the source's first src pad is followed.
    if (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
        ok = StreamStage(GST_PAD(g_value_get_object(&item)));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
    return ok ? S_OK : E_FAIL;
}

// Descriptions are tried in table order, and only the first matching rule of each one is acted on.
// If loading, adding or Load fails, the next description is tried. A filter without a Load entry
// point counts as a failure.
bool FilterRenderEngine::SourceStage(const std::string& utf8Path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(utf8Path.c_str(), "rb"));
    if (!file) {
        return false;
    }
    for (const FilterDesc& desc : FilterDescTable::instance().role(kRoleFileSource)) {
        for (const CheckByteRule& rule : desc.rules) {
            if (!checkByteRuleMatches(rule, file.get())) {
                continue;
            }
            Loaded loaded;
            if (LoadFilter(desc, &loaded)) {
                bool ok = loaded.filter->Load != nullptr &&
                          gst_bin_add(GST_BIN(pipeline_), loaded.element.get()) &&
                          loaded.filter->Load(loaded.filter, utf8Path.c_str()) == 0;
                if (ok) {
                    std::lock_guard lock(lock_);
                    loaded_.push_back(std::move(loaded));
                    return true;
                }
                Unload(&loaded);
            }
            break;  // the remaining rules of this description are skipped
        }
    }
    return false;
}

bool FilterRenderEngine::StreamStage(GstPad* pad) {
    // Caps types are taken in order. The first video or audio type ends the search by going to a
    // decoder with the whole list. Any other type looks for a splitter, and the first splitter
    // that accepts it is final: a failed load returns false without trying another.
    const std::vector<MediaTypePair> types = mediaTypesFromCaps(mp::padCaps(pad).get());
    for (const MediaTypePair& type : types) {
        if (type.major == kMediaTypeVideo) {
            return DecoderStage(kRoleVideoDecoder, pad, types);
        }
        if (type.major == kMediaTypeAudio) {
            return DecoderStage(kRoleAudioDecoder, pad, types);
        }
        for (const FilterDesc& desc : FilterDescTable::instance().role(kRoleSplitter)) {
            if (!desc.accepts(type)) {
                continue;
            }
            Loaded loaded;
            if (!LoadFilter(desc, &loaded) ||
                !gst_bin_add(GST_BIN(pipeline_), loaded.element.get())) {
                Unload(&loaded);
                return false;
            }
            GstElement* splitter = loaded.element.get();
            {
                std::lock_guard lock(lock_);
                loaded_.push_back(std::move(loaded));
                // Recorded so that Reset can disconnect this engine's handlers from it.
                splitter_ = splitter;
            }
            // The handlers are connected before the link, so no pad the splitter adds is missed.
            g_signal_connect(splitter, "pad-added", G_CALLBACK(&FilterRenderEngine::onPadAdded),
                             this);
            g_signal_connect(splitter, "no-more-pads", G_CALLBACK(&postStreamsKnown), nullptr);
            const mp::PadPtr sink = mp::adopt(gst_element_get_static_pad(splitter, "sink"));
            return sink && gst_pad_link(pad, sink.get()) == GST_PAD_LINK_OK;
        }
    }
    return false;
}

// A static trampoline for the signal; |self| is the engine given at connection.
void FilterRenderEngine::onPadAdded(GstElement*, GstPad* pad, gpointer self) {
    static_cast<FilterRenderEngine*>(self)->OnSplitterPad(pad);
}

// Posts an empty structure named kStreamsKnownMessage from the element, for the pipeline's bus.
void postStreamsKnown(GstElement* element, gpointer) {
    gst_element_post_message(
        element, gst_message_new_application(GST_OBJECT(element),
                                             gst_structure_new_empty(kStreamsKnownMessage)));
}

void FilterRenderEngine::OnSplitterPad(GstPad* pad) {
    // Pads whose caps give no types are ignored, and only the first type decides the kind.
    const std::vector<MediaTypePair> types = mediaTypesFromCaps(mp::padCaps(pad).get());
    if (types.empty()) {
        return;
    }
    bool haveVideo;
    bool haveAudio;
    {
        std::lock_guard lock(lock_);
        haveVideo = videoDecoder_ != nullptr;
        haveAudio = audioDecoder_ != nullptr;
    }
    // One video and one audio stream are played; further streams stay unlinked.
    if (types.front().major == kMediaTypeVideo && !haveVideo) {
        if (!DecoderStage(kRoleVideoDecoder, pad, types)) {
            std::lock_guard lock(lock_);
            // failed_ is only cleared by Reset, so Complete stays false even if a later stream of
            // this kind succeeds.
            failed_ = true;
        }
    } else if (types.front().major == kMediaTypeAudio && !haveAudio) {
        if (!DecoderStage(kRoleAudioDecoder, pad, types)) {
            std::lock_guard lock(lock_);
            failed_ = true;
        }
    }
}

// Type order comes before description order: for types [A, B], a description accepting A wins over
// an earlier one that accepts only B.
bool FilterRenderEngine::DecoderStage(int role, GstPad* pad,
                                      const std::vector<MediaTypePair>& types) {
    const FilterDesc* chosen = nullptr;
    for (const MediaTypePair& type : types) {
        for (const FilterDesc& desc : FilterDescTable::instance().role(role)) {
            if (desc.accepts(type)) {
                chosen = &desc;
                break;
            }
        }
        if (chosen != nullptr) {
            break;
        }
    }
    if (chosen == nullptr) {
        return false;
    }
    // A video picture that pictureBeyondBounds rejects is reported to the pipeline and never
    // decoded.
    if (role == kRoleVideoDecoder) {
        const std::string beyond = mp::pictureBeyondBounds(mp::padCaps(pad).get());
        if (!beyond.empty()) {
            debugOutput("FilterRenderEngine: %s\n", beyond.c_str());
            mp::refusePicture(pipeline_, beyond);
            return false;
        }
    }
    Loaded loaded;
    if (!LoadFilter(*chosen, &loaded)) {
        return false;
    }
    // Each stream gets its own queue, so that one prerolled sink does not hold up the other.
    mp::ElementPtr made = mp::adopt(gst_element_factory_make("queue", nullptr));
    if (!made) {
        Unload(&loaded);
        return false;
    }
    GstElement* queue = made.get();
    loaded.helpers.push_back(std::move(made));
    GstElement* decoder = loaded.element.get();
    // Any failure before the set is recorded unloads the whole set.
    if (!gst_bin_add(GST_BIN(pipeline_), queue) || !gst_bin_add(GST_BIN(pipeline_), decoder)) {
        Unload(&loaded);
        return false;
    }
    {
        // Once the set is in loaded_, Reset owns its cleanup: later failures return false and
        // leave the elements for the next Reset.
        std::lock_guard lock(lock_);
        loaded_.push_back(std::move(loaded));
    }
    bool routed = false;
    {
        const mp::PadPtr decoded = mp::adopt(gst_element_get_static_pad(decoder, "src"));
        if (!decoded) {
            return false;
        }
        if (role == kRoleVideoDecoder) {
            debugOutput("to video render, not render now\n");
        }
        // The targets link the decoder's output first. Then the queue is linked to the decoder,
        // both follow the parent's state downstream-first, and the splitter pad is linked last so
        // data only enters a ready chain.
        routed = role == kRoleVideoDecoder ? targets_->LinkVideo(decoded.get())
                                           : targets_->LinkAudio(decoded.get());
    }
    const mp::PadPtr queueSink = mp::adopt(gst_element_get_static_pad(queue, "sink"));
    const bool linked = routed && gst_element_link(queue, decoder) &&
                        gst_element_sync_state_with_parent(decoder) &&
                        gst_element_sync_state_with_parent(queue) &&
                        gst_pad_link(pad, queueSink.get()) == GST_PAD_LINK_OK;
    if (!linked) {
        return false;
    }
    // The decoder is published only after full success, so a failed stream lets a later stream of
    // the same kind try again.
    std::lock_guard lock(lock_);
    (role == kRoleVideoDecoder ? videoDecoder_ : audioDecoder_) = decoder;
    return true;
}

// Both kinds must be in place, so a file with video alone is incomplete.
bool FilterRenderEngine::Complete() const {
    std::lock_guard lock(lock_);
    return !failed_ && videoDecoder_ != nullptr && audioDecoder_ != nullptr;
}

// The element stays in loaded_ until the next Reset.
GstElement* FilterRenderEngine::GetVideoFilter() const {
    std::lock_guard lock(lock_);
    return videoDecoder_;
}
