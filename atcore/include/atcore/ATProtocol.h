#pragma once

#include <map>
#include <set>

#include "atcore/ATCommand.h"
#include "atcore/Protocol.h"
#include "toolkit/RegExp.h"

namespace ComCore {

// What counts as an error reply, a reply terminator and an unsolicited code.
// Never changed after construction, so one may be shared by many protocols.
class ATProtocolConfiguration {
public:
    using UnsolicitedCommands = std::map<TString<char>, bool>;
    using ReplyTerminators = std::set<TString<char>>;

    static const TString<char> DefaultLineTerminator;
    static const TString<char> DefaultInputLineTerminator;
    static const TString<char> DefaultErrorPattern;

    ATProtocolConfiguration();
    ATProtocolConfiguration(const ReplyTerminators& terminators, const UnsolicitedCommands& unsolicited,
                            const TString<char>& lineTerminator, const TString<char>& inputLineTerminator,
                            const TString<char>& errorPattern);

    const UnsolicitedCommands& GetUnsolicitedCommands() const { return m_unsolicited; }
    const TString<char>& GetLineTerminator() const { return m_lineTerminator; }
    const TString<char>& GetInputLineTerminator() const { return m_inputLineTerminator; }
    Toolkit::smart_ptr<Toolkit::RegExp> GetErrorRegex() const { return m_errorPattern; }
    const ReplyTerminators& GetReplyTerminators() const { return m_terminators; }

private:
    UnsolicitedCommands m_unsolicited;
    TString<char> m_lineTerminator;
    TString<char> m_inputLineTerminator;
    Toolkit::smart_ptr<Toolkit::RegExp> m_errorPattern;
    ReplyTerminators m_terminators;
};

class ATProtocol : public IProtocol {
public:
    // Longest reply line accepted; a longer one is taken as a broken line: the
    // rest of it is discarded (up to MaxDiscardedLength bytes), the command
    // reads on to its final result and fails, the next command starts clean.
    static constexpr size_t MaxLineLength = 8192;
    static constexpr size_t MaxDiscardedLength = 4u << 20;
    // Most reply lines one command may collect, far above the longest listing
    // (a full message list is about 600 lines); past it the command fails.
    static constexpr size_t MaxReplyLines = 4096;
    // How long a command whose read time-out is the transport's default (0)
    // waits for its next reply line.
    static constexpr unsigned DefaultReplyWait = 10000;
    // The commands that get a port back in step after a command gave up on
    // its answer: reads of the S-registers that hold the characters ending
    // command lines and framing answers, which must be CR and LF for this
    // engine to work at all, so their values (13, 10) are known and come as
    // a bare number from no other command the system sends. An answer is
    // read by its value, whatever its form ("013", "13", "0013", " 013",
    // blank lines around). One is awaited at a time, and each is of the
    // other kind than the last one written, so that an older one's answer,
    // still to come, is never taken for it. Two kinds are enough as long as
    // a modem keeps no answer through two reopens of the port (see
    // MarkerWait).
    //
    // A modem without S-register reads answers them with a bare final result
    // (OK or ERROR), or not at all: no value tells. For a port whose markers
    // never told, the engine counts instead: each marker is followed by a
    // bare "AT" (StepProbe), which every modem answers with OK (V.250); the
    // modem answers in order, one final result each, so the final results
    // that come where the marker's and the probe's belong (every command owed
    // before them has had its own) are theirs, and the port is back in step.
    // Where counting cannot tell (a marker never answered: one final result
    // short; a late answer without its final result; a close or a reopen
    // that may have flushed part of what was owed) a quiet line does: no
    // final result, marker value or prompt (the only lines that can end
    // anything owed; unsolicited lines and echoes do not count) for
    // QuietWait since the last one and since the last write, no marker or
    // probe written within MarkerWait (a bare OK answered late is still
    // counted), and every command owed has had its final result or was
    // written LateAnswerLife ago. A port whose markers once told keeps to
    // their value (or an error in their place) alone: a bare OK or a quiet
    // line there means a count gone wrong or a marker lost, and its value
    // will tell.
    static const TString<char> StepMarkers[2];
    static const unsigned StepMarkerValues[2];
    static const TString<char> StepProbe;
    // Per byte, for the rest of a line that has begun to arrive before a
    // command is written, and for the marker's final result after its answer.
    static constexpr unsigned WaitingLineWait = 200;
    // How long a marker is awaited, over as many commands as come, before
    // the port is closed and opened again: its queues flushed, what was owed
    // may or may not come any more, and a new marker is written, of the
    // other kind.
    static constexpr unsigned MarkerWait = 8000;
    // How long a line stays quiet before a port whose markers tell nothing is
    // taken as back in step: well past the time a modem takes to answer a
    // marker once it is done with what came before.
    static constexpr unsigned QuietWait = 2000;

