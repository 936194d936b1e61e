/*
 * Runs a Python modem simulator as a child process and drives it from a test through a Unix
 * control socket. Start launches it, waits for its READY line, notes the slave names in it and
 * connects the socket. After that the request methods build one line of JSON, pass it to Control
 * and pick members out of the reply with the small JSON reader at the top. m_lock guards the
 * exchange on the socket, including unread reply bytes, and the slave names. Stop ends the child,
 * closes the descriptors and removes the links; a failed Start and the destructor use it too, so
 * it copes with a half-started object.
 */
#include "testsupport/ModemSim.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/TestEnv.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace TestSupport {

namespace {

using Clock = std::chrono::steady_clock;

// Generous: a loaded CI machine may take seconds to start an interpreter.
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kReplyLimit = std::chrono::seconds(20);
// Nice value of the simulator (see Start): ahead of the programs under test.
constexpr int kPriority = -10;

std::string Hex2(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", v);
    return buf;
}

// Bytes >= 0x80 become \u00XX so that the simulator, which maps every
// character below 256 to one byte, writes them back unchanged.
std::string EscapeHigh(const std::string& json) {
    // Matters for JSON that callers write themselves; what Quote produces is plain ASCII already
    // and passes unchanged.
    std::string out;
    for (unsigned char c : json) {
        if (c >= 0x80)
            out += Hex2(c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

// Bytes: a code point below 256 is one byte as the modem saw it; text: every
// code point is UTF-8 (decoded message texts).
void AppendUtf8(std::string& out, unsigned long cp, bool bytes = true) {
    // The flag decides about 0x80 to 0xFF: code point 0xE9 gives the single byte E9 as bytes, but
    // C3 A9 as text.
    if (cp < 0x80 || (bytes && cp < 0x100)) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // The lead byte carries the high bits and each following byte six more: 0xE9 >> 6 is 3,
        // giving C3, and the low six bits, 0x29, give A9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

size_t SkipSpace(const std::string& s, size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    return i;
}

// Reads the string literal at s[i] ('"'); returns the position after it.
size_t ReadString(const std::string& s, size_t i, std::string* out, bool bytes = true) {
    // Steps over the opening quote without checking it, so callers must make sure that s[i] is
    // one. With a null out the string is merely skipped.
    ++i;
    while (i < s.size() && s[i] != '"') {
        char c = s[i++];
        if (c != '\\') {
            // Unescaped bytes are copied as they are, whatever the bytes flag says; the flag
            // concerns escapes alone.
            if (out) *out += c;
            continue;
        }
        if (i >= s.size()) break;
        char e = s[i++];
        unsigned long cp = 0;
        switch (e) {
            case 'n': cp = '\n'; break;
            case 'r': cp = '\r'; break;
            case 't': cp = '\t'; break;
            case 'b': cp = '\b'; break;
            case 'f': cp = '\f'; break;
            case 'u':
                cp = std::strtoul(s.substr(i, 4).c_str(), nullptr, 16);
                i += 4;
                if (cp >= 0xD800 && cp < 0xDC00 && s.compare(i, 2, "\\u") == 0) {
                    unsigned long lo = std::strtoul(s.substr(i + 2, 4).c_str(), nullptr, 16);
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    i += 6;
                }
                break;
            default: cp = static_cast<unsigned char>(e); break;
        }
        if (out) AppendUtf8(*out, cp, bytes);
    }
    // For an unterminated string this lies past the end of s, so callers compare with >= size()
    // before they use the position.
    return i + 1;
}

// Position after the JSON value starting at s[i].
size_t SkipValue(const std::string& s, size_t i) {
    i = SkipSpace(s, i);
    if (i >= s.size()) return i;
    if (s[i] == '"') return ReadString(s, i, nullptr);
    if (s[i] == '{' || s[i] == '[') {
        // One counter serves both kinds of bracket, which is enough for well-formed JSON.
        int depth = 0;
        while (i < s.size()) {
            char c = s[i];
            // Strings are skipped whole, since a bracket or an escaped quote inside one must not
            // change the depth.
            if (c == '"') {
                i = ReadString(s, i, nullptr);
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            if (c == '}' || c == ']') {
                if (--depth == 0) return i + 1;
            }
            ++i;
        }
        return i;
    }
    while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
    return i;
}

// The raw text of member `key` of the top-level object `obj`.
bool Member(const std::string& obj, const std::string& key, std::string& raw) {
    // Walks the members in order and skips their values whole, so a key of the same name inside a
    // nested object is not found. The first match wins, and raw is left alone when there is none.
    size_t i = SkipSpace(obj, 0);
    if (i >= obj.size() || obj[i] != '{') return false;
    ++i;
    for (;;) {
        i = SkipSpace(obj, i);
        if (i >= obj.size() || obj[i] != '"') return false;
        std::string name;
        i = ReadString(obj, i, &name);
        i = SkipSpace(obj, i);
        if (i >= obj.size() || obj[i] != ':') return false;
        size_t start = SkipSpace(obj, i + 1);
        size_t end = SkipValue(obj, start);
        if (name == key) {
            // The value stays raw, so a string keeps its quotes and escapes. A number or word runs
            // up to the next comma or bracket, blanks included; these are cut because callers
            // compare with "true" exactly.
            raw = obj.substr(start, end - start);
            while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\n')) raw.pop_back();
            return true;
        }
        i = SkipSpace(obj, end);
        if (i >= obj.size() || obj[i] != ',') return false;
        ++i;
    }
}

std::vector<std::string> StringArray(const std::string& raw) {
    std::vector<std::string> out;
    size_t i = SkipSpace(raw, 0);
    if (i >= raw.size() || raw[i] != '[') return out;
    ++i;
    for (;;) {
        i = SkipSpace(raw, i);
        // Ends the loop at ']' and at anything else that is not a string; the items read so far
        // are returned, without an error.
        if (i >= raw.size() || raw[i] != '"') return out;
        std::string item;
        i = ReadString(raw, i, &item);
        out.push_back(item);
        i = SkipSpace(raw, i);
        if (i >= raw.size() || raw[i] != ',') return out;
        ++i;
    }
}

// The raw texts of the objects of a JSON array.
std::vector<std::string> ObjectArray(const std::string& raw) {
    std::vector<std::string> out;
    size_t i = SkipSpace(raw, 0);
    if (i >= raw.size() || raw[i] != '[') return out;
    ++i;
    for (;;) {
        i = SkipSpace(raw, i);
        if (i >= raw.size() || raw[i] != '{') return out;
        // SkipValue finds the matching brace, so nested objects and arrays stay inside their item.
        size_t end = SkipValue(raw, i);
        out.push_back(raw.substr(i, end - i));
        i = SkipSpace(raw, end);
        if (i >= raw.size() || raw[i] != ',') return out;
        ++i;
    }
}

std::vector<long> NumberArray(const std::string& raw) {
    std::vector<long> out;
    size_t i = SkipSpace(raw, 0);
    if (i >= raw.size() || raw[i] != '[') return out;
    ++i;
    while (i < raw.size() && raw[i] != ']') {
        i = SkipSpace(raw, i);
        char* end = nullptr;
        long v = std::strtol(raw.c_str() + i, &end, 10);
        // strtol did not move, so there is no number here; stopping avoids an endless loop. The
        // numbers before it are kept.
        if (end == raw.c_str() + i) break;
        out.push_back(v);
        i = SkipSpace(raw, static_cast<size_t>(end - raw.c_str()));
        if (i < raw.size() && raw[i] == ',') ++i;
    }
    return out;
}

std::string ArrayOf(const std::vector<std::string>& lines) {
    std::string out = "[";
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += ",";
        // Quote escapes quotes and control characters, so a line that holds them cannot break the
        // request.
        out += ModemSim::Quote(lines[i]);
    }
    return out + "]";
}

std::string FindInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The last entry has no colon after it: for "/a:/b" start is 0, then 3, then 6, which is past
    // the size of 5 and ends the loop.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        // An empty PATH entry means the current directory to a shell; it is passed over here.
        if (!dir.empty()) {
            std::string full = dir + "/" + name;
            if (access(full.c_str(), X_OK) == 0) return full;
        }
        start = end + 1;
    }
    // Unchecked last resort. If nothing is there, execv fails in the child and Start gets no
    // READY.
    return "/usr/bin/" + name;
}

}  // namespace

std::string ModemSim::Quote(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c >= 0x7F)
            out += Hex2(c);
        else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

ModemSim::ModemSim() : ModemSim(Options()) {}

ModemSim::ModemSim(Options o) : m_options(std::move(o)), m_dir(new TempDir("modemsim")) {
    // Unless the caller names a link path, the link lives in the private directory, so simulators
    // running side by side do not collide.
    m_link = m_options.linkPath.empty() ? *m_dir / "modem" : m_options.linkPath;
    m_control = *m_dir / "control";
    // m_link2 stays empty without a second port, and Start and Stop go by that rather than by the
    // option.
    if (m_options.secondPort) m_link2 = m_options.link2Path.empty() ? *m_dir / "modem2" : m_options.link2Path;
}

ModemSim::~ModemSim() { Stop(); }

bool ModemSim::Start() {
    // A second call while the child runs changes nothing. After Stop, m_pid is -1 and a new child
    // can be started.
    if (m_pid > 0) return true;
    // Everything the child needs is built before fork: only async-signal-safe
    // calls happen between fork and exec.
    std::string python = PythonInterpreter();
    // StartHelper uses execv, which does not search PATH, so a bare name is resolved here.
    if (python.find('/') == std::string::npos) python = FindInPath(python);
    std::string script = SourceDir() + "/tools/modemsim/modemsim.py";
    // No site packages: the simulator is standard library only, and an
    // interpreter's site hooks can cost more than the simulator's start.
    std::vector<std::string> args = {python, "-S", "-u", script, "--link", m_link, "--control", m_control};
    if (!m_options.scenario.empty()) {
        args.push_back("--scenario");
        args.push_back(m_options.scenario);
    }
    if (!m_options.state.empty()) {
        args.push_back("--state");
        args.push_back(m_options.state);
    }
    if (!m_options.echo) args.push_back("--no-echo");
    if (!m_link2.empty()) {
        args.push_back("--link2");
        args.push_back(m_link2);
    }
    if (m_options.urcPort > 0) {
        args.push_back("--urc-port");
        args.push_back(std::to_string(m_options.urcPort));
    }
    // Put last, after the arguments made from the other options.
    args.insert(args.end(), m_options.extraArgs.begin(), m_options.extraArgs.end());
    int out = -1;
    pid_t pid = StartHelper(args, out);
    if (pid < 0) return false;
    // Stored before the wait for READY, so that Stop can end and reap the child on the failure
    // paths below.
    m_pid = pid;
    m_stdout = out;
    // The simulator stands for a modem, whose firmware no load of the host
    // slows down: on a busy machine it gets the CPU before the programs
    // under test, so that it answers in a modem's time. Only where the
    // priority may be raised (root); elsewhere it runs as it is.
    setpriority(PRIO_PROCESS, static_cast<id_t>(pid), kPriority);

    // Wait for "READY <slave>\n".
    std::string got = ReadFirstLine(m_stdout, kStartLimit);
    // The newline is required as well: without it the time ran out or the output ended in
    // mid-line, and a slave name could be cut short.
    if (got.compare(0, 6, "READY ") != 0 || got.find('\n') == std::string::npos) {
        std::fprintf(stderr, "ModemSim: no READY from %s (got \"%s\")\n", script.c_str(), got.c_str());
        Stop();
        return false;
    }
    // "READY <slave> [<second slave>]"
    std::string slaves = got.substr(6, got.find('\n') - 6);
    size_t space = slaves.find(' ');
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_slave = slaves.substr(0, space);
        m_slave2 = space == std::string::npos ? std::string() : slaves.substr(space + 1);
    }
    struct stat st;
    // lstat looks at the link itself, so this checks that the simulator made it, not that its
    // target can be opened.
    if (lstat(m_link.c_str(), &st) != 0 || (!m_link2.empty() && lstat(m_link2.c_str(), &st) != 0) ||
        !ConnectControl()) {
        Stop();
        return false;
    }
    return true;
}

// Takes no lock, because Control calls it with m_lock held. An open connection is kept, and after
// a failure the next Control call connects anew.
bool ModemSim::ConnectControl() {
    if (m_sock >= 0) return true;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Socket paths have a small fixed limit; a path cut to fit would name a different socket.
    // Equality is refused too, as the terminator needs a byte.
    if (m_control.size() >= sizeof addr.sun_path) return false;
    std::strncpy(addr.sun_path, m_control.c_str(), sizeof addr.sun_path - 1);
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(s);
        return false;
    }
    m_sock = s;
    // Leftovers of an earlier connection would be taken for the first reply on this one.
    m_pending.clear();
    return true;
}

