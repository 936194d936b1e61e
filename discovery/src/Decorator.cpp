/*
 * Looks up a device's port settings in a read-only database, using a key cut out of its instance
 * path. IDecorator::GetInstance builds a SqlDecorator, which opens the database and prepares one
 * statement; Decorate then splits the path with SplitInstancePath, binds the parts, runs the
 * statement and copies the first row into the PortInfo. The request and field objects are members
 * reused from call to call, so calls on one instance must not overlap. Failing to open or prepare
 * throws, whereas a failed or empty lookup returns false.
 */
#include "portscan/Decorator.h"

#include "sqlwrap/sqlwrap.h"
#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"

namespace Detection {

namespace {

// Two orders here are fixed by Decorate: the placeholders are bound as bus, vendor, product,
// interface, and the selected columns are read by position. Adding, removing or moving a column
// means changing the extraction chain to match.
const char* const kDecorationQuery =
    "SELECT di.features, di.transport, di.protocol, di.multiplexgroup, di.powerport, di.singlethreadchecking, "
    "di.forcerecheck, di.waitallready, di.protocolevents, s.override, s.inputbuffersize, s.outputbuffersize, "
    "s.readwritedelay, s.parity, s.outxctsflow, s.outxdsrflow, s.dtrcontrol, s.dsrsensitivity, s.txcontinueonxoff, "
    "s.outx, s.inx, s.rtscontrol, s.xofflim, s.xonlim, s.bytesize, s.paritymode, s.stopbits, s.xonchar, s.xoffchar, "
    "s.readintervaltimeout, s.readtotaltimeoutmultiplier, s.readtotaltimeoutconstant, "
    "s.writetotaltimeoutmultiplier, s.writetotaltimeoutconstant, s.speed1, s.speed2, s.speed3 FROM "
    "DecorationDeviceInformation AS di INNER JOIN DecorationSerialConfiguration AS s ON s.id = "
    "di.decorationserialconfigurationid INNER JOIN DecorationDevice as d ON d.ID = i.DecorationDeviceID AND d.bus = ? "
    "AND d.vendor = ? AND d.product = ? INNER JOIN DecorationDeviceInterface AS i ON i.decorationdeviceinfoid = di.id "
    "AND i.interface = ? AND i.plateform = 2 ;";

const size_t npos = TString<wchar_t>::npos;

// The text strictly between two positions.
TString<wchar_t> Between(const TString<wchar_t>& s, size_t first, size_t last) {
    // Both positions must have been found, with first before last. For "USB\VID_1A2B&PID_3C4D",
    // first = 7 and last = 12 give substr(8, 4), which is "1A2B"; neighbouring positions give an
    // empty text.
    return TString<wchar_t>(s.substr(first + 1, last - first - 1));
}

// Walks a text from left to right, one delimiter at a time. Once a delimiter
// is missing the walk is over: every later look-up finds nothing either.
class DelimiterWalk {
public:
    DelimiterWalk(const TString<wchar_t>& text, size_t from) : m_text(text), m_at(from) {}

    // Moves to the next `delimiter` at or after the current place; its position, or npos.
    size_t Next(wchar_t delimiter) {
        // The search includes the current place, so asking twice for the same delimiter returns
        // the same position. Callers move on by alternating between different delimiters.
        if (m_at != npos) m_at = m_text.find(delimiter, m_at);
        return m_at;
    }

private:
    // Held by reference: the text must outlive the walk. Copying a walk copies its place, and the
    // two then advance independently.
    const TString<wchar_t>& m_text;
    size_t m_at;
};

class SqlDecorator : public IDecorator {
public:
    SqlDecorator();
    bool Decorate(const TString<wchar_t>& identifier, PortInfo& info) override;

private:
    TString<wchar_t> m_fileName;
    // Declared before m_request, so the request is destroyed first, while its database still
    // exists.
    Toolkit::smart_ptr<DB::Database> m_database;
    Toolkit::smart_ptr<DB::Request> m_request;
    DB::StringField m_bus, m_vendor, m_product, m_interface;

