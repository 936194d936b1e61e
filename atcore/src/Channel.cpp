/*
 * Gives transports on one port path a shared answer step, and logs the bytes they exchange as hex
 * lines with secrets masked. A transport takes its step from a process-wide registry when built,
 * and NoteClosed decides whether the step may outlive it. Logged bytes run from DumpStream through
 * a held buffer, where secrets are matched, to AppendLogByte, which fills the line that FlushLog
 * writes. Answer lines that look unrelated to the command asked are gathered per path as notices.
 */
#include "atcore/Channel.h"

#include <algorithm>
#include <cerrno>
#include <iomanip>
#include <iterator>
#include <map>
#include <mutex>

#include "toolkit/Logger.h"
#include "toolkit/Process.h"

namespace ComCore {

void CommunicationError::SetError(CommunicationErrorCode code) {
    m_code = code;
    // errno is copied here, so call this straight after the failing call, before anything else can
    // change it.
    m_internal = errno;
}

Toolkit::EventObject ITransport::s_evtEnableLogs(false, false);

namespace {

// The answer step of each port path that has a transport, and of those
// closed while an answer was owed, kept until it can no longer come. Its
// lock is a leaf: nothing else is locked or called under it.
struct StepRegistry {
    struct Entry {
        // Weak, so that being listed does not keep a step alive; only kept does that.
        std::weak_ptr<ITransport::AnswerStep> step;
        std::shared_ptr<ITransport::AnswerStep> kept;
        uint32_t keptAt = 0;
    };
    std::mutex lock;
    std::map<TString<wchar_t>, Entry> steps;
    // Never swept: a port's notices are learned over many checks, each with
    // a transport of its own, and a path's list is short.
    std::map<TString<wchar_t>, std::shared_ptr<ITransport::AnswerStep::Notices>> notices;