const std::string& ModemSim::Path() const { return m_link; }

std::string ModemSim::Slave() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_slave;
}

std::string ModemSim::ControlPath() const { return m_control; }

const std::string& ModemSim::Path2() const { return m_link2; }

std::string ModemSim::Slave2() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_slave2;
}

pid_t ModemSim::Pid() const { return m_pid; }

bool ModemSim::IsAnswering() {
    // Compares text, including the blank after the colon, so it depends on how the simulator
    // spaces its JSON. With no reply the result is false.
    return Control(R"({"op": "status"})").find("\"answering\": true") != std::string::npos;
}

bool ModemSim::Release() { return Ok(Control(R"({"op": "release"})")); }

// Sends one request and returns its reply without the newline, or an empty string on failure,
// which Ok treats as a refusal. The lock is held throughout, so two threads cannot get each
// other's replies.
std::string ModemSim::Control(const std::string& jsonLine) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_pid <= 0 || !ConnectControl()) return {};
    // Line breaks at the end are replaced by exactly one, which ends the request. One in the
    // middle would split it in two, so jsonLine must be a single line.
    std::string req = EscapeHigh(jsonLine);
    while (!req.empty() && (req.back() == '\n' || req.back() == '\r')) req.pop_back();
    req += '\n';
    size_t sent = 0;
    while (sent < req.size()) {
        // MSG_NOSIGNAL turns a write to a dead simulator into an error; a SIGPIPE would by default
        // end the test program. send may take a part, hence the loop.
        ssize_t n = send(m_sock, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(m_sock);
            m_sock = -1;
            return {};
        }
        sent += static_cast<size_t>(n);
    }
    auto end = Clock::now() + kReplyLimit;
    while (m_pending.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd p{m_sock, POLLIN, 0};
        int r = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
        if (r < 0 && errno == EINTR) continue;
        char buf[4096];
        ssize_t n = r > 0 ? recv(m_sock, buf, sizeof buf, 0) : 0;
        // A timeout, a closed connection and an error all end here. Closing matters after a
        // timeout: a late reply on the same socket would be read as the answer to the next
        // request.
        if (n <= 0) {
            close(m_sock);
            m_sock = -1;
            m_pending.clear();
            return {};
        }
        m_pending.append(buf, static_cast<size_t>(n));
    }
    size_t nl = m_pending.find('\n');
    std::string reply = m_pending.substr(0, nl);
    // Bytes after the newline stay for the next call.
    m_pending.erase(0, nl + 1);
    return reply;
}

