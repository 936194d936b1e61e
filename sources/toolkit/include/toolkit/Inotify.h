#pragma once

#include <sys/inotify.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace Toolkit {

class Inotify;
class InotifyWatch;

// Which limit under /proc/sys/fs/inotify/ a capability operation reads or writes.
enum InotifyCapability_t { MaxQueuedEvents = 0, MaxUserInstances = 1, MaxUserWatches = 2 };

// Thrown as an object by every failing operation of the wrapper.
class InotifyException {
public:
    InotifyException(const std::string& message, int errorNumber, void* source = nullptr)
        : m_message(message), m_error(errorNumber), m_source(source) {}
    InotifyException(const InotifyException&) = default;
    ~InotifyException() = default;

    const std::string& GetMessage() const { return m_message; }
    int GetErrorNumber() const { return m_error; }
    void* GetSource() const { return m_source; }

private:
    std::string m_message;
    int m_error;
    void* m_source;
};

class InotifyEvent {
public:
    InotifyEvent() = default;
    InotifyEvent(const inotify_event* record, InotifyWatch* watch);
    InotifyEvent(const InotifyEvent&) = default;
    InotifyEvent& operator=(const InotifyEvent&) = default;

    uint32_t GetMask() const { return m_mask; }
    uint32_t GetCookie() const { return m_cookie; }
    const std::string& GetName() const { return m_name; }
    InotifyWatch* GetWatch() const { return m_watch; }
    int GetDescriptor() const;

    // True when every bit of `type` is set in `value` (0 is never a type).
    static bool IsType(uint32_t value, uint32_t type);
    static void DumpTypes(uint32_t value, std::string& text);
    void DumpTypes(std::string& text) const { DumpTypes(m_mask, text); }
    static uint32_t GetMaskByName(const std::string& name);

private:
    uint32_t m_mask = 0;
    uint32_t m_cookie = 0;
    std::string m_name;
    InotifyWatch* m_watch = nullptr;
};

// A watched path. The Inotify it is added to does not own it: whoever adds it
// keeps it alive until it is removed.
class InotifyWatch {
public:
    InotifyWatch(const std::string& path, int32_t mask, bool enabled = true);
    ~InotifyWatch() = default;

    const std::string& GetPath() const { return m_path; }
    uint32_t GetMask() const { return m_mask; }
    int GetDescriptor() const { return m_wd; }
    bool IsEnabled() const { return m_enabled; }
    Inotify* GetInotify() const { return m_owner; }

    void SetMask(uint32_t mask);
    void SetEnabled(bool enabled);
    // Marks the watch disabled after its last event; for WaitForEvents only.
    void __Disable();

private:
    friend class Inotify;
    std::string m_path;
    uint32_t m_mask;
    int m_wd = -1;
    Inotify* m_owner = nullptr;
    bool m_enabled;
};

// One inotify instance with its watches and a queue of events read from it.
class Inotify {
public:
    Inotify();
    ~Inotify();
    Inotify(const Inotify&) = delete;
    Inotify& operator=(const Inotify&) = delete;

    void Add(InotifyWatch* watch);
    void Remove(InotifyWatch* watch);
    void RemoveAll();
    void Close();
    void WaitForEvents(bool retryInterrupted = true);
    unsigned GetEventCount() const { return static_cast<unsigned>(m_events.size()); }
    bool GetEvent(InotifyEvent* event);
    bool PeekEvent(InotifyEvent* event);
    InotifyWatch* FindWatch(int wd);
    InotifyWatch* FindWatch(const std::string& path);
    int GetDescriptor() const { return m_fd; }
    void SetNonBlock(bool nonBlock);
    void SetCloseOnExec(bool closeOnExec);

    static uint32_t GetCapability(InotifyCapability_t capability);
    static void SetCapability(InotifyCapability_t capability, uint32_t value);
    static std::string GetCapabilityPath(InotifyCapability_t capability);

private:
    friend class InotifyWatch;
    static const size_t c_bufferSize = 32768;

    int m_fd = -1;
    std::map<int, InotifyWatch*> m_byDescriptor;
    std::map<std::string, InotifyWatch*> m_byPath;
    alignas(inotify_event) unsigned char m_buffer[c_bufferSize];
    std::deque<InotifyEvent> m_events;
};

}  // namespace Toolkit