    explicit ATProtocol(Toolkit::smart_ptr<ATProtocolConfiguration> configuration =
                            Toolkit::smart_ptr<ATProtocolConfiguration>());

    // Writes the command and reads its replies. A command keeps the port for
    // as long as its reply lines keep coming: it fails (error 14) when no reply
    // line arrived within its read time-out (DefaultReplyWait when that is 0)
    // since the write, a retry or the last reply line. Unsolicited codes, blank
    // lines and the echo are still read but do not extend that wait. An
    // infinite read time-out waits without bound. A command that collects
    // more than MaxReplyLines lines fails too (error 14).
    //
    // A command that waits for one reply line and not for OK (a send's "> "
    // prompt) and gets a final result instead ends at once and fails (error
    // 13, the final result kept), unless its pattern names that line.
    //
    // A command reads only its own answer. Lines waiting before it is written
    // are not: codes among them go to the listeners, a "> " prompt (an earlier
    // send still waiting for its text) is cancelled with ESC, the rest is
    // dropped and logged. When an earlier command on the port ended without
    // its whole answer (a time-out, a failed read), that answer may still
    // come, even after this command is written: so first a marker (see
    // StepMarkers) is written and everything up to its answer read away. The
    // modem answers in order: the port counts what was written and not seen
    // answered (the late command, the markers), and is back in step once the
    // last marker's answer has come in its turn, or the line has stayed quiet
    // (see StepMarkers). The marker's answer is awaited as long as the
    // command would await a reply line (its read time-out); without it the
    // command fails (error 14) unwritten, and the next one awaits the same
    // marker, until MarkerWait.
    //
    // Lines in a command's answer that are not its own (Judge decides): an
    // information line named for another command (a "+CREG: 1" during
    // "AT+CSQ": an unsolicited report the table does not know), one of the
    // port's notices (a line it sent outside any answer, "SMS Ready"), and,
    // in a command of one answer, a line its pattern does not take unless
    // named for it, are dropped and logged. Its echo, cut short down to one
    // character, is its echo only before its answer begins; lines its
    // pattern does not take before it are the port's notices. Where the
    // engine cannot tell whose the answer is (the echo of a text it wrote: a
    // marker, the probe, another command, its own after its answer began; a
    // marker's value; a second line named for a command that gives one), the
    // command fails (error 14), the log says why, and what may still come is
    // counted owed. A line it cannot place (among a listing's rows, none of
    // them: a listing is read whole or not at all; a second line its pattern
    // takes where one answer is given) fails it (error 14) once its answer
    // is read to its end; answers of one line that came with more are kept
    // a while, set against each other to learn the port's notices. A command
    // of one answer named for it (a send's "+CMGS: 5") that is followed by
    // another command's echo ends with that answer, the rest counted owed.
    bool SendCommand(ATCommand& command);
    bool ReadLine(TString<char>& line, unsigned timeout);

    // The line is the modem's echo of the command text: of the bytes sent
    // without their line end, or for a text ending in an escape (a message
    // after a "> " prompt) without or with that byte, in any case.
    bool IsEcho(const TString<char>& command, const TString<char>& line) const;
    bool IsReplyEnd(const TString<char>& line) const;
    bool IsErrorReply(const TString<char>& line) const;
    bool IsUnsolicitedCommand(const TString<char>& line, TString<char>& token, bool& dataFollows) const;