// The reply must have a member "ok" that is literally true; an empty or broken reply fails the
// same way.
bool ModemSim::Ok(const std::string& reply) const {
    std::string raw;
    return Member(reply, "ok", raw) && raw == "true";
}

bool ModemSim::InjectUrc(const std::vector<std::string>& lines) {
    return Ok(Control("{\"op\":\"urc\",\"lines\":" + ArrayOf(lines) + "}"));
}

bool ModemSim::InjectUrcOn(int port, const std::vector<std::string>& lines) {
    return Ok(Control("{\"op\":\"urc\",\"port\":" + std::to_string(port) + ",\"lines\":" + ArrayOf(lines) + "}"));
}

bool ModemSim::InjectInReply(const std::string& match, int after, const std::vector<std::string>& lines) {
    return Ok(Control("{\"op\":\"urc_in_reply\",\"match\":" + Quote(match) + ",\"after\":" +
                      std::to_string(after) + ",\"lines\":" + ArrayOf(lines) + "}"));
}

bool ModemSim::Unplug() { return Ok(Control("{\"op\":\"unplug\"}")); }

bool ModemSim::Replug() {
    std::string reply = Control("{\"op\":\"replug\"}");
    std::string raw;
    if (!Ok(reply) || !Member(reply, "slave", raw)) return false;
    std::string slave, slave2;
    // raw still has its quotes, so ReadString starts at position 0 and decodes the name.
    ReadString(raw, 0, &slave);
    if (Member(reply, "slave2", raw)) ReadString(raw, 0, &slave2);
    // Locked only now, because Control takes the same mutex itself; holding it earlier would block
    // for ever.
    std::lock_guard<std::mutex> g(m_lock);
    m_slave = slave;
    // Empty when the reply names no second slave, so an old name does not linger after the replug.
    m_slave2 = slave2;
    return true;
}

