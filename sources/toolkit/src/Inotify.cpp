/*
 * Wraps the Linux inotify interface: watches are registered by path, and kernel records become a
 * queue of events. Inotify keeps two maps of plain watch pointers, m_byPath for each registered
 * watch and m_byDescriptor for those active in the kernel, while the watch holds its own
 * descriptor and owner. WaitForEvents reads records, finds the watch by descriptor and fills
 * m_events, which GetEvent and PeekEvent then serve. Failures are thrown as InotifyException with
 * the operation's signature, an error number and the object concerned.
 */
#include "toolkit/Inotify.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Toolkit {

namespace {

// Messages carry the throwing operation's signature, then the failure.
const char* const kInotify = "Toolkit::Inotify::Inotify()";
const char* const kAdd = "void Toolkit::Inotify::Add(Toolkit::InotifyWatch*)";
const char* const kRemove = "void Toolkit::Inotify::Remove(Toolkit::InotifyWatch*)";
const char* const kWaitForEvents = "void Toolkit::Inotify::WaitForEvents(bool)";
const char* const kGetEvent = "bool Toolkit::Inotify::GetEvent(Toolkit::InotifyEvent*)";
const char* const kPeekEvent = "bool Toolkit::Inotify::PeekEvent(Toolkit::InotifyEvent*)";
const char* const kSetNonBlock = "void Toolkit::Inotify::SetNonBlock(bool)";
const char* const kSetCloseOnExec = "void Toolkit::Inotify::SetCloseOnExec(bool)";
const char* const kGetCapabilityPath =
    "static std::string Toolkit::Inotify::GetCapabilityPath(Toolkit::InotifyCapability_t)";
const char* const kGetCapability = "static uint32_t Toolkit::Inotify::GetCapability(Toolkit::InotifyCapability_t)";
const char* const kSetCapability =
    "static void Toolkit::Inotify::SetCapability(Toolkit::InotifyCapability_t, uint32_t)";
const char* const kSetMask = "void Toolkit::InotifyWatch::SetMask(uint32_t)";
const char* const kSetEnabled = "void Toolkit::InotifyWatch::SetEnabled(bool)";
const char* const kDisable = "void Toolkit::InotifyWatch::__Disable()";

// Callers pass errno as an argument, so it is read before building the message can change it.
[[noreturn]] void Throw(const char* signature, const char* text, int error, void* source) {
    throw InotifyException(std::string(signature) + ": " + text, error, source);
}

struct MaskName {
    const char* name;
    uint32_t value;
};

// In the order GetMaskByName tests them.
const MaskName kMaskNames[] = {
    {"IN_ACCESS", IN_ACCESS},         {"IN_MODIFY", IN_MODIFY},         {"IN_ATTRIB", IN_ATTRIB},
    {"IN_CLOSE_WRITE", IN_CLOSE_WRITE}, {"IN_CLOSE_NOWRITE", IN_CLOSE_NOWRITE}, {"IN_OPEN", IN_OPEN},
    {"IN_MOVED_FROM", IN_MOVED_FROM}, {"IN_MOVED_TO", IN_MOVED_TO},     {"IN_CREATE", IN_CREATE},
    {"IN_DELETE", IN_DELETE},         {"IN_DELETE_SELF", IN_DELETE_SELF}, {"IN_UNMOUNT", IN_UNMOUNT},
    {"IN_Q_OVERFLOW", IN_Q_OVERFLOW}, {"IN_IGNORED", IN_IGNORED},       {"IN_CLOSE", IN_CLOSE},
    {"IN_MOVE", IN_MOVE},             {"IN_ISDIR", IN_ISDIR},           {"IN_ONESHOT", IN_ONESHOT},
    {"IN_ALL_EVENTS", IN_ALL_EVENTS}, {"IN_DONT_FOLLOW", IN_DONT_FOLLOW}, {"IN_ONLYDIR", IN_ONLYDIR},
    {"IN_MOVE_SELF", IN_MOVE_SELF},
};

}  // namespace

