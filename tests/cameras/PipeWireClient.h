#pragma once

#include <cstdint>
#include <functional>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;

// A PipeWire client on a thread of its own that links to TernBox's camera node, as a browser
// does, and hands every buffer it receives to |onFrame| on that thread.
class PipeWireClient {
public:
    using OnFrame = std::function<void(const std::uint8_t* data, std::uint32_t size, int stride)>;

    // |format|: an SPA video format the node offers, or 0 for whichever the node prefers.
    PipeWireClient(std::uint32_t format, OnFrame onFrame);
    ~PipeWireClient();
    PipeWireClient(const PipeWireClient&) = delete;
    PipeWireClient& operator=(const PipeWireClient&) = delete;

    // False when no daemon could be reached.
    bool connected() const { return stream_ != nullptr; }

private:
    static void onProcess(void* self);

    OnFrame onFrame_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    struct Hook;
    Hook* hook_ = nullptr;
};