    // Under the lock.
    void Sweep() {
        for (auto it = steps.begin(); it != steps.end();) {
            Entry& e = it->second;
            // The kept pointer goes first, so an entry that it alone held alive expires and is
            // erased in the same pass.
            if (e.kept && Toolkit::TicksSince(e.keptAt) >= ITransport::LateAnswerLife) e.kept.reset();
            it = e.step.expired() ? steps.erase(it) : std::next(it);
        }
    }
};

StepRegistry& Registry() {
    static StepRegistry registry;
    return registry;
}

std::shared_ptr<ITransport::AnswerStep> AnswerStepOf(const TString<wchar_t>& path) {
    StepRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.Sweep();
    StepRegistry::Entry& entry = r.steps[path];
    std::shared_ptr<ITransport::AnswerStep> step = entry.step.lock();
    if (!step) {
        step = std::make_shared<ITransport::AnswerStep>();
        entry.step = step;
        // The path's first step lends its own notices object; a later step swaps its own for that
        // one, so learned lines outlast the steps.
        auto& known = r.notices[path];
        if (!known) known = step->notices;
        step->notices = known;
    }
    return step;
}

}  // namespace

// Keeps a line once and, when NoticesKept are stored, drops the oldest to make room.
void ITransport::AnswerStep::AddNotice(const TString<char>& line) {
    if (line.empty() || IsNotice(line)) return;
    auto& lines = notices->lines;
    if (lines.size() >= NoticesKept) lines.erase(lines.begin());
    lines.push_back(line);
}

// Compares an answer with earlier ones. For the same command, a line found in only one of the two
// answers becomes a notice; for different commands, a line found in both does. If A gave {x, n}
// before and gives {x} now, n is a notice; if B had given {n, y}, an n in A's answer is one too. A
// line repeated within one answer also counts.
void ITransport::AnswerStep::AddDoubts(const TString<char>& command, const std::vector<TString<char>>& lines) {
    auto in = [](const std::vector<TString<char>>& answer, const TString<char>& line) {
        return std::find(answer.begin(), answer.end(), line) != answer.end();
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        if (std::count(lines.begin(), lines.end(), lines[i]) > 1) AddNotice(lines[i]);
    }
    for (const auto& doubt : notices->doubts) {
        const bool same = doubt.first == command;
        for (const auto& line : lines) {
            if (same != in(doubt.second, line)) AddNotice(line);
        }
        if (!same) continue;
        for (const auto& line : doubt.second) {
            if (!in(lines, line)) AddNotice(line);
        }
    }
    auto& doubts = notices->doubts;
    // Trimmed after the comparison, so the oldest answer is still used once more before it goes.
    if (doubts.size() >= NoticesKept) doubts.erase(doubts.begin());
    doubts.emplace_back(command, lines);
}

ITransport::ITransport(const TString<wchar_t>& portPath)
    : m_portPath(portPath), m_evtCancel(false, false), m_answerStep(AnswerStepOf(portPath)) {}

ITransport::~ITransport() {
    if (AreStreamLogsEnabled()) {
        // Held bytes go first, since releasing them may add to the partial line flushed next.
        ReleaseHeld(true);
        if (m_logPending > 0) FlushLog();
    }
}

void ITransport::NoteClosed() {
    StepRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.steps.find(m_portPath);
    if (it == r.steps.end()) return;
    if (m_answerStep->Owing() && Toolkit::TicksSince(m_answerStep->lastWrite) < LateAnswerLife) {
        // Holding the step lets the next transport on this path take it over with the answer still
        // owed. Its life counts from the last write, not from the close.
        it->second.kept = m_answerStep;
        it->second.keptAt = m_answerStep->lastWrite;
    } else {
        it->second.kept.reset();
    }
}

void ITransport::CancelIO() { m_evtCancel.Signal(); }

void ITransport::ResetIO() { m_evtCancel.Reset(); }

bool ITransport::IsIOCanceled() { return m_evtCancel.Wait(0); }

void ITransport::EnableStreamLogs(bool on) {
    if (on)
        s_evtEnableLogs.Signal();
    else
        s_evtEnableLogs.Reset();
}

bool ITransport::AreStreamLogsEnabled() { return s_evtEnableLogs.Wait(0); }

void ITransport::DumpStream(unsigned char const* data, unsigned length, bool write) {
    if (!AreStreamLogsEnabled()) return;
    // A line carries one direction, so pending bytes are flushed under their own arrow before the
    // flag turns.
    if (write != m_logWrite) {
        ReleaseHeld(true);
        if (m_logPending > 0) FlushLog();
        m_logWrite = write;
    }
    for (unsigned i = 0; i < length; ++i) {
        if (m_secrets.empty()) {
            AppendLogByte(data[i]);
            continue;
        }
        // The held bytes stay as they came, so that a secret which starts with
        // a shorter one is still recognised whole; masked ones are only marked.
        m_held.push_back(static_cast<char>(data[i]));
        m_heldMasked.push_back(false);
        // With secrets 12 and 1234, the bytes 12 are marked but stay held; a 5 after them releases
        // **5, while 34 masks all four.
        for (const auto& s : m_secrets) {
            if (m_held.size() >= s.size() && m_held.compare(m_held.size() - s.size(), s.size(), s) == 0)
                std::fill(m_heldMasked.end() - static_cast<std::ptrdiff_t>(s.size()), m_heldMasked.end(), true);
        }
        ReleaseHeld(false);
    }
}

// Passes on the held bytes that can no longer begin a secret (all of them when
// `all`), keeping the longest tail that is still the start of one.
void ITransport::ReleaseHeld(bool all) {
    size_t keepFrom = m_held.size();
    if (!all) {
        // Scanning from the left finds the longest tail first. With secret 1234 and 11 held, the
        // first 1 is released and the second kept. A complete secret fails n < s.size(), so it
        // goes out masked unless it also begins a longer one.
        for (size_t i = 0; i < m_held.size(); ++i) {
            bool prefix = false;
            for (const auto& s : m_secrets) {
                size_t n = m_held.size() - i;
                if (n < s.size() && m_held.compare(i, n, s, 0, n) == 0) {
                    prefix = true;
                    break;
                }
            }
            if (prefix) {
                keepFrom = i;
                break;
            }
        }
    }
    for (size_t i = 0; i < keepFrom; ++i) AppendLogByte(m_heldMasked[i] ? '*' : static_cast<unsigned char>(m_held[i]));
    m_held.erase(0, keepFrom);
    m_heldMasked.erase(m_heldMasked.begin(), m_heldMasked.begin() + static_cast<std::ptrdiff_t>(keepFrom));
}

void ITransport::AppendLogByte(unsigned char byte) {
    m_logLine[m_logPending++] = byte;
    // Flushing on the byte that fills the line leaves room for the next one.
    if (m_logPending == sizeof(m_logLine)) FlushLog();
}

void ITransport::SetStreamSecrets(const std::vector<TString<char>>& secrets) {
    // Held bytes were matched against the old secrets, so they leave before the list changes.
    ReleaseHeld(true);
    m_secrets.clear();
    for (const auto& s : secrets)
        if (!s.empty()) m_secrets.push_back(s);
}

void ITransport::ClearStreamSecrets() {
    ReleaseHeld(true);
    m_secrets.clear();
}

void ITransport::FlushLog() {
    m_logStream << L"[" << m_portPath << L"] " << (m_logWrite ? L" > " : L" < ");
    // Masked bytes are already '*' here, so the hex part shows 2a and hides them as well.
    for (unsigned i = 0; i < m_logPending; ++i)
        m_logStream << std::hex << std::nouppercase << std::setw(2) << std::setfill(L'0')
                    << static_cast<unsigned>(m_logLine[i]) << L" ";
    // Each missing byte is padded by three columns, two digits and a space, so the text part lines
    // up.
    for (unsigned i = m_logPending; i < sizeof(m_logLine); ++i) m_logStream << L"   ";
    m_logStream << L"   ";
    for (unsigned i = 0; i < m_logPending; ++i)
        m_logStream << (m_logLine[i] < 0x20 ? L'.' : static_cast<wchar_t>(m_logLine[i]));
    TString<wchar_t> message(m_logStream.str());
    TK_LOG(2, message);
    m_logStream.str(std::wstring());
    m_logStream.clear();
    m_logPending = 0;
}

}  // namespace ComCore
