// Whatever a modem sends in answer to a command is outside input. The bytes go
// through a transport that plays them back, into SendCommand with a reply
// pattern: every command must end (reply, error or silence), keep no more
// than it was sent, and hand every unsolicited code to the listeners whole.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <algorithm>

#include "atcore/ATCommand.h"
#include "atcore/ATProtocol.h"
#include "atcore/Channel.h"

using namespace ComCore;

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "at_reply_fuzz: %s\n", what);
        abort();
    }
}

// Plays the input back one read at a time; when it is used up the port is
// silent, as a modem that stopped talking (the read times out). The bytes
// said to have arrived (Arrive) are waiting input until they are read.
class PlaybackTransport : public ITransport {
public:
    PlaybackTransport(const uint8_t* data, size_t size) : ITransport(L"/dev/fuzz"), m_data(data), m_size(size) {}

    bool HasWaitingInput() override { return m_pos < m_arrived; }
    // The next `count` bytes came before the next command is written.
    void Arrive(size_t count) { m_arrived = m_pos + std::min(count, m_size - m_pos); }
    // A byte that drives the exchange rather than one the modem sends.
    bool TakeControlByte(uint8_t& byte) {
        if (m_pos >= m_size) return false;
        byte = m_data[m_pos++];
        ++m_control;
        return true;
    }
    size_t ControlBytes() const { return m_control; }

    bool Open() override { return true; }
    bool Close() override { return true; }
    bool Write(unsigned char const*, unsigned length, unsigned) override {
        m_written += length;
        return true;
    }
    bool Read(unsigned char* buffer, unsigned length, unsigned& count, unsigned) override {
        count = 0;
        if (m_pos >= m_size) {
            m_lastError.SetError(Timeout);
            return false;
        }
        while (count < length && m_pos < m_size) buffer[count++] = m_data[m_pos++];
        return true;
    }
    size_t Consumed() const { return m_pos; }
    size_t Remaining() const { return m_size - m_pos; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    size_t m_arrived = 0;
    size_t m_control = 0;
    size_t m_written = 0;
};

class Listener : public IProtocolEvent {
public:
    explicit Listener(const ATProtocolConfiguration& configuration) : m_configuration(configuration) {}
    void OnUnsolicitedReply(const UnsolicitedReply& reply) override {
        const auto& table = m_configuration.GetUnsolicitedCommands();
        auto it = table.find(reply.GetToken());
        Check(it != table.end(), "unsolicited token not in the table");
        const size_t lines = reply.GetReplyLines().size();
        Check(lines == 1 || (lines == 2 && it->second), "unsolicited line count");
        for (const auto& line : reply.GetReplyLines()) m_bytes += line.size();
    }
    size_t m_bytes = 0;

private:
    const ATProtocolConfiguration& m_configuration;
};

struct CommandShape {
    const char* text;
    const char* pattern;
    bool waitOk, multiline, firstOnly;
};

// The shapes the device layer sends: single line with OK, listings, a bare
// reply without OK, the prompt of a message send, and one that waits for nothing.
const CommandShape kShapes[] = {
    {"AT+CSQ", "^\\+CSQ: (?<rssi>\\d+),(?<ber>\\d+)$", true, false, true},
    {"AT+CMGL=4", "^\\+CMGL: (?<index>\\d+),(?<stat>\\d),(?<alpha>[^,]*),(?<length>\\d+)$|^(?<pdu>[0-9A-F]+)$", true,
     true, false},
    {"AT+CPBR=1,250", "^\\+CPBR: (?<index>\\d+),\"(?<number>[^\"]*)\",(?<type>\\d+),\"(?<name>.*)\"$", true, true,
     false},
    {"AT+CGSN", "^(\\+CGSN:\\s*)?([^\\d]*)(?<result>[0-9]+)", true, false, true},
    {"AT+CMGS=23", "^> ?$", false, false, true},
    {"AT+CPIN?", "^\\+CPIN: (?<result>.*)$", false, false, true},
    {"AT+COPS=?", "^\\+COPS: (?<list>.*)$", true, true, false},
    {"ATE0", "", false, false, false},
};

const size_t kShapeCount = sizeof kShapes / sizeof kShapes[0];

Toolkit::smart_ptr<ATProtocolConfiguration> Configuration(bool custom) {
    if (!custom) return Toolkit::smart_ptr<ATProtocolConfiguration>(new ATProtocolConfiguration());
    // A modem that ends lines with LF alone and has a second terminator.
    ATProtocolConfiguration::UnsolicitedCommands unsolicited{{"RING", false}, {"CMT", true}, {"CDS", true}};
    return Toolkit::smart_ptr<ATProtocolConfiguration>(new ATProtocolConfiguration(
        {"OK", "CONNECT"}, unsolicited, "\n", "> ", ATProtocolConfiguration::DefaultErrorPattern));
}

}  // namespace

