#pragma once

#include <memory>

class CameraSource;
class CamStreatchEffect;
class ImageVideoSource;
class PipeWireCameraOutput;
class V4L2LoopbackOutput;
class VideoEffectSmallVideo;
class VideoFileSource;
class VideoSource;

// The one controller between the user interface and the process-wide frame pump. Made on first
// use: it gives the pump the placeholder picture as its fallback source and sets the rate the
// application runs at. It owns the main and the second camera, the face stretch and the second
// camera's picture-in-picture, and forwards sound and play-position requests to the media file
// source in the pump. GUI thread only.
class BoxSite {
public:
    static constexpr int ApplicationFps = 15;
    // Settings key (bool, on when missing): the PipeWire camera node that other programs see.
    static constexpr const char* PipeWireCameraKey = "camera/pipeWireCamera";

    struct CameraSlot {
        int width = 640;
        int height = 480;
        int deviceIndex = 0;
        std::unique_ptr<CameraSource> source;  // null while the camera is closed
    };

    static BoxSite& instance();

    BoxSite();
    ~BoxSite();
    BoxSite(const BoxSite&) = delete;
    BoxSite& operator=(const BoxSite&) = delete;

    // The placeholder source (never null; without a decodable picture its frame is not ready).
    ImageVideoSource* placeholderSource() const { return placeholder_.get(); }

    // Stores the format; an existing camera of the slot is opened again with it and started.
    void setCameraFormat(int deviceIndex, int width, int height, bool second);
    // The slot's device moved to another place in the device list (another device came or
    // went): only the stored index changes, an open camera keeps running.
    void setCameraIndex(int deviceIndex, bool second);
    const CameraSlot& cameraSlot(bool second) const { return second ? second_ : main_; }

    bool isMainCameraOpen() const;
    void toggleMainCamera();
    // False when the camera does not start; its slot then stays empty.
    bool openMainCamera();
    void closeMainCamera();

    // Makes |source| the pump's active one (stopping the others) or takes it out of the pump.
    void activateSource(VideoSource* source);
    void deactivateSource(VideoSource* source);

    bool isSecondCameraOpen() const;
    void toggleSecondCamera();
    VideoEffectSmallVideo* smallVideoEffect() const { return smallVideo_.get(); }

    // |value| is held to 0..100.
    void setFaceEffect(bool on, int value);
    CamStreatchEffect* faceEffect() const { return stretch_.get(); }

    // The device's own property dialog for each slot on |deviceIndex|, the main slot first.
    void showCameraProperty(int deviceIndex);

    bool isMuted() const { return muted_; }
    void setMute(bool mute);
    void toggleMute();
    // 0..100. With a media file source in the pump it is set at once (volume 0 mutes, any
    // other unmutes); without one it is kept for the next media file that is activated.
    void setVolume(int volume);
    // True with a media file source, giving its volume; false without one, giving the volume
    // kept for the next.
    bool getVolume(int* volume);
    bool getPlayTime(int* position, int* duration);
    // The media file source's play list, while it is in the pump: held or going on, and the
    // files after and before the playing one. Each tells the listener.
    bool isMediaPlaying();
    bool isMediaPaused();
    void toggleMediaPause();
    void playNextMedia();
    void playPreviousMedia();
    int setPlayTime(int position);

    // Closes every slot whose camera stopped with an error and reports each through
    // BoxSiteListener::sig_cameraFailed. Runs by itself shortly after a capture fails.
    void closeFailedCameras();

    // Stores the choice and adds or removes the PipeWire camera node at once.
    void setPipeWireCamera(bool on);
    bool isPipeWireCameraOn() const { return pipeWireCamera_ != nullptr; }

private:
    std::unique_ptr<CameraSource> makeCamera(const CameraSlot& slot);
    void closeSecondCamera();
    void applyPipeWireCamera(bool on);
    VideoFileSource* mediaFileSource();
    void prepareCameraSlot(CameraSlot& slot);
    void attachCameraEffects();

    CameraSlot main_;
    CameraSlot second_;
    std::unique_ptr<VideoEffectSmallVideo> smallVideo_;
    // Gives |media| the kept volume once its file is open, trying |triesLeft| more times.
    void applyKeptVolume(VideoFileSource* media, int triesLeft);
    bool muted_ = false;
    int volume_ = 100;
    std::unique_ptr<ImageVideoSource> placeholder_;
    std::unique_ptr<CamStreatchEffect> stretch_;
    // The cameras other programs read beside the shared-memory channel.
    std::unique_ptr<PipeWireCameraOutput> pipeWireCamera_;
    std::unique_ptr<V4L2LoopbackOutput> loopback_;
};