// ---- InotifyEvent

InotifyEvent::InotifyEvent(const inotify_event* record, InotifyWatch* watch) {
    // Without a record the members keep their initial values.
    if (!record) return;
    m_mask = record->mask;
    m_cookie = record->cookie;
    // The kernel pads the name with zero bytes and counts them in len. A name "a.txt" may come
    // with a len of 16; strnlen cuts it back to 5 characters.
    if (record->len > 0) m_name.assign(record->name, strnlen(record->name, record->len));
    m_watch = watch;
}

// Asks the watch at the time of the call, so an event whose watch has since been disabled gives
// -1. The watch must therefore outlive its events.
int InotifyEvent::GetDescriptor() const { return m_watch ? m_watch->GetDescriptor() : -1; }

// All bits of type must be set, and a type of 0 never matches. IN_CLOSE joins IN_CLOSE_WRITE and
// IN_CLOSE_NOWRITE, so a value with just one of them is not IN_CLOSE.
bool InotifyEvent::IsType(uint32_t value, uint32_t type) { return (value & type) != 0 && (value & type) == type; }

// Builds a comma-separated list in which a combined name replaces its parts. IN_CREATE with
// IN_ISDIR gives "IN_CREATE,IN_ISDIR", and both close bits give "IN_CLOSE" alone.
void InotifyEvent::DumpTypes(uint32_t value, std::string& text) {
    text.clear();
    auto add = [&](const char* name) {
        if (!text.empty()) text += ",";
        text += name;
    };
    if (IsType(value, IN_ALL_EVENTS)) {
        add("IN_ALL_EVENTS");
    } else {
        const MaskName first[] = {{"IN_ACCESS", IN_ACCESS}, {"IN_MODIFY", IN_MODIFY}, {"IN_ATTRIB", IN_ATTRIB},
                                  {"IN_CREATE", IN_CREATE}, {"IN_DELETE", IN_DELETE}, {"IN_DELETE_SELF", IN_DELETE_SELF},
                                  {"IN_OPEN", IN_OPEN}};
        for (const auto& m : first)
            if (IsType(value, m.value)) add(m.name);
        if (IsType(value, IN_CLOSE)) {
            add("IN_CLOSE");
        } else {
            if (IsType(value, IN_CLOSE_WRITE)) add("IN_CLOSE_WRITE");
            if (IsType(value, IN_CLOSE_NOWRITE)) add("IN_CLOSE_NOWRITE");
        }
        if (IsType(value, IN_MOVE_SELF)) add("IN_MOVE_SELF");
        if (IsType(value, IN_MOVE)) {
            add("IN_MOVE");
        } else {
            if (IsType(value, IN_MOVED_FROM)) add("IN_MOVED_FROM");
            if (IsType(value, IN_MOVED_TO)) add("IN_MOVED_TO");
        }
    }
    // These bits lie outside IN_ALL_EVENTS, so they are tested in either case.
    const MaskName flags[] = {{"IN_UNMOUNT", IN_UNMOUNT},   {"IN_Q_OVERFLOW", IN_Q_OVERFLOW}, {"IN_IGNORED", IN_IGNORED},
                              {"IN_ISDIR", IN_ISDIR},       {"IN_ONESHOT", IN_ONESHOT},       {"IN_DONT_FOLLOW", IN_DONT_FOLLOW},
                              {"IN_ONLYDIR", IN_ONLYDIR}};
    for (const auto& m : flags)
        if (IsType(value, m.value)) add(m.name);
}

// The match is exact, including case; an unknown name gives 0.
uint32_t InotifyEvent::GetMaskByName(const std::string& name) {
    for (const auto& m : kMaskNames)
        if (name == m.name) return m.value;
    return 0;
}

// ---- InotifyWatch