bool ModemSim::SetSilent(bool on) {
    return Ok(Control(std::string("{\"op\":\"silent\",\"on\":") + (on ? "true" : "false") + "}"));
}

// The key is quoted here but the value goes in as JSON: a number is passed as 5, while a string
// must bring its own quotes.
bool ModemSim::Set(const std::string& key, const std::string& jsonValue) {
    return Ok(Control("{\"op\":\"set\",\"key\":" + Quote(key) + ",\"value\":" + jsonValue + "}"));
}

bool ModemSim::AddRules(const std::string& jsonRulesArray) {
    // Inserted as it is, so the caller supplies a complete JSON array on one line.
    return Ok(Control("{\"op\":\"rules\",\"rules\":" + jsonRulesArray + "}"));
}

std::vector<std::string> ModemSim::CommandsOn(int port) {
    std::string reply = Control("{\"op\":\"commands\",\"port\":" + std::to_string(port) + "}");
    std::string raw;
    // A failed request looks the same as a modem that has received no commands: both give an empty
    // list.
    if (!Ok(reply) || !Member(reply, "commands", raw)) return {};
    return StringArray(raw);
}

std::vector<std::string> ModemSim::Commands() {
    std::string reply = Control("{\"op\":\"commands\"}");
    std::string raw;
    if (!Ok(reply) || !Member(reply, "commands", raw)) return {};
    return StringArray(raw);
}

