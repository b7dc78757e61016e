#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "UniqueFd.h"

// The writer's side of a named shared mapping. The memory is a POSIX shared-memory object,
// created owner-only (mode 0600) and zero-filled, or, when a backing-file path is given, that
// file (readers then map the file itself; the name only labels the mapping).
//
// One writer per name: the writer holds an exclusive flock on the object for as long as it is
// mapped. A name whose object is locked by a running writer is refused; an object left behind
// by a writer that died is unlinked and made afresh, so readers still mapping it keep their
// view. An existing object of another user, or one open to group or others, is refused: the
// names are the same for every user. The writer unlinks the name when it closes.
class CSFMServer {
public:
    static constexpr const char* DefaultName = "_SFM_OBJ_";
    static constexpr int DefaultSize = 65536;

    // Tag for constructing a server that creates nothing until create() is called.
    struct Deferred {};

    // Creates DefaultName with DefaultSize bytes at once.
    CSFMServer();
    // Creates nothing yet. A non-null |filePath| backs later mappings with that file.
    explicit CSFMServer(Deferred, const char* filePath = nullptr);
    virtual ~CSFMServer();
    CSFMServer(const CSFMServer&) = delete;
    CSFMServer& operator=(const CSFMServer&) = delete;

    // Closes a previous mapping of this object, then creates and maps |size| bytes (0 means
    // DefaultSize) under |name| (DefaultName when null). Returns true when the view exists; on
    // failure the view stays null and errorText() says why, with one diagnostic line.
    bool create(const char* name, int size);
    // Unlinks the name this object created, unmaps the view and closes the handles.
    void close();

    // Another program of this user can cut the object short under the view, and touching the
    // view past the new end would kill this process with SIGBUS. Intact: as created. Restored:
    // it was cut and is grown back to size() (the lost part reads zero); errorText() says
    // what was found. Unlinked: its name was removed, so no reader finds it any more (remake()
    // publishes afresh). Lost: it cannot be grown back, the view must not be used.
    enum class SizeCheck { Intact, Restored, Unlinked, Lost };
    SizeCheck restoreSize();
    // Copies into the view; false (errorText() set) outside it. Call restoreSize() first. A cut
    // in the microseconds between that look and the copy leaves the view private zero pages
    // (SharedAccess) instead of killing the process: the copy then fails with viewLost() set.
    bool write(std::size_t offset, const void* data, std::size_t bytes);
    // The view no longer reaches the object: remake() it.
    bool viewLost() const { return viewLost_; }
    // A new object under the same name and size, for one that was damaged or unlinked; the old
    // one is unlinked first when its name still leads to it.
    bool remake();
    // Forgets the view without unmapping it, for a view that something may still point into;
    // the next create() or remake() maps afresh.
    void abandonView() { view_ = nullptr; }

    std::uint8_t* view() const { return view_; }
    int size() const { return size_; }
    bool isCreated() const { return created_; }
    const std::string& name() const { return name_; }
    const std::string& filePath() const { return filePath_; }

    // errno of the last failure (0 after success) and a one-line reason carrying its text.
    int errorCode() const { return errorCode_; }
    const std::string& errorText() const { return errorText_; }

private:
    bool createShared();
    bool createFileBacked();
    bool mapView(int fd);
    int objectFd() const;
    bool fail(int code, std::string text);

    UniqueFd fileFd_;
    UniqueFd mappingFd_;
    std::uint8_t* view_ = nullptr;
    std::string filePath_;
    std::string name_;
    std::string posixName_;
    int size_ = 0;
    bool created_ = false;
    bool viewLost_ = false;
    // Set once this object has made the shared-memory name, so that only its maker unlinks it.
    bool ownsName_ = false;
    int errorCode_ = 0;
    std::string errorText_;
};
