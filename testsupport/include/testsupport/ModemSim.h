#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TestSupport {

class TempDir;

// The simulated modem (tools/modemsim/modemsim.py) as a child process: a pty
// whose slave is reachable through Path(), and its control socket.
//
//   TestSupport::ModemSim sim;
//   ASSERT_TRUE(sim.Start());
//   int fd = open(sim.Path().c_str(), O_RDWR | O_NOCTTY);
//
// Texts passed to and returned from the control calls are byte strings: a
// byte the modem receives or sends is one char here, whatever its value.
// The calls may come from any thread. The simulator is ended when the thread
// that called Start() ends (so a crashed test leaves no simulator behind):
// start it from the test's own thread.
class ModemSim {
public:
    struct Options {
        std::string scenario;   // JSON rules file; empty: none
        bool echo = true;       // power-on echo (ATE1)
        std::string linkPath;   // default: "modem" in a private temp dir
        std::string state;      // JSON state file (SIM, SMS, phonebook); empty: defaults
        bool secondPort = false;   // a second pty of the same modem (second AT or data port)
        std::string link2Path;  // default: "modem2" next to the first link's default
        // The port (1, 2) that carries the unsolicited codes while it is open,
        // as an application port does; 0: the first open port in command mode.
        int urcPort = 0;
        std::vector<std::string> extraArgs;   // more command-line arguments for the simulator
    };

    // Two constructors rather than `Options o = {}`: a nested struct with
    // member initialisers cannot be a default argument inside its class.
    ModemSim();
    explicit ModemSim(Options o);
    ~ModemSim();                 // stops the process, removes the link
    ModemSim(const ModemSim&) = delete;
    ModemSim& operator=(const ModemSim&) = delete;

    bool Start();                // spawns, waits (generous limit) for READY and the link
    const std::string& Path() const;   // the symlink path a transport opens
    std::string Slave() const;         // the /dev/pts/N path
    std::string ControlPath() const;   // the Unix socket, for a person or socat
    // The second port (Options::secondPort): both ports answer AT on one
    // state; unsolicited codes go to the first open port in command mode, or
    // to Options::urcPort; Unplug/Replug take both. Empty without a second port.
    const std::string& Path2() const;
    std::string Slave2() const;

    // Raw request line -> raw reply line (empty when the simulator is gone).
    std::string Control(const std::string& jsonLine);
    // True while a reply is held back (a rule's delay): the other side is
    // waiting on the modem's answer.
    bool IsAnswering();
    // Sends the replies held back now. A test that needs an answer held
    // while it looks gives the rule a long delay and releases it after,
    // rather than betting on a delay outlasting its checks.
    bool Release();

    bool InjectUrc(const std::vector<std::string>& lines);
    bool InjectUrcOn(int port, const std::vector<std::string>& lines);   // port 1 or 2
    // `lines` go out after the first `after` lines of the next matching
    // command's answer; with -1, before its echo.
    bool InjectInReply(const std::string& match, int after, const std::vector<std::string>& lines);
    bool Unplug();
    bool Replug();
    bool SetSilent(bool on);
    bool Set(const std::string& key, const std::string& jsonValue);
    bool AddRules(const std::string& jsonRulesArray);
    std::vector<std::string> Commands();           // lines received on every port
    std::vector<std::string> CommandsOn(int port);  // lines received on port 1 or 2
    pid_t Pid() const;

    // A state value as JSON text ("" when unknown), e.g. Get("sim") -> "\"ready\"".
    std::string Get(const std::string& key);
    // A message arrives from the network; its index in the receive memory, or -1.
    int DeliverSms(const std::string& number, const std::string& text);

    // The same into a named memory ("SM", "ME").
    int DeliverSmsTo(const std::string& memory, const std::string& number, const std::string& text);
    // A PDU-mode message put into a memory cell behind the client's back
    // (index 0: the first free cell); its index, or -1.
    int StoreSmsPdu(const std::string& memory, int index, int stat, const std::string& pdu);
    // Empties a memory cell; true when it held a message.
    bool DeleteSms(const std::string& memory, int index);
    // A status report arrives for message reference `mr`; true when it was
    // announced to the TE at once (+CNMI decides).
    bool StatusReport(int mr, const std::string& recipient, int status = 0);
    // The indicator event that triggers a refresh (+CIEV, after AT+CMER=3,0,0,1);
    // true when it was sent.
    bool Refresh();

    // A message the modem sent (AT+CMGS, AT+CMSS), decoded; number and text
    // in UTF-8; a part of a concatenated message has its reference, total
    // and sequence (else reference -1).
    struct SentSms {
        int mr = 0;
        std::string number;
        std::string text;
        std::string pdu;        // upper-case hex, empty for a text-mode send
        int reference = -1;
        int total = 0;
        int sequence = 0;
    };
    std::vector<SentSms> Sent(bool clear = false);

    static std::string Quote(const std::string& bytes);   // JSON string literal

private:
    bool Ok(const std::string& reply) const;
    void Stop();
    bool ConnectControl();

    Options m_options;
    std::unique_ptr<TempDir> m_dir;
    std::string m_link;
    std::string m_control;
    std::string m_slave;
    std::string m_link2;
    std::string m_slave2;
    pid_t m_pid = -1;
    int m_stdout = -1;
    int m_sock = -1;
    std::string m_pending;       // bytes read from the socket past the last reply
    mutable std::mutex m_lock;
};

}  // namespace TestSupport