InotifyWatch::InotifyWatch(const std::string& path, int32_t mask, bool enabled)
    : m_path(path), m_mask(static_cast<uint32_t>(mask)), m_enabled(enabled) {}

// Adding a path again replaces the mask in the kernel and returns the same descriptor. Another
// descriptor means that the path now leads to a different file, which is reported as EINVAL. For
// an inactive watch the mask is just stored and used when the watch is enabled.
void InotifyWatch::SetMask(uint32_t mask) {
    if (m_wd != -1 && m_owner) {
        int wd = inotify_add_watch(m_owner->m_fd, m_path.c_str(), mask);
        if (wd != m_wd) Throw(kSetMask, "changing mask failed", wd == -1 ? errno : EINVAL, this);
    }
    m_mask = mask;
}

// Without an owner just the flag changes, and Inotify::Add acts on it later. With an owner the
// kernel call comes first and m_enabled last, so an exception leaves the flag as it was.
void InotifyWatch::SetEnabled(bool enabled) {
    if (enabled == m_enabled) return;
    if (m_owner) {
        if (enabled) {
            m_wd = inotify_add_watch(m_owner->m_fd, m_path.c_str(), m_mask);
            if (m_wd == -1) Throw(kSetEnabled, "enabling watch failed", errno, this);
            // The kernel may hand out a different descriptor from the one before, so the map gets
            // a new entry.
            m_owner->m_byDescriptor[m_wd] = this;
        } else {
            if (inotify_rm_watch(m_owner->m_fd, m_wd) != 0) Throw(kSetEnabled, "disabling watch failed", errno, this);
            m_owner->m_byDescriptor.erase(m_wd);
            m_wd = -1;
        }
    }
    m_enabled = enabled;
}

// Used when the kernel has dropped the watch by itself, so there is no inotify_rm_watch here. The
// watch keeps its owner and its place in m_byPath, and SetEnabled(true) can activate it again.
void InotifyWatch::__Disable() {
    if (!m_enabled) Throw(kDisable, "event cannot occur on disabled watch", EINVAL, this);
    if (m_owner) {
        m_owner->m_byDescriptor.erase(m_wd);
        m_wd = -1;
    }
    m_enabled = false;
}

// ---- Inotify

Inotify::Inotify() {
    // IN_CLOEXEC keeps started programs from inheriting the descriptor; SetCloseOnExec can change
    // that later.
    m_fd = inotify_init1(IN_CLOEXEC);
    if (m_fd == -1) Throw(kInotify, "inotify init failed", errno, nullptr);
}

Inotify::~Inotify() { Close(); }

// Stores the pointer without taking ownership, so the watch must live as long as it is registered.
// The maps are changed after the kernel call has succeeded. A disabled watch goes into m_byPath
// alone and keeps -1 as its descriptor.
void Inotify::Add(InotifyWatch* watch) {
    if (m_fd == -1) Throw(kAdd, "invalid file descriptor", EBUSY, this);
    if (m_byPath.count(watch->m_path)) Throw(kAdd, "path already watched", EBUSY, this);
    if (watch->m_enabled) {
        int wd = inotify_add_watch(m_fd, watch->m_path.c_str(), watch->m_mask);
        if (wd == -1) Throw(kAdd, "adding watch failed", errno, this);
        // The kernel identifies a watch by the file, not by the path text: "/a" and "/a/." pass
        // the path test above but get the same descriptor.
        auto other = m_byDescriptor.find(wd);
        if (other != m_byDescriptor.end()) {
            // The same file under another path text: the kernel just replaced
            // that watch's mask; put it back.
            InotifyWatch* previous = other->second;
            if (inotify_add_watch(m_fd, previous->m_path.c_str(), previous->m_mask) == -1)
                Throw(kAdd, "watch collision detected and recovery failed", errno, this);
            Throw(kAdd, "path already watched (but defined another way)", EBUSY, this);
        }
        watch->m_wd = wd;
        m_byDescriptor[wd] = watch;
    }
    m_byPath[watch->m_path] = watch;
    watch->m_owner = this;
}