std::string ModemSim::Get(const std::string& key) {
    std::string reply = Control("{\"op\":\"get\",\"key\":" + Quote(key) + "}");
    std::string raw;
    if (!Ok(reply) || !Member(reply, "value", raw)) return {};
    // Raw JSON, so a string comes back with its quotes; empty means that the request failed or the
    // reply had no value.
    return raw;
}

int ModemSim::DeliverSms(const std::string& number, const std::string& text) {
    std::string reply =
        Control("{\"op\":\"sms_deliver\",\"number\":" + Quote(number) + ",\"text\":" + Quote(text) + "}");
    std::string raw;
    // -1 covers a refused request as well as a reply without an index.
    if (!Ok(reply) || !Member(reply, "index", raw)) return -1;
    return std::atoi(raw.c_str());
}

int ModemSim::DeliverSmsTo(const std::string& memory, const std::string& number, const std::string& text) {
    std::string reply = Control("{\"op\":\"sms_deliver\",\"memory\":" + Quote(memory) + ",\"number\":" +
                                Quote(number) + ",\"text\":" + Quote(text) + "}");
    std::string raw;
    if (!Ok(reply) || !Member(reply, "index", raw)) return -1;
    return std::atoi(raw.c_str());
}

int ModemSim::StoreSmsPdu(const std::string& memory, int index, int stat, const std::string& pdu) {
    std::string request = "{\"op\":\"sms_store\",\"memory\":" + Quote(memory) + ",\"stat\":" +
                          std::to_string(stat) + ",\"pdu\":" + Quote(pdu);
    // An index of 0 or less is left out of the request, which leaves the slot to the simulator;
    // the one it reports is returned in both cases.
    if (index > 0) request += ",\"index\":" + std::to_string(index);
    std::string raw, reply = Control(request + "}");
    if (!Ok(reply) || !Member(reply, "index", raw)) return -1;
    return std::atoi(raw.c_str());
}

bool ModemSim::DeleteSms(const std::string& memory, int index) {
    std::string raw, reply = Control("{\"op\":\"sms_delete\",\"memory\":" + Quote(memory) +
                                     ",\"index\":" + std::to_string(index) + "}");
    // "ok" says that the request was understood, "deleted" that a message really went; both must
    // be true.
    return Ok(reply) && Member(reply, "deleted", raw) && raw == "true";
}

