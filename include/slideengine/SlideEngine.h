#pragma once

#include <memory>

#include "PlatformTypes.h"
#include "slideengine/SlideEngineExport.h"

class ISimplyCallBack;

// Type code of the frames a SlideEngine hands to its callback: width x height x 4 bytes of
// blue, green, red, alpha, rows bottom-up, no row padding.
constexpr int CB_TYPE_SLIDE_FRAME = 0;

// A slideshow of picture files played as frames of a fixed size, 30 a second, on a worker thread
// of its own. A picture stays for the show time, then the next one (in list order or at random)
// comes in through a randomly chosen transition. Paths are wide strings, converted to UTF-8 for
// the file system; files that cannot be decoded leave the play list silently when chosen.
class SLIDEENGINE_EXPORT SlideEngine {
public:
    SlideEngine();
    virtual ~SlideEngine();

    SlideEngine(const SlideEngine&) = delete;
    SlideEngine& operator=(const SlideEngine&) = delete;

    // Stops the thread, empties the play list and the picture cache, then keeps the frame size
    // and the receiver of the frames (not owned; it must outlive the engine's thread).
    void Init(int width, int height, ISimplyCallBack* callback);
    // Stops the thread, empties everything and forgets the receiver.
    void UnInit();

    // (Re)starts the worker thread; returns 0, even when no thread could be started.
    int Start();
    // Ends the worker thread at once, giving up a picture it is decoding; the play list, the
    // cache and the picture on screen stay. Never call Start, Stop, Init, UnInit or the
    // destructor from inside the callback.
    void Stop();
    // Pictures given up on that are still being decoded, on threads of their own, in this
    // process. A process that ends while there are any leaves without its static destructors.
    static int BackgroundDecodes();

    void AddFile(const wchar_t* path);
    // Removes every entry equal to |path| and its cached picture; a transition that involves
    // the picture ends at once.
    void RemoveFile(const wchar_t* path);
    void RemoveAllFiles();
    // The next tick shows |path| at once, without a transition (or, if it is not listed, the
    // picture the play order chooses).
    void SetCurPlay(const wchar_t* path);
    // Fit pictures with their aspect kept (black bars) or stretch them over the whole frame.
    void SetKeepRatio(bool keep);
    // 0 for random order, any other value for list order.
    void SetPlaySeq(int mode);
    void SetShowTime(int milliseconds);

private:
    static DWORD ThreadProc(void* engine);
    DWORD threadRun();

    struct Private;
    std::unique_ptr<Private> d;
};