// The watch must be registered with this object, because its descriptor has a meaning for this
// m_fd alone. If the kernel refuses, the exception comes before any map is changed. A disabled
// watch has no descriptor and skips the kernel call.
void Inotify::Remove(InotifyWatch* watch) {
    if (m_fd == -1) Throw(kRemove, "invalid file descriptor", EBUSY, this);
    if (watch->m_wd != -1) {
        if (inotify_rm_watch(m_fd, watch->m_wd) != 0) Throw(kRemove, "removing watch failed", errno, this);
        m_byDescriptor.erase(watch->m_wd);
        watch->m_wd = -1;
    }
    auto it = m_byPath.find(watch->m_path);
    // The path may be registered for another watch object, whose entry has to stay.
    if (it != m_byPath.end() && it->second == watch) m_byPath.erase(it);
    watch->m_owner = nullptr;
}

// Kernel errors are ignored so that each watch gets detached. m_enabled is left alone, so a watch
// that was active becomes active again when it is added to an Inotify later. The maps are cleared
// after the loop because erasing entries inside it would upset the iteration.
void Inotify::RemoveAll() {
    for (auto& entry : m_byPath) {
        InotifyWatch* watch = entry.second;
        if (watch->m_wd != -1) {
            inotify_rm_watch(m_fd, watch->m_wd);
            watch->m_wd = -1;
        }
        watch->m_owner = nullptr;
    }
    m_byDescriptor.clear();
    m_byPath.clear();
}

// A second call does nothing. The watches are removed while the descriptor is still open, and the
// -1 set afterwards makes Add and Remove throw.
void Inotify::Close() {
    if (m_fd == -1) return;
    RemoveAll();
    close(m_fd);
    m_fd = -1;
}

// Makes one successful read, which can bring many records, and appends their events to m_events.
// It blocks until something happens unless SetNonBlock(true) was called. With retryInterrupted a
// signal restarts the read; without it the call returns with no new events.
void Inotify::WaitForEvents(bool retryInterrupted) {
    ssize_t n;
    do {
        n = read(m_fd, m_buffer, c_bufferSize);
    } while (n == -1 && errno == EINTR && retryInterrupted);
    if (n == -1) {
        // EAGAIN means that a non-blocking descriptor had nothing to read, which is not a failure.
        if (errno == EAGAIN || errno == EINTR) return;
        Throw(kWaitForEvents, "reading events failed", errno, this);
    }
    size_t offset = 0;
    while (offset + sizeof(inotify_event) <= static_cast<size_t>(n)) {
        const auto* record = reinterpret_cast<const inotify_event*>(m_buffer + offset);
        // The length comes from the record, so it is checked against the bytes read before the
        // name is used.
        if (offset + sizeof(inotify_event) + record->len > static_cast<size_t>(n)) break;
        // Records vary in size: a 16-byte header with a len of 16 moves the offset by 32. Moving
        // on here, before the lookup, lets the continue below skip a record without meeting it
        // again.
        offset += sizeof(inotify_event) + record->len;
        auto it = m_byDescriptor.find(record->wd);
        if (it == m_byDescriptor.end()) continue;  // the kernel's own records, or a watch already disabled
        InotifyWatch* watch = it->second;
        InotifyEvent event(record, watch);
        // After a one-shot event or IN_IGNORED the kernel no longer has the watch, so the maps
        // must drop the descriptor too. The event is still queued and keeps its pointer to the
        // watch.
        if ((watch->m_mask & IN_ONESHOT) || (record->mask & IN_IGNORED)) watch->__Disable();
        m_events.push_back(event);
    }
}

// Takes the oldest event off the queue. It does not read the descriptor, so false means that
// WaitForEvents has to run first.
bool Inotify::GetEvent(InotifyEvent* event) {
    if (!event) Throw(kGetEvent, "null pointer to event", EINVAL, this);
    if (m_events.empty()) return false;
    *event = m_events.front();
    m_events.pop_front();
    return true;
}