    // Result columns, filled by the extraction in Decorate. Each keeps its own "has a value"
    // state, which Value() uses to turn NULL into a default.
    DB::DataField<int> m_features, m_transport, m_protocol, m_multiplexgroup;
    DB::DataField<bool> m_powerport, m_singlethreadchecking, m_forcerecheck, m_waitallready, m_protocolevents;
    DB::DataField<bool> m_override;
    DB::DataField<int> m_inputbuffersize, m_outputbuffersize, m_readwritedelay;
    DB::DataField<bool> m_parity, m_outxctsflow, m_outxdsrflow;
    DB::DataField<int> m_dtrcontrol;
    DB::DataField<bool> m_dsrsensitivity, m_txcontinueonxoff, m_outx, m_inx;
    DB::DataField<int> m_rtscontrol, m_xofflim, m_xonlim, m_bytesize, m_paritymode, m_stopbits, m_xonchar, m_xoffchar;
    DB::DataField<int> m_readintervaltimeout, m_readtotaltimeoutmultiplier, m_readtotaltimeoutconstant;
    DB::DataField<int> m_writetotaltimeoutmultiplier, m_writetotaltimeoutconstant;
    DB::DataField<int> m_speed1, m_speed2, m_speed3;
};

// Throws if the database can't be opened or the statement can't be prepared, so a constructed
// object has passed both checks. Discovery::Decorate catches the exception and tries again with a
// new object for a later port.
SqlDecorator::SqlDecorator() : m_fileName(L"devicesParameters.db") {
    TString<wchar_t> path;
    Toolkit::PathManager::AppendPath(path, Toolkit::PathManager::GetInstance()->GetConfigurationPath(), m_fileName);
    // Shipped data: opened read-only so a missing file is an error, never an empty new database.
    m_database = new DB::Database(path, DB::OpenMode::ReadOnly);
    if (!m_database->IsOpened()) {
        TString<char> message;
        m_database->GetErrorMessage(message);
        DB::DatabaseException::Throw(message);
    }
    m_request = new DB::Request(m_database, kDecorationQuery);
    if (!m_request->IsPrepared()) {
        TString<char> message;
        m_request->GetErrorMessage(message);
        DB::DatabaseException::Throw(message);
    }
}

// A NULL column reads as zero or false.
template <class T>
T Value(const DB::DataField<T>& f) {
    return f.HasValue() ? f.GetValue() : T();
}

// Returns true only if a row was found. On no match or on an error, info is left exactly as it
// was, so the caller has to deal with stale contents. If several rows match, only the first one is
// used.
bool SqlDecorator::Decorate(const TString<wchar_t>& identifier, PortInfo& info) {
    DecorationKey key = SplitInstancePath(identifier);
    // The fields are members, so a part missing from this path must be reset, or the value bound
    // for the previous device would be used again.
    if (key.hasBus) m_bus.SetUValue(key.bus); else m_bus.Reset();
    if (key.hasVendor) m_vendor.SetUValue(key.vendor); else m_vendor.Reset();
    if (key.hasProduct) m_product.SetUValue(key.product); else m_product.Reset();
    // Needs no flag: SplitInstancePath supplies "00" when the path names no interface.
    m_interface.SetUValue(key.interface);

    DB::Request& r = *m_request;
    r << m_bus << m_vendor << m_product << m_interface;
    int rc = r.Execute();
    // No matching row is an ordinary result for an unknown device, so it isn't logged, unlike the
    // error below.
    if (rc == DB::Request::c_done) return false;
    if (rc != DB::Request::c_row) {
        TString<wchar_t> message;
        r.GetErrorMessage(message);
        TK_LOG(0, L"Error while retrieving decoration from DB : " << message);
        return false;
    }
    // Must follow the column order of kDecorationQuery exactly.
    r >> m_features >> m_transport >> m_protocol >> m_multiplexgroup >> m_powerport >> m_singlethreadchecking >>
        m_forcerecheck >> m_waitallready >> m_protocolevents >> m_override >> m_inputbuffersize >>
        m_outputbuffersize >> m_readwritedelay >> m_parity >> m_outxctsflow >> m_outxdsrflow >> m_dtrcontrol >>
        m_dsrsensitivity >> m_txcontinueonxoff >> m_outx >> m_inx >> m_rtscontrol >> m_xofflim >> m_xonlim >>
        m_bytesize >> m_paritymode >> m_stopbits >> m_xonchar >> m_xoffchar >> m_readintervaltimeout >>
        m_readtotaltimeoutmultiplier >> m_readtotaltimeoutconstant >> m_writetotaltimeoutmultiplier >>
        m_writetotaltimeoutconstant >> m_speed1 >> m_speed2 >> m_speed3;

    // These aren't in the database. They are cleared because the same PortInfo may still describe
    // the device that used this port before.
    info.imei = 0;
    info.manufacturer.clear();
    info.model.clear();
    info.features = static_cast<Features>(Value(m_features));
    info.transport = static_cast<uint32_t>(Value(m_transport));
    info.protocol = static_cast<PortProtocol>(Value(m_protocol));
    info.multiplexgroup = static_cast<uint8_t>(Value(m_multiplexgroup));
    info.powerport = Value(m_powerport);
    info.singlethreadchecking = Value(m_singlethreadchecking);
    info.forcerecheck = Value(m_forcerecheck);
    info.waitallready = Value(m_waitallready);
    info.protocolevents = Value(m_protocolevents);

    ComCore::SerialTransportConfiguration& c = info.serialConfiguration;
    c.override = Value(m_override);
    c.inputbuffersize = static_cast<uint32_t>(Value(m_inputbuffersize));
    c.outputbuffersize = static_cast<uint32_t>(Value(m_outputbuffersize));
    c.readwritedelay = Value(m_readwritedelay);
    c.parity = Value(m_parity);
    c.outxctsflow = Value(m_outxctsflow);
    c.outxdsrflow = Value(m_outxdsrflow);
    c.dtrcontrol = Value(m_dtrcontrol);
    c.dsrsensitivity = Value(m_dsrsensitivity);
    c.txcontinueonxoff = Value(m_txcontinueonxoff);
    c.outx = Value(m_outx);
    c.inx = Value(m_inx);
    c.rtscontrol = Value(m_rtscontrol);
    // The columns are read as int and narrowed here, so only the low 16 bits survive: 65536 would
    // become 0. The 8-bit casts, such as bytesize, wrap in the same way at 256.
    c.xofflim = static_cast<uint16_t>(Value(m_xofflim));
    c.xonlim = static_cast<uint16_t>(Value(m_xonlim));
    c.bytesize = static_cast<uint8_t>(Value(m_bytesize));
    c.paritymode = Value(m_paritymode);
    c.stopbits = Value(m_stopbits);
    c.xonchar = static_cast<char>(Value(m_xonchar));
    c.xoffchar = static_cast<char>(Value(m_xoffchar));
    c.readintervaltimeout = static_cast<uint32_t>(Value(m_readintervaltimeout));
    c.readtotaltimeoutmultiplier = static_cast<uint32_t>(Value(m_readtotaltimeoutmultiplier));
    c.readtotaltimeoutconstant = static_cast<uint32_t>(Value(m_readtotaltimeoutconstant));
    c.writetotaltimeoutmultiplier = static_cast<uint32_t>(Value(m_writetotaltimeoutmultiplier));
    c.writetotaltimeoutconstant = static_cast<uint32_t>(Value(m_writetotaltimeoutconstant));
    // Cleared first so that repeated calls don't pile up entries. The list always ends with three
    // speeds in column order, a NULL one being stored as zero.
    c.speeds.clear();
    c.speeds.push_back(static_cast<ComCore::SerialPortSpeed>(Value(m_speed1)));
    c.speeds.push_back(static_cast<ComCore::SerialPortSpeed>(Value(m_speed2)));
    c.speeds.push_back(static_cast<ComCore::SerialPortSpeed>(Value(m_speed3)));
    return true;
}

}  // namespace

// USB layout:   "USB" \ "VID_1A2B&PID_3C4D&MI_02" \ "42496_ttyACM0"
//                bus     device part                 tail
// Anything else: "bus\vendor\product..." (see the fallback at the end).
DecorationKey SplitInstancePath(const TString<wchar_t>& path) {
    DecorationKey key;
    // Kept unless an interface is found below, so a device without one is looked up as interface
    // "00".
    key.interface = L"00";

    // In the USB example above, busEnd is 3 and deviceEnd is 27.
    const size_t busEnd = path.find(L'\\');
    const size_t deviceEnd = busEnd == npos ? npos : path.find(L'\\', busEnd + 1);
    // Without a second backslash the device part runs to the end.
    auto inDevicePart = [deviceEnd](size_t at) { return at != npos && (deviceEnd == npos || at < deviceEnd); };
    if (busEnd != npos) {
        key.hasBus = true;
        key.bus = TString<wchar_t>(path.substr(0, busEnd));
    }

    // If there is no backslash, the walk starts at npos, finds nothing, and the path drops through
    // to the fallback.
    DelimiterWalk walk(path, busEnd);
    const size_t vendorStart = walk.Next(L'_');  // VID_1A2B&
    const size_t vendorEnd = walk.Next(L'&');
    // Checking the end is enough: the walk only moves forward, so a vendorEnd inside the device
    // part means vendorStart is inside it too. The example gives 7 and 12, hence "1A2B".
    if (inDevicePart(vendorEnd)) {
        key.hasVendor = true;
        key.vendor = Between(path, vendorStart, vendorEnd);
    }

    const size_t productStart = walk.Next(L'_');
    // Copied before the search for '&', which may run past the tail's backslash or end the walk.
    // The copy still stands at productStart for the branch without an interface.
    DelimiterWalk toBackslash = walk;
    const size_t productEnd = walk.Next(L'&');
    if (inDevicePart(productEnd)) {  // PID_3C4D&MI_02, then the interface up to the tail
        key.hasProduct = true;
        key.product = Between(path, productStart, productEnd);
        // In the example, interfaceStart is 24 and interfaceEnd is 27, giving "02". Without a
        // closing backslash, the default "00" stays.
        const size_t interfaceStart = walk.Next(L'_');
        const size_t interfaceEnd = walk.Next(L'\\');
        if (interfaceEnd != npos) key.interface = Between(path, interfaceStart, interfaceEnd);
    } else {  // no interface: the product runs to the tail's backslash
        // For "USB\VID_1A2B&PID_3C4D\5", there is no second '&'; productStart is 16 and the
        // backslash is at 21, giving "3C4D".
        const size_t productBackslash = toBackslash.Next(L'\\');
        if (productBackslash != npos) {
            key.hasProduct = true;
            key.product = Between(path, productStart, productBackslash);
        }
    }

    // Not the USB layout: the second part is the vendor (when there are two
    // backslashes) and the product runs from there to the next backslash,
    // else to the next ampersand, else to the end.
    if (!key.hasVendor && !key.hasProduct) {
        size_t from = 0;
        if (deviceEnd != npos) {
            key.hasVendor = true;
            key.vendor = Between(path, busEnd, deviceEnd);
            from = deviceEnd + 1;
        }
        size_t end = path.find(L'\\', from);
        if (end == npos) end = path.find(L'&', from);
        key.hasProduct = true;
        key.product = TString<wchar_t>(path.substr(from, end == npos ? npos : end - from));
    }
    return key;
}

// Makes a new decorator, and so opens the database, on every call. Callers should keep the result
// and expect the constructor's exceptions.
Toolkit::smart_ptr<IDecorator> IDecorator::GetInstance() { return Toolkit::smart_ptr<IDecorator>(new SqlDecorator); }

}  // namespace Detection
