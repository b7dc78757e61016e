#pragma once

// The one callback through which the libraries hand frames, audio and notices to the program.
// The receiver belongs to the program and outlives every sender; a sender never deletes it, so
// the interface has no virtual destructor and its only slot is OnSimplyCallBack.
class ISimplyCallBack {
public:
    // |type| selects what |data| and |size| mean (the CB_TYPE_ codes below). A buffer behind
    // |data| is borrowed for the duration of the call only.
    virtual void OnSimplyCallBack(int type, unsigned char* data, long size) = 0;

protected:
    ~ISimplyCallBack() = default;
};

// One video frame: width x height pixels of blue, green, red and a fourth byte, rows bottom-up,
// no row padding; |size| is width x height x 4.
constexpr int CB_TYPE_FRAME = 0x8001;
// A file of the play list has finished playing; |data| is null and |size| 0.
constexpr int CB_TYPE_PLAY_END = 0x8005;
// The capture stopped with an error: the camera was unplugged, busy or refused its format.
// |data| is null and |size| the cause, one of the CAPTURE_ERROR_ codes below; sent once per
// start, on a capture thread.
constexpr int CB_TYPE_CAPTURE_ERROR = 0x8009;
// Unplugged, or a failure that names no cause of its own.
constexpr long CAPTURE_ERROR_OTHER = 0;
// Another program (or another capture) holds the camera.
constexpr long CAPTURE_ERROR_BUSY = 1;
// The camera refused the format asked of it.
constexpr long CAPTURE_ERROR_FORMAT = 2;
// A path left the play list; |data| holds its UTF-16 code units (char16_t, not terminated) and
// |size| is twice their number.
constexpr int CB_TYPE_FILE_DROPPED = 0x8007;
// The played video changed size; |data| is no pointer but the new width in its low 16 bits and
// the new height in the next 16 bits; |size| is 0.
constexpr int CB_TYPE_VIDEO_SIZE = 10;
// One buffer of recorded PCM samples in the wave input's format; |size| is its byte count.
constexpr int CB_TYPE_WAVE_DATA = 6;

// A receiver of video frames that lends the buffer each frame is made in, so that a capture
// writes the picture straight where the receiver keeps it instead of into a buffer of its own
// that the receiver then copies. Called on the capture's thread.
class IFrameTarget {
public:
    // A buffer of exactly |size| bytes for the next frame (laid out as CB_TYPE_FRAME), or null
    // to be handed that frame through OnSimplyCallBack as usual. Every buffer lent is given
    // back through FrameFilled before the next is asked for.
    virtual unsigned char* BorrowFrame(long size) = 0;
    // Gives back the buffer BorrowFrame lent: holding a whole frame when |filled| is true,
    // otherwise anything (the frame failed and counts as not delivered).
    virtual void FrameFilled(unsigned char* frame, long size, bool filled) = 0;

protected:
    ~IFrameTarget() = default;
};
