#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "UniqueFd.h"

// The reader's side of a named shared mapping: maps an existing POSIX shared-memory object
// read-only, whole. The main program never opens one; readers of the virtual-camera channel do.
// Only an object of this user that grants nothing to group or others is opened.
class CSFMClient {
public:
    static constexpr const char* DefaultName = "_SFM_OBJ_";

    CSFMClient() = default;
    virtual ~CSFMClient();
    CSFMClient(const CSFMClient&) = delete;
    CSFMClient& operator=(const CSFMClient&) = delete;

    // Closes a previous mapping of this object and maps the object |name| (DefaultName when
    // null). Returns the view, or null with errorCode() set: ENOENT while the object does not
    // exist, ENODATA while its writer has not sized it yet.
    const std::uint8_t* open(const char* name);
    void close();

    const std::uint8_t* view() const { return view_; }
    std::size_t size() const { return size_; }
    bool isOpened() const { return opened_; }
    const std::string& name() const { return name_; }

    // Copies up to |bytes| from |offset| of the object as it is now, without touching the view:
    // an object shrunk after it was mapped gives a short count instead of SIGBUS. Returns the
    // bytes copied; 0 at or past the end or on error.
    std::size_t read(std::size_t offset, void* dest, std::size_t bytes) const;

    // True while the name still refers to the object this client maps. A restarted writer
    // makes a new object under the same name; the old view stays valid but sees no new frames.
    bool isCurrent() const;

    int errorCode() const { return errorCode_; }
    const std::string& errorText() const { return errorText_; }

private:
    const std::uint8_t* fail(int code, std::string text);

    UniqueFd mappingFd_;
    const std::uint8_t* view_ = nullptr;
    std::size_t size_ = 0;
    std::string name_;
    std::string posixName_;
    bool opened_ = false;
    int errorCode_ = 0;
    std::string errorText_;
};