// Byte 0: bit 0 picks the configuration, bits 1-2 a retry count (a supported
// error repeats the command), bit 3 waiting input: before each command one
// byte says how many of the bytes after it are already in the port when the
// command comes (an earlier command's late answer, codes, a prompt). Byte 1:
// the first command's shape; each later command takes the next shape. The
// rest is what the modem sends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool custom = data[0] & 1;
    const unsigned retries = (data[0] >> 1) & 3;
    const bool waiting = (data[0] >> 3) & 1;
    unsigned shape = data[1];
    data += 2;
    size -= 2;

    Toolkit::smart_ptr<ATProtocolConfiguration> configuration = Configuration(custom);
    Toolkit::smart_ptr<PlaybackTransport> transport(new PlaybackTransport(data, size));
    Toolkit::smart_ptr<ATProtocol> protocol(new ATProtocol(configuration));
    protocol->SetParent(transport.StaticCast<ITransport>());
    Toolkit::smart_ptr<Listener> listener(new Listener(*configuration));
    protocol->AddListener(listener.StaticCast<IProtocolEvent>());
    Check(protocol->Open(), "open");

    size_t replyBytes = 0;
    // Each command consumes at least one byte or the port falls silent, so
    // the loop ends; a command that takes nothing ends the exchange.
    for (unsigned sent = 0; transport->Remaining() > 0 && sent < 64; ++sent, ++shape) {
        const CommandShape& s = kShapes[shape % kShapeCount];
        ATCommand command(s.text, s.pattern, 300, 300, s.waitOk, s.multiline, true, s.firstOnly);
        if (retries > 0) command.SetRetryOnErrorParameters(retries, 0, {"+CME ERROR: 14", "+CMS ERROR: 500"});
        const size_t before = transport->Consumed();
        uint8_t arrived = 0;
        if (waiting && transport->TakeControlByte(arrived)) transport->Arrive(arrived);
        const bool ok = protocol->SendCommand(command);
        if (ok) {
            for (const auto& reply : command.GetReplies()) {
                TString<char> value;
                reply->GetParam("result", value);
                reply->GetParam("index", value);
            }
        } else {
            Check(protocol->GetLastError().GetError() != NoError, "failure without an error code");
        }
        Check(command.GetReplies().size() <= ATProtocol::MaxReplyLines, "more reply lines than the cap");
        for (const auto& reply : command.GetReplies()) {
            Check(reply->GetReply().size() <= ATProtocol::MaxLineLength, "reply line longer than the limit");
            replyBytes += reply->GetReply().size();
        }
        if (transport->Consumed() == before) break;
    }
    // Nothing kept that was not sent: no line is duplicated or invented.
    Check(replyBytes + listener->m_bytes + transport->ControlBytes() <= size, "more reply text than input");
    protocol->RemoveListener(listener.StaticCast<IProtocolEvent>());
    protocol->Close();
    return 0;
}