// Copies the oldest event but leaves it queued, so the next GetEvent returns the same one.
bool Inotify::PeekEvent(InotifyEvent* event) {
    if (!event) Throw(kPeekEvent, "null pointer to event", EINVAL, this);
    if (m_events.empty()) return false;
    *event = m_events.front();
    return true;
}

// Finds active watches; a disabled one has no descriptor and can be found by its path.
InotifyWatch* Inotify::FindWatch(int wd) {
    auto it = m_byDescriptor.find(wd);
    return it == m_byDescriptor.end() ? nullptr : it->second;
}

InotifyWatch* Inotify::FindWatch(const std::string& path) {
    auto it = m_byPath.find(path);
    return it == m_byPath.end() ? nullptr : it->second;
}

void Inotify::SetNonBlock(bool nonBlock) {
    if (m_fd == -1) Throw(kSetNonBlock, "invalid file descriptor", EBUSY, this);
    int flags = fcntl(m_fd, F_GETFL);
    if (flags == -1) Throw(kSetNonBlock, "cannot get inotify flags", errno, this);
    // Starting from the current flags leaves the others as they are.
    flags = nonBlock ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (fcntl(m_fd, F_SETFL, flags) == -1) Throw(kSetNonBlock, "cannot set inotify flags", errno, this);
}

void Inotify::SetCloseOnExec(bool closeOnExec) {
    if (m_fd == -1) Throw(kSetCloseOnExec, "invalid file descriptor", EBUSY, this);
    // Close-on-exec belongs to the descriptor flags, hence F_GETFD and F_SETFD here, where
    // SetNonBlock uses F_GETFL and F_SETFL.
    int flags = fcntl(m_fd, F_GETFD);
    if (flags == -1) Throw(kSetCloseOnExec, "cannot get inotify flags", errno, this);
    flags = closeOnExec ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC);
    if (fcntl(m_fd, F_SETFD, flags) == -1) Throw(kSetCloseOnExec, "cannot set inotify flags", errno, this);
}

std::string Inotify::GetCapabilityPath(InotifyCapability_t capability) {
    std::string path = "/proc/sys/fs/inotify/";
    switch (capability) {
        case MaxQueuedEvents:
            return path + "max_queued_events";
        case MaxUserInstances:
            return path + "max_user_instances";
        case MaxUserWatches:
            return path + "max_user_watches";
    }
    // Reached when the argument holds a number that is none of the enumerators.
    Throw(kGetCapabilityPath, "unknown capability type", EINVAL, nullptr);
}

uint32_t Inotify::GetCapability(InotifyCapability_t capability) {
    FILE* f = fopen(GetCapabilityPath(capability).c_str(), "re");
    if (!f) Throw(kGetCapability, "cannot get capability", errno, nullptr);
    unsigned value = 0;
    if (fscanf(f, "%u", &value) != 1) {
        fclose(f);
        // Text that is not a number need not set errno, so EIO stands in for it.
        Throw(kGetCapability, "cannot get capability", EIO, nullptr);
    }
    fclose(f);
    return value;
}

// Changes a limit of the whole system, not of this object, and needs the right to write under
// /proc/sys.
void Inotify::SetCapability(InotifyCapability_t capability, uint32_t value) {
    FILE* f = fopen(GetCapabilityPath(capability).c_str(), "we");
    if (!f) Throw(kSetCapability, "cannot set capability", errno, nullptr);
    if (fprintf(f, "%u", value) < 1) {
        fclose(f);
        Throw(kSetCapability, "cannot set capability", EIO, nullptr);
    }
    // /proc reports a refused value when the buffered text is flushed.
    if (fclose(f) != 0) Throw(kSetCapability, "cannot set capability", errno, nullptr);
}

}  // namespace Toolkit
