#pragma once
#include "change/Identity.h"
#include "platform/FileDescriptor.h"

#include <string>
#include <sys/types.h>
#include <vector>

// An open folder reached from "/" one component at a time, never through a link. Owns its descriptor.
class AnchoredFolder {
public:
    // Opens the absolute, link-free `path`; throws a change failure (VarnholtError changeStopped or
    // changeNeedsRights) naming the first component that is missing, a link or not a folder, and
    // when the folder is not `planned`.
    static AnchoredFolder open(const std::string& path, const Identity& planned, bool english);

    // Opens the folders of `relative` (components only, no "." or "..") below this one, staying on
    // this one's file system; throws a change failure (changeStopped, changeNeedsRights) naming the
    // component that is not as expected.
    AnchoredFolder descend(const std::vector<std::string>& relative, bool english) const;

    int fd() const { return fd_.get(); }
    dev_t device() const { return device_; }
    const std::string& path() const { return path_; }
    // The path of the entry `name` of this folder, for messages.
    std::string child(const std::string& name) const;

private:
    AnchoredFolder(int fd, dev_t device, std::string path) : fd_(fd), device_(device), path_(std::move(path)) {}
    // Replaces the folder held by its child `next` at `path`.
    void enter(int next, const std::string& path);

    FileDescriptor fd_;
    dev_t device_ = 0;
    std::string path_;
};

// The components of a relative path; throws VarnholtError changeStopped for absolute paths, "."
// and "..".
std::vector<std::string> components(const std::string& relative, bool english);

// The message for something on the way that is not what was planned.
std::string notAsPlanned(const std::string& path, bool english);