    const Toolkit::smart_ptr<ATProtocolConfiguration>& GetConfiguration() const { return m_configuration; }

private:
    bool WriteText(const TString<char>& text, unsigned timeout);
    void DiscardRestOfLine(TString<char>& line, unsigned timeout);
    void Dispatch(const TString<char>& token, const TString<char>& line, bool dataFollows, unsigned timeout);
    // A line that belongs to no command waiting: a code goes to the
    // listeners, a prompt is cancelled, an answer or final result owed is
    // counted off, anything else is logged and dropped.
    void TakeStaleLine(const TString<char>& line, ITransport::AnswerStep& step, unsigned wait);
    void DropWaitingInput(ITransport* transport, ITransport::AnswerStep& step, unsigned wait);
    // `quietEnds`: a command without a read time-out of its own fails after
    // the port's own read time-out of silence; its wait for the marker ends
    // there too, so that a silent modem is found as soon as before.
    bool GetBackInStep(ITransport::AnswerStep& step, unsigned wait, bool quietEnds);
    bool WriteMarker(ITransport::AnswerStep& step);
    // Fails the command whose answer cannot be told from another's: `before`
    // (what came, still to be answered), if any, is counted owed ahead of it.
    // Reads away what is not the next command's answer, getting the port
    // back in step where an earlier answer is owed. False when it is not.
    bool ClearTheWay(ITransport* transport, ITransport::AnswerStep& step, unsigned wait, bool quietEnds);
    // An error final result: true when the command was written again (an
    // error its retry rule names), its answer to be read anew; else it ends
    // on it.
    bool Resent(ATCommand& command, const TString<char>& text, const TString<char>& line,
                ITransport::AnswerStep& step);
    // The answer read to its end: whether the command succeeds. A line
    // broken or one it could not place (`unplaced`) fails it whole.
    bool Conclude(ATCommand& command, const TString<char>& text, ITransport::AnswerStep& step, bool brokenLine,
                  std::vector<TString<char>>& unplaced);
    // None of the answer is handed on: the command fails (error 14).
    bool FailWhole(ATCommand& command);
    // Counts `before` owed ahead of the command's own answer.
    static void CountOwed(ITransport::AnswerStep& step, const ITransport::AnswerStep::Owed& before);
    bool FailUntold(ATCommand& command, const TString<char>& text, ITransport::AnswerStep& step,
                    const ITransport::AnswerStep::Owed* before, const wchar_t* why);
    // For a port whose markers tell nothing: 0 when no answer owed can come
    // any more (a quiet line), else how long the line must stay quiet for
    // it, or INFINITE_TIMEOUT while a command owed still waits for its
    // final result.
    unsigned UntilQuiet(const ITransport::AnswerStep& step) const;

    // What a line read inside a command's answer is to the command.
    enum class Fate {
        Echo,      // its echo, whole or cut short
        Error,     // an error final result
        Code,      // an unsolicited code of the table
        Final,     // its final result
        NotOwn,    // named for another command: an unknown report
        Untold,    // cannot tell whose: the command fails
        NoPrompt,  // a final result where its one line was awaited
        Notice,    // one of the port's notices
        Stray,     // its pattern does not take it, and it tells nothing of the one answer
        Unplaced,  // none of a listing's rows, or a second line where one answer is given
        Ended,     // another command's echo after its one answer, whole
        Own,       // its own
    };
    struct Verdict {
        Fate fate = Fate::Own;
        const wchar_t* why = nullptr;  // Untold: the reason logged
        // Untold, Ended: what came, still to be answered ahead of the command.
        bool hasBefore = false;
        ITransport::AnswerStep::Owed before;
        TString<char> token;  // Code
        bool dataFollows = false;
        Toolkit::smart_ptr<ATReply> reply;  // Own: the line, matched
    };
    // The command being answered and what is known of it.
    struct Exchange {
        const ATCommand& command;
        const TString<char>& text;   // the bytes sent
        const TString<char>& names;  // the names its information lines carry
        bool isMarker;
        const ITransport::AnswerStep& step;
    };
    // Whose the line is, decided in one place. The order counts: echo,
    // error, code, final result, notice, then what is not its own.
    Verdict Judge(const Exchange& exchange, const TString<char>& line) const;
    // A line is another command's echo only when the engine wrote its text
    // on this port: a marker, the probe, one of the last commands.
    static bool IsWrittenEcho(const ITransport::AnswerStep& step, const TString<char>& line);
    static void LogDropped(const wchar_t* what, const TString<char>& line);

    Toolkit::smart_ptr<ATProtocolConfiguration> m_configuration;
    // The port's step when no transport lies beneath (kept in the transport otherwise).
    ITransport::AnswerStep m_ownStep;
    // The last ReadLine failed on a line too long whose end was then found.
    bool m_lineDiscarded = false;
    // What the last ReadLine read of a line it found no end for.
    TString<char> m_unfinished;
    // A byte read past the end of an echo line ended by a bare CR, or -1.
    int m_pushedBack = -1;
    // The names of the command whose answer was a prompt: the text after it
    // is answered under them ("+CMGS: 5").
    TString<char> m_promptNames;
};

}  // namespace ComCore
