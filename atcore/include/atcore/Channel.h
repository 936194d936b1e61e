#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "toolkit/EventObject.h"
#include "toolkit/TString.h"

namespace ComCore {

// Values are compared by number elsewhere (7 open failed, 14 no reply): never renumber.
enum CommunicationErrorCode {
    NoError = 0,
    SystemError = 1,
    Timeout = 2,
    AlreadyOpen = 5,
    NotOpen = 6,
    OpenFailed = 7,
    CloseFailed = 8,
    RestoreAttributesFailed = 9,
    GetAttributesFailed = 10,
    NotSupported = 11,
    BufferTooSmall = 12,
    ReplyMismatch = 13,
    ChannelFailure = 14,
    ErrorReply = 15,
    Canceled = 16,
    // A command parameter was refused because it would change the command's structure.
    InvalidParameter = 17
};

class CommunicationError {
public:
    explicit CommunicationError(CommunicationErrorCode code = NoError) { SetError(code); }
    // Keeps errno as it was when the code was set, for diagnostics.
    void SetError(CommunicationErrorCode code);
    CommunicationErrorCode GetError() const { return m_code; }
    int32_t GetInternalError() const { return m_internal; }

private:
    CommunicationErrorCode m_code = NoError;
    int32_t m_internal = 0;
};

class IChannel {
public:
    IChannel() = default;
    virtual ~IChannel() = default;
    IChannel(const IChannel&) = delete;
    IChannel& operator=(const IChannel&) = delete;

    virtual bool Open() = 0;
    virtual bool Close() = 0;
    virtual bool Write(unsigned char const* data, unsigned length, unsigned timeout) = 0;
    virtual bool Read(unsigned char* buffer, unsigned length, unsigned& count, unsigned timeout) = 0;

    const CommunicationError& GetLastError() const { return m_lastError; }

protected:
    CommunicationError m_lastError;
    int32_t m_openCount = 0;
};

// Base of every transport sitting directly on a port: path, cancellation and
// the hexadecimal stream log of the traffic.
class ITransport : public IChannel {
public:
    explicit ITransport(const TString<wchar_t>& portPath);
    ~ITransport() override;

    const TString<wchar_t>& GetPortPath() const { return m_portPath; }
    int32_t GetOpenCount() const { return m_openCount; }

    void CancelIO();
    void ResetIO();
    bool IsIOCanceled();

    static void EnableStreamLogs(bool on);
    static bool AreStreamLogsEnabled();

    void DumpStream(unsigned char const* data, unsigned length, bool write);
    void FlushLog();

    // Byte strings never to appear in the stream log (a PIN in a command and in
    // its echo): they are logged as '*'. Clearing writes what was held back.
    void SetStreamSecrets(const std::vector<TString<char>>& secrets);
    void ClearStreamSecrets();

    // Input that has come and not been read yet, found without waiting.
    virtual bool HasWaitingInput() { return false; }

    // Closes the port and opens it again on the same settings, its queues
    // flushed, for as long as it is held open. False when it cannot.
    virtual bool Reopen() { return false; }

    // Whether this port's answers are in step with its commands. Kept with
    // the port rather than in the AT engine, which is made anew for each job,
    // and shared by every transport on the same path (a port check opens its
    // own): an answer given up on by one may still come to the next. A port
    // closed while something is owed keeps it for LateAnswerLife, for the
    // next opener. Only the holder of the port's access uses it.
    struct AnswerStep {
        // One thing written and not yet seen answered: a command that gave up
        // on its answer (marker < 0), a marker command (its index) or the
        // probe after a marker (ProbeKind).
        static constexpr int ProbeKind = 2;
        struct Owed {
            int marker = -1;
            unsigned opening = 0;  // the port's opening it was written in
            uint32_t written = 0;  // tick of its write
            // A command: its final result came. A marker: its value came, its
            // final result is next.
            bool answered = false;
        };
        // In the order written, which is the order the modem answers in.
        std::vector<Owed> owed;
        // Counts the opens of the port: what was written before the last one
        // may have been flushed, and is no longer waited for alone.
        unsigned opening = 0;
        int lastMarker = -1;     // the kind of the last marker written
        uint32_t lastWrite = 0;  // tick of the last write that left something owed
        // Tick of the last line read while something was owed that could end
        // part of it: a final result, a marker's value, a prompt.
        uint32_t lastHeard = 0;
        // A marker was answered with its value on this port: from then on
        // only such an answer brings it back in step.
        bool markersTell = false;
        // The last command lines written on this port, secrets masked with
        // '*', oldest first: only these, the markers and the probe can come
        // back as another command's echo.
        static constexpr size_t WrittenKept = 16;
        std::vector<TString<char>> written;
        // Lines the port sent outside any answer ("SMS Ready"): its notices,
        // never part of an answer. Kept per path for the life of the process,
        // past every close (a port check opens its own), the newest
        // NoticesKept of them; used, like the rest, by the port's holder only.
        static constexpr size_t NoticesKept = 8;
        struct Notices {
            std::vector<TString<char>> lines;
            // Answers of one line that came with more, each with the text of
            // the command that got it, the last NoticesKept of them.
            std::vector<std::pair<TString<char>, std::vector<TString<char>>>> doubts;
        };
        std::shared_ptr<Notices> notices = std::make_shared<Notices>();
        bool IsNotice(const TString<char>& line) const {
            return std::find(notices->lines.begin(), notices->lines.end(), line) != notices->lines.end();
        }
        void AddNotice(const TString<char>& line);
        // The lines of an answer of one line that came with more. The modem
        // gives a command the same answer each time: a line that came twice
        // in it, or in one of its answers and not in another, or in the
        // answers of two commands, is no answer but a notice (a port whose
        // notices fall inside every answer shows no other).
        void AddDoubts(const TString<char>& command, const std::vector<TString<char>>& lines);
        bool Owing() const { return !owed.empty(); }
    };
    // How long a late answer can still come after its command gave up: well
    // past the longest read time-out of any command (a network scan's or a
    // message send's, 60 s), as a scan may take minutes.
    static constexpr unsigned LateAnswerLife = 300000;
    AnswerStep& GetAnswerStep() { return *m_answerStep; }

    static Toolkit::EventObject s_evtEnableLogs;

protected:
    // An open or reopen of the port: its input was flushed.
    void NoteOpened() { ++m_answerStep->opening; }
    // The last close of the port: an answer still owed is kept for the next opener.
    void NoteClosed();

    TString<wchar_t> m_portPath;
    Toolkit::EventObject m_evtCancel;

private:
    std::shared_ptr<AnswerStep> m_answerStep;

    void AppendLogByte(unsigned char byte);
    void ReleaseHeld(bool all);

    bool m_logWrite = false;
    unsigned m_logPending = 0;
    unsigned char m_logLine[16] = {};
    std::wostringstream m_logStream;

    std::vector<TString<char>> m_secrets;
    TString<char> m_held;  // bytes that may still turn out to start a secret
    std::vector<bool> m_heldMasked;  // per held byte: part of a secret, logged as '*'
};

}  // namespace ComCore