bool ModemSim::StatusReport(int mr, const std::string& recipient, int status) {
    std::string reply = Control("{\"op\":\"status_report\",\"mr\":" + std::to_string(mr) + ",\"number\":" +
                                Quote(recipient) + ",\"status\":" + std::to_string(status) + "}");
    std::string raw;
    // As in DeleteSms, an accepted request is not enough: the reply must also say that the report
    // was delivered.
    return Ok(reply) && Member(reply, "delivered", raw) && raw == "true";
}

bool ModemSim::Refresh() {
    std::string raw, reply = Control("{\"op\":\"refresh\"}");
    return Ok(reply) && Member(reply, "delivered", raw) && raw == "true";
}

std::vector<ModemSim::SentSms> ModemSim::Sent(bool clear) {
    // With clear set, the simulator is asked to empty its list in the same request, so a message
    // sent between two calls is not lost.
    std::string reply = Control(std::string("{\"op\":\"sent\",\"clear\":") + (clear ? "true" : "false") + "}");
    std::string raw;
    std::vector<SentSms> out;
    if (!Ok(reply) || !Member(reply, "sent", raw)) return out;
    for (const std::string& obj : ObjectArray(raw)) {
        SentSms m;
        std::string v;
        // Members missing from the object leave the field as SentSms initialises it.
        if (Member(obj, "mr", v)) m.mr = std::atoi(v.c_str());
        if (Member(obj, "number", v)) ReadString(v, 0, &m.number, false);
        if (Member(obj, "text", v)) ReadString(v, 0, &m.text, false);
        if (Member(obj, "pdu", v)) ReadString(v, 0, &m.pdu);
        if (Member(obj, "concat", v)) {
            std::vector<long> c = NumberArray(v);
            // Three numbers describe a part of a longer message: [7, 2, 1] is reference 7, two
            // parts, the first of them. Anything else, null included, leaves the three fields
            // alone.
            if (c.size() == 3) {
                m.reference = static_cast<int>(c[0]);
                m.total = static_cast<int>(c[1]);
                m.sequence = static_cast<int>(c[2]);
            }
        }
        out.push_back(m);
    }
    return out;
}

// Escalates from the quit request to SIGTERM after five seconds and to SIGKILL after ten more.
// Calling it again is harmless, as the pid and descriptors are reset to -1 on the way.
void ModemSim::Stop() {
    if (m_pid > 0) {
        if (m_sock >= 0) {
            // Ask politely; the reply is not awaited long.
            static const char quit[] = "{\"op\":\"quit\"}\n";
            (void)!send(m_sock, quit, sizeof quit - 1, MSG_NOSIGNAL);
        }
        auto waitFor = [this](std::chrono::milliseconds limit) {
            auto end = Clock::now() + limit;
            for (;;) {
                int status = 0;
                pid_t r = waitpid(m_pid, &status, WNOHANG);
                // ECHILD means that the child has been reaped elsewhere, so there is nothing left
                // to wait for.
                if (r == m_pid || (r < 0 && errno == ECHILD)) return true;
                if (Clock::now() >= end) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };
        if (!waitFor(std::chrono::seconds(5))) {
            kill(m_pid, SIGTERM);
            if (!waitFor(std::chrono::seconds(10))) {
                kill(m_pid, SIGKILL);
                int status = 0;
                // This wait has no limit, since SIGKILL cannot be caught; it is repeated when a
                // signal interrupts it.
                while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
                }
            }
        }
        // Once reaped, the number may be given to another process, which a later Stop must not
        // signal.
        m_pid = -1;
    }
    if (m_sock >= 0) {
        close(m_sock);
        m_sock = -1;
    }
    if (m_stdout >= 0) {
        close(m_stdout);
        m_stdout = -1;
    }
    struct stat st;
    // A simulator that was killed cannot remove its own links. Only symbolic links are deleted, so
    // a real file at a path chosen by the caller is left in place.
    if (lstat(m_link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(m_link.c_str());
    if (!m_link2.empty() && lstat(m_link2.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(m_link2.c_str());
}

}  // namespace TestSupport
