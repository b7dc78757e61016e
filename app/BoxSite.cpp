/*
 * Keeps the process-wide video setup in a singleton made on first use. It holds two camera slots
 * (main and second), a placeholder picture the pump falls back to, a V4L2 loopback output, an
 * optional PipeWire camera output, and the face-stretch and small-picture effects. Cameras are
 * made on demand from a slot's device index and size. The main camera becomes the pump's active
 * source; the second only feeds a small-picture effect. Media-file commands find the playing file
 * source through the pump each time. Changes to what is shown are announced through
 * BoxSiteListener's sig_videoSrcChange, and camera threads report failures by queuing a call to
 * closeFailedCameras.
 */
#include "BoxSite.h"

#include <QTimer>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <string>

#include "BoxSiteListener.h"
#include "CamStreatchEffect.h"
#include "CameraSource.h"
#include "DebugOutput.h"
#include "FramePump.h"
#include "ImageVideoSource.h"
#include "PipeWireCameraOutput.h"
#include "SettingsStore.h"
#include "UiLanguage.h"
#include "V4L2LoopbackOutput.h"
#include "VideoEffectSmallVideo.h"
#include "VideoFileSource.h"

namespace {

// How often and how long a kept volume waits for a media file to open: 20 s in all.
constexpr int kVolumeRetryMs = 50;
constexpr int kVolumeTries = 400;

// A missing resource is only logged; the source is still made, from an empty buffer.
std::unique_ptr<ImageVideoSource> makePlaceholder() {
    // Its words in the language the window shows.
    QFile file(UiLanguage::shown() == UiLanguage::English ? QStringLiteral(":/placeholder_en.png")
                                                          : QStringLiteral(":/placeholder.png"));
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    else
        debugOutput("BoxSite: the placeholder picture is missing");
    return std::make_unique<ImageVideoSource>(
        reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
}

}  // namespace

BoxSite& BoxSite::instance() {
    static BoxSite site;
    return site;
}

// placeholder_ is made in the initializer, before the pump is given it as the fallback. The
// loopback output joins the pump only if it opened. The PipeWire output follows the stored setting
// and defaults to on.
BoxSite::BoxSite() : placeholder_(makePlaceholder()) {
    // Capture threads post failures to the hub; it must exist before any camera runs.
    BoxSiteListener::instance();
    // Media file playback reads its filter table once, before any media file source exists.
    const std::wstring filters =
        (QCoreApplication::applicationDirPath() + QStringLiteral("/filters.xml")).toStdWString();
    VideoFileSource::setFilterDescXml(filters.c_str());

    FramePump& pump = FramePump::instance();
    pump.setFallbackSource(placeholder_.get());
    pump.setFps(ApplicationFps);

    loopback_ = std::make_unique<V4L2LoopbackOutput>();
    if (loopback_->isOpen())
        pump.addOutput(loopback_.get());
    applyPipeWireCamera(SettingsStore::instance().value(PipeWireCameraKey, true).toBool());
}

// Members are reset here in this order rather than left to member destruction. The cameras go
// before stretch_, whose pointer their effect lists may still hold.
BoxSite::~BoxSite() {
    // The pump outlives the controller; it must not tick over sources being destroyed.
    FramePump& pump = FramePump::instance();
    pump.stop();
    pump.setFallbackSource(nullptr);
    // Nothing the pump still lists may be destroyed under it.
    applyPipeWireCamera(false);
    pump.removeOutput(loopback_.get());
    loopback_.reset();
    if (smallVideo_)
        pump.removeEffect(smallVideo_.get());
    if (main_.source)
        pump.removeSource(main_.source.get(), false);
    main_.source.reset();
    second_.source.reset();
    smallVideo_.reset();
    stretch_.reset();
}

// Only this path stores the choice. The constructor and destructor call applyPipeWireCamera
// directly, so shutting down does not change the stored setting.
void BoxSite::setPipeWireCamera(bool on) {
    SettingsStore::instance().setValue(PipeWireCameraKey, on);
    applyPipeWireCamera(on);
}

// Returns at once when isPipeWireCameraOn already matches, so repeated calls neither add a second
// output nor remove one that is missing.
void BoxSite::applyPipeWireCamera(bool on) {
    if (on == isPipeWireCameraOn())
        return;
    FramePump& pump = FramePump::instance();
    if (on) {
        pipeWireCamera_ = std::make_unique<PipeWireCameraOutput>();
        pump.addOutput(pipeWireCamera_.get());
    } else {
        pump.removeOutput(pipeWireCamera_.get());
        pipeWireCamera_.reset();
    }
}

// The format is kept for the next camera this slot makes. An existing source is reinitialised and
// restarted now.
void BoxSite::setCameraFormat(int deviceIndex, int width, int height, bool second) {
    CameraSlot& slot = second ? second_ : main_;
    slot.deviceIndex = deviceIndex;
    slot.width = width;
    slot.height = height;
    if (slot.source) {
        slot.source->reinit(deviceIndex, width, height);
        slot.source->start();
    }
}

// Only recorded; the slot uses it the next time it makes a camera.
void BoxSite::setCameraIndex(int deviceIndex, bool second) {
    (second ? second_ : main_).deviceIndex = deviceIndex;
}

bool BoxSite::isMainCameraOpen() const {
    return main_.source && main_.source->isRunning();
}

void BoxSite::toggleMainCamera() {
    if (isMainCameraOpen())
        closeMainCamera();
    else
        openMainCamera();
    emit BoxSiteListener::instance().sig_videoSrcChange();
}

// prepareCameraSlot leaves the slot empty when the camera will not start, and false is returned
// then. The stretch effect is attached before the source becomes active.
bool BoxSite::openMainCamera() {
    if (isMainCameraOpen())
        return true;
    prepareCameraSlot(main_);
    if (!main_.source)
        return false;
    attachCameraEffects();
    activateSource(main_.source.get());
    return true;
}

// The source leaves the pump before it is destroyed.
void BoxSite::closeMainCamera() {
    if (!main_.source)
        return;
    deactivateSource(main_.source.get());
    main_.source.reset();
}

// A media file gets the kept volume through retries, up to kVolumeTries attempts 50 ms apart.
void BoxSite::activateSource(VideoSource* source) {
    FramePump::instance().setActiveSource(source, true);
    // A media file plays at the volume the user set, whether something played then or not.
    if (source && source->type() == VideoSource::TypeMediaFile)
        applyKeptVolume(static_cast<VideoFileSource*>(source), kVolumeTries);
    emit BoxSiteListener::instance().sig_videoSrcChange();
}

void BoxSite::deactivateSource(VideoSource* source) {
    FramePump::instance().removeSource(source, false);
    emit BoxSiteListener::instance().sig_videoSrcChange();
}

// Open means a source exists, whether or not it is running; the main camera's test also asks
// isRunning.
bool BoxSite::isSecondCameraOpen() const {
    return second_.source != nullptr;
}

// The second camera is never handed to the pump as a source; the small-picture effect takes its
// pointer, and that effect is what the pump lists.
void BoxSite::toggleSecondCamera() {
    if (second_.source) {
        closeSecondCamera();
        return;
    }
    prepareCameraSlot(second_);
    if (!second_.source)
        return;
    attachCameraEffects();
    smallVideo_ = std::make_unique<VideoEffectSmallVideo>(second_.source.get());
    FramePump::instance().addEffect(smallVideo_.get());
}

void BoxSite::closeSecondCamera() {
    // The small picture leaves the pump before the camera it copies from goes.
    if (smallVideo_)
        FramePump::instance().removeEffect(smallVideo_.get());
    smallVideo_.reset();
    second_.source.reset();
}

// The value is clamped first; for example, -5 becomes 0. On: the effect is made or its strength
// updated, then attached to the open cameras. Off: the effect is taken off each camera's list
// before it is destroyed.
void BoxSite::setFaceEffect(bool on, int value) {
    value = std::clamp(value, 0, CamStreatchEffect::MaxStrength);
    if (on) {
        if (!stretch_)
            stretch_ = std::make_unique<CamStreatchEffect>(value);
        else
            stretch_->setStrength(value);
        attachCameraEffects();
        return;
    }
    if (!stretch_)
        return;
    if (main_.source)
        main_.source->effectList().remove(stretch_.get());
    if (second_.source)
        second_.source->effectList().remove(stretch_.get());
    stretch_.reset();
}

// A main slot with no source gets a camera made just for the dialog; it is neither started nor
// given to the pump, and prepareCameraSlot later starts it. The second slot is used only if a
// camera is already open there.
void BoxSite::showCameraProperty(int deviceIndex) {
    if (main_.deviceIndex == deviceIndex) {
        if (!main_.source)
            main_.source = makeCamera(main_);
        main_.source->showProperty(nullptr);
    }
    if (second_.deviceIndex == deviceIndex && second_.source)
        second_.source->showProperty(nullptr);
}

// muted_ is kept even without a media source, so applyKeptVolume can honour it when a file starts.
void BoxSite::setMute(bool mute) {
    muted_ = mute;
    if (VideoFileSource* media = mediaFileSource())
        media->mute(mute);
}

void BoxSite::toggleMute() {
    setMute(!muted_);
}

// The kept volume is clamped (150 becomes 100) and stored even when no media plays. With a media
// source it is applied at once.
void BoxSite::setVolume(int volume) {
    volume_ = qBound(0, volume, 100);
    VideoFileSource* media = mediaFileSource();
    if (!media)
        return;
    media->setVolume(volume_);
    muted_ = volume == 0;
    emit BoxSiteListener::instance().sig_videoSrcChange();
}

// Without media, *volume holds the kept value and false is returned; with media, it holds the
// player's own level.
bool BoxSite::getVolume(int* volume) {
    *volume = volume_;
    VideoFileSource* media = mediaFileSource();
    if (!media)
        return false;
    *volume = media->volume();
    return true;
}

// Both outputs are zeroed first, so a caller reads 0 and 0 when nothing plays.
bool BoxSite::getPlayTime(int* position, int* duration) {
    *position = 0;
    *duration = 0;
    VideoFileSource* media = mediaFileSource();
    return media && media->getPlayTimeInfo(position, duration);
}

int BoxSite::setPlayTime(int position) {
    VideoFileSource* media = mediaFileSource();
    return media ? int(media->setPlayTime(position)) : 0;
}

bool BoxSite::isMediaPlaying() {
    VideoFileSource* media = mediaFileSource();
    return media && media->isRunning();
}

bool BoxSite::isMediaPaused() {
    VideoFileSource* media = mediaFileSource();
    return media && media->isPaused();
}

void BoxSite::toggleMediaPause() {
    VideoFileSource* media = mediaFileSource();
    if (!media)
        return;
    media->pause(!media->isPaused());
    emit BoxSiteListener::instance().sig_videoSrcChange();
}

void BoxSite::playNextMedia() {
    if (VideoFileSource* media = mediaFileSource()) {
        media->playNext();
        emit BoxSiteListener::instance().sig_videoSrcChange();
    }
}

void BoxSite::playPreviousMedia() {
    if (VideoFileSource* media = mediaFileSource()) {
        media->playPrevious();
        emit BoxSiteListener::instance().sig_videoSrcChange();
    }
}

// getPlayTimeInfo serves only as a test of whether the file is open, and both outputs go to a
// throwaway variable. Each retry first compares media with the pump's current media source, so a
// source that has been replaced is compared but never dereferenced. A source that never opens is
// dropped after the last try.
void BoxSite::applyKeptVolume(VideoFileSource* media, int triesLeft) {
    // The player takes a level only once its file is open, which happens in the background:
    // look again shortly until it is, as long as this source is still the one playing.
    if (media != mediaFileSource())
        return;
    int level = 0;
    if (media->getPlayTimeInfo(&level, &level)) {
        media->setVolume(volume_);
        if (muted_ || volume_ == 0)
            media->mute(true);
        emit BoxSiteListener::instance().sig_videoSrcChange();
        return;
    }
    if (triesLeft > 0)
        QTimer::singleShot(kVolumeRetryMs,
                           [this, media, triesLeft] { applyKeptVolume(media, triesLeft - 1); });
}

// Null when the pump has no media-file source, or when the source found is not a VideoFileSource.
VideoFileSource* BoxSite::mediaFileSource() {
    return dynamic_cast<VideoFileSource*>(
        FramePump::instance().findSource(VideoSource::TypeMediaFile));
}

// delivered and cause are read before closing, because closing destroys the source; the slot keeps
// its device index. The second camera emits sig_videoSrcChange here because closeSecondCamera does
// not, while the main camera's close emits it through deactivateSource.
void BoxSite::closeFailedCameras() {
    BoxSiteListener& listener = BoxSiteListener::instance();
    if (main_.source && main_.source->hasFailed()) {
        const bool delivered = main_.source->hasDelivered();
        const int cause = int(main_.source->failureCause());
        debugOutput("BoxSite: camera %d failed", main_.deviceIndex);
        closeMainCamera();
        emit listener.sig_cameraFailed(main_.deviceIndex, false, delivered, cause);
    }
    if (second_.source && second_.source->hasFailed()) {
        const bool delivered = second_.source->hasDelivered();
        const int cause = int(second_.source->failureCause());
        debugOutput("BoxSite: second camera %d failed", second_.deviceIndex);
        closeSecondCamera();
        emit listener.sig_videoSrcChange();
        emit listener.sig_cameraFailed(second_.deviceIndex, true, delivered, cause);
    }
}

// Returned unstarted. The handler captures nothing and reaches the controller through the
// singletons, queued onto the listener's thread.
std::unique_ptr<CameraSource> BoxSite::makeCamera(const CameraSlot& slot) {
    auto camera = std::make_unique<CameraSource>(slot.deviceIndex, slot.width, slot.height);
    // Called on the capture's thread: the slot is closed on the GUI thread.
    camera->setFailureHandler([] {
        QMetaObject::invokeMethod(
            &BoxSiteListener::instance(), [] { BoxSite::instance().closeFailedCameras(); },
            Qt::QueuedConnection);
    });
    return camera;
}

// A new camera is kept only when start returns 0; otherwise it is discarded and the slot stays
// empty. An existing source that is not running is restarted.
void BoxSite::prepareCameraSlot(CameraSlot& slot) {
    if (!slot.source) {
        auto camera = makeCamera(slot);
        if (camera->start() != 0) {
            debugOutput("BoxSite: camera %d does not start", slot.deviceIndex);
            return;
        }
        slot.source = std::move(camera);
    } else if (!slot.source->isRunning() && slot.source->start() != 0) {
        // A source made only for the settings dialog may sit on a camera that is gone; one the
        // pump still lists leaves it before it is destroyed.
        debugOutput("BoxSite: camera %d does not start", slot.deviceIndex);
        FramePump::instance().removeSource(slot.source.get(), false);
        slot.source.reset();
    }
}

// Only the stretch effect is attached, and only to cameras that are open.
void BoxSite::attachCameraEffects() {
    if (!stretch_)
        return;
    if (main_.source)
        main_.source->effectList().add(stretch_.get());
    if (second_.source)
        second_.source->effectList().add(stretch_.get());
}
