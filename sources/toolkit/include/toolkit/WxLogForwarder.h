#pragma once

#include <wx/log.h>

namespace Toolkit {

// Routes wxWidgets' own log messages into the process logger while it exists.
class WxLogForwarder : public wxLog {
public:
    WxLogForwarder();
    ~WxLogForwarder() override;

    // wx level to log severity.
    static int SeverityOf(wxLogLevel level);

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;
};

}  // namespace Toolkit
