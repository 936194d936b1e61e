-- Device database sample: the modems this build knows, here the simulated
-- modem (USB ABCD:1234, manufacturer "ACME", model "UM3G") and a model of the
-- same maker found by a regular expression ("UM3G-X" followed by digits),
-- which connects through its network interface (USB ABCD:1235).
-- The build turns this text, with the AT command table of atcommands.tsv,
-- into devicesParameters.db; the application only reads that file.
--
-- Two halves: the port decorations read by port discovery, then the models
-- with their settings read by the device layer.
--
-- Serial speeds are termios speed codes: 4098 = B115200, 13 = B9600.
-- plateform 2 is this platform; rows of other platforms are ignored.

PRAGMA foreign_keys = ON;
BEGIN TRANSACTION;

CREATE TABLE DecorationDevice (
    ID      INTEGER PRIMARY KEY,
    bus     TEXT NOT NULL,
    vendor  TEXT NOT NULL,
    product TEXT NOT NULL
);

CREATE TABLE DecorationSerialConfiguration (
    id                          INTEGER PRIMARY KEY,
    override                    INTEGER NOT NULL DEFAULT 0,
    inputbuffersize             INTEGER NOT NULL DEFAULT 0,
    outputbuffersize            INTEGER NOT NULL DEFAULT 0,
    readwritedelay              INTEGER NOT NULL DEFAULT 0,
    parity                      INTEGER NOT NULL DEFAULT 0,
    outxctsflow                 INTEGER NOT NULL DEFAULT 0,
    outxdsrflow                 INTEGER NOT NULL DEFAULT 0,
    dtrcontrol                  INTEGER NOT NULL DEFAULT 0,
    dsrsensitivity              INTEGER NOT NULL DEFAULT 0,
    txcontinueonxoff            INTEGER NOT NULL DEFAULT 0,
    outx                        INTEGER NOT NULL DEFAULT 0,
    inx                         INTEGER NOT NULL DEFAULT 0,
    rtscontrol                  INTEGER NOT NULL DEFAULT 0,
    xofflim                     INTEGER NOT NULL DEFAULT 0,
    xonlim                      INTEGER NOT NULL DEFAULT 0,
    bytesize                    INTEGER NOT NULL DEFAULT 8,
    paritymode                  INTEGER NOT NULL DEFAULT 0,
    stopbits                    INTEGER NOT NULL DEFAULT 0,
    xonchar                     INTEGER NOT NULL DEFAULT 17,
    xoffchar                    INTEGER NOT NULL DEFAULT 19,
    readintervaltimeout         INTEGER NOT NULL DEFAULT 0,
    readtotaltimeoutmultiplier  INTEGER NOT NULL DEFAULT 0,
    readtotaltimeoutconstant    INTEGER NOT NULL DEFAULT 0,
    writetotaltimeoutmultiplier INTEGER NOT NULL DEFAULT 0,
    writetotaltimeoutconstant   INTEGER NOT NULL DEFAULT 0,
    speed1                      INTEGER NOT NULL DEFAULT 0,
    speed2                      INTEGER NOT NULL DEFAULT 0,
    speed3                      INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE DecorationDeviceInformation (
    id                              INTEGER PRIMARY KEY,
    decorationserialconfigurationid INTEGER NOT NULL REFERENCES DecorationSerialConfiguration(id),
    features                        INTEGER NOT NULL DEFAULT 0,
    transport                       INTEGER NOT NULL DEFAULT 0,
    protocol                        INTEGER NOT NULL DEFAULT 0,
    multiplexgroup                  INTEGER NOT NULL DEFAULT 0,
    powerport                       INTEGER NOT NULL DEFAULT 0,
    singlethreadchecking            INTEGER NOT NULL DEFAULT 0,
    forcerecheck                    INTEGER NOT NULL DEFAULT 0,
    waitallready                    INTEGER NOT NULL DEFAULT 0,
    protocolevents                  INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE DecorationDeviceInterface (
    DecorationDeviceID     INTEGER NOT NULL REFERENCES DecorationDevice(ID),
    decorationdeviceinfoid INTEGER NOT NULL REFERENCES DecorationDeviceInformation(id),
    interface              TEXT NOT NULL,
    plateform              INTEGER NOT NULL
);

-- Serial settings: 1 the AT ports (115200 then 9600, 8N1, 2 s read time-out),
-- 2 a placeholder for ports that have no serial line.
INSERT INTO DecorationSerialConfiguration
    (id, override, inputbuffersize, outputbuffersize, readwritedelay, parity,
     outxctsflow, outxdsrflow, dtrcontrol, dsrsensitivity, txcontinueonxoff,
     outx, inx, rtscontrol, xofflim, xonlim, bytesize, paritymode, stopbits,
     xonchar, xoffchar, readintervaltimeout, readtotaltimeoutmultiplier,
     readtotaltimeoutconstant, writetotaltimeoutmultiplier,
     writetotaltimeoutconstant, speed1, speed2, speed3)
VALUES
    (1, 1, 4096, 4096, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 512, 2048, 8, 0, 0, 17, 19, 0, 0, 2000, 0, 1000, 4098, 13, 0),
    (2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 17, 19, 0, 0, 0, 0, 0, 0, 0, 0);

-- Port roles. Features: 0x10000 AT commands, 0x1 dial-up, 0x2 SIM phonebook,
-- 0x8 SMS, 0x200 firmware flashing, 0x100000 NDIS connection. Transport 1 serial, 2 NDIS-style.
INSERT INTO DecorationDeviceInformation
    (id, decorationserialconfigurationid, features, transport, protocol,
     multiplexgroup, powerport, singlethreadchecking, forcerecheck,
     waitallready, protocolevents)
VALUES
    -- modem port: AT, dial-up, flashing. A data call holds it for as long
    -- as the call lasts, so nothing else that must go on during a call is
    -- given to it.
    (1, 1, 66049, 1, 1, 0, 0, 1, 0, 0, 0),
    -- application port: AT, SMS, phonebook, carries the unsolicited events
    -- (new messages, indicators) while the modem port is online
    (2, 1, 65546, 1, 1, 1, 0, 1, 0, 0, 1),
    -- network interface of the dial-up model (it dials on its modem port)
    (3, 2, 1048576, 2, 0, 2, 0, 0, 0, 0, 0),
    -- a port role of another platform's driver layout; never used here
    (4, 1, 65536, 1, 1, 3, 0, 0, 0, 0, 0),
    -- network interface of the NDIS-style model: its connection job asks
    -- for the NDIS and dial-up bits (0x100001), so the data call is its
    (5, 2, 1048577, 2, 0, 2, 0, 0, 0, 0, 0),
    -- modem port of the NDIS-style model: never online, so the modem sends
    -- its reports there whenever the application port is closed; a context's
    -- progress read there must reach the connection as well
    (6, 1, 66049, 1, 1, 0, 0, 1, 0, 0, 1);

-- Each model has a USB id of its own: a port of one is never decorated with
-- the other's roles (a dial-up call of the first model must not land on a
-- network interface).
INSERT INTO DecorationDevice (ID, bus, vendor, product) VALUES
    (1, 'USB', 'ABCD', '1234'),
    (2, 'USB', 'ABCD', '1235');

INSERT INTO DecorationDeviceInterface
    (DecorationDeviceID, decorationdeviceinfoid, interface, plateform)
VALUES
    (1, 1, '00', 2),
    (1, 2, '02', 2),
    (1, 3, '04', 2),
    (1, 4, '01', 1),
    (2, 6, '00', 2),
    (2, 2, '02', 2),
    (2, 5, '04', 2);

COMMIT;

-- ---------------------------------------------------------------------------
-- Models and their settings
-- ---------------------------------------------------------------------------

BEGIN TRANSACTION;

-- PatternIdentification is compared with the texts the modem reports
-- (AT+CGMI, AT+CGMM): exactly, or for a model with IsRegExp as a regular
-- expression searched in the model text. A pattern beginning with "--"
-- disables the model.
CREATE TABLE Manufacturers (
    MUID                  INTEGER PRIMARY KEY,
    Name                  TEXT NOT NULL,
    PatternIdentification TEXT NOT NULL
);

CREATE TABLE Models (
    MUID                  INTEGER PRIMARY KEY,
    Name                  TEXT NOT NULL,
    PatternIdentification TEXT NOT NULL,
    IsRegExp              INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE Devices (
    UID             INTEGER PRIMARY KEY,
    Manufacturer_Id INTEGER NOT NULL REFERENCES Manufacturers(MUID),
    Model_Id        INTEGER NOT NULL REFERENCES Models(MUID),
    FullName        TEXT NOT NULL
);

-- KeyType: 0 boolean, 1 signed, 2 text (Value is a DataIndex of
-- DeviceSettingsShared), 3 unsigned, 4 signed. GroupIdx: 1 AT commands,
-- 2 connection, 5 contacts, 6 communication, 11 device and information,
-- 12 messages.
CREATE TABLE devicesettingskey (
    KeyIndex INTEGER PRIMARY KEY,
    KeyName  TEXT NOT NULL,
    KeyType  INTEGER NOT NULL,
    GroupIdx INTEGER NOT NULL,
    UNIQUE (GroupIdx, KeyName)
);

CREATE TABLE DeviceSettingsShared (
    DataIndex INTEGER PRIMARY KEY,
    StrValue  TEXT
);

CREATE TABLE DeviceSettings (
    DeviceIndex INTEGER NOT NULL REFERENCES Devices(UID),
    KeyIdx      INTEGER NOT NULL REFERENCES devicesettingskey(KeyIndex),
    Value       INTEGER
);

-- Kept for the reader's communication request; no row is read from it.
CREATE TABLE DeviceSettingsCommunication (
    DeviceIndex INTEGER NOT NULL,
    Key         TEXT NOT NULL,
    ValueType   INTEGER NOT NULL,
    Value       INTEGER
);

INSERT INTO Manufacturers (MUID, Name, PatternIdentification) VALUES
    (1, 'ACME', 'ACME');

INSERT INTO Models (MUID, Name, PatternIdentification, IsRegExp) VALUES
    (1, 'UM3G', 'UM3G', 0),
    (2, 'UM3G-X', '^UM3G-X[0-9]+$', 1);

INSERT INTO Devices (UID, Manufacturer_Id, Model_Id, FullName) VALUES
    (1, 1, 1, 'ACME UM3G USB modem'),
    (2, 1, 2, 'ACME UM3G-X USB modem');

-- Settings are written here one per row, by name; the build (atcommands_sql.py)
-- adds the AT command table of atcommands.tsv for every device listed in
-- CommandTableDevice and then turns the rows into devicesettingskey,
-- DeviceSettingsShared and DeviceSettings. Value holds the numbers, Text the
-- texts.
CREATE TEMP TABLE Setting (
    Device   INTEGER NOT NULL,
    GroupIdx INTEGER NOT NULL,
    KeyName  TEXT NOT NULL,
    KeyType  INTEGER NOT NULL,
    Value    INTEGER,
    Text     TEXT
);
CREATE TEMP TABLE CommandTableDevice (Device INTEGER PRIMARY KEY);
INSERT INTO CommandTableDevice (Device) VALUES (1), (2);

-- Device 1, the simulated modem.
INSERT INTO Setting (Device, GroupIdx, KeyName, KeyType, Value, Text) VALUES
    -- device (group 11). Features: 0x1 dial-up, 0x2 SIM phonebook, 0x8 SMS,
    -- 0x200 firmware flashing, 0x10000 AT commands. Multiplex: one channel per multiplex group of the
    -- ports (modem port, application port), so that SMS and the phonebook
    -- go on while a call holds the modem port.
    (1, 11, 'Multiplex', 0, 1, NULL),
    (1, 11, 'Features', 3, 66059, NULL),
    (1, 11, 'MinPort', 3, 1, NULL),
    (1, 11, 'ReadyRetryCount', 3, 3, NULL),
    (1, 11, 'ReadyRetryDelay', 3, 1000, NULL),
    (1, 11, 'SimMem', 2, NULL, 'SM'),
    (1, 11, 'DeviceMem', 2, NULL, 'ME'),
    -- information (group 11): back-end plug-ins, +CFUN values of the network
    -- modes, $NWMODE values of the selection modes (mode) and acquisition
    -- orders (acqorder), $NWTYPE texts of the network types (type, then
    -- family), refresh on +CIEV, +CSQ thresholds.
    (1, 11, 'InfoPlugin', 2, NULL, 'DeviceInfoAT.plugin'),
    (1, 11, 'InfoEntry', 2, NULL, 'GetDeviceInfoPlugin'),
    (1, 11, 'NetworkPlugin', 2, NULL, 'DeviceInfoAT.plugin'),
    (1, 11, 'NetworkEntry', 2, NULL, 'GetNetworkPlugin'),
    (1, 11, 'NetworkModeFull', 3, 1, NULL),
    (1, 11, 'NetworkModeFlight', 3, 4, NULL),
    (1, 11, 'NetworkModeDetach', 3, 0, NULL),
    (1, 11, 'NetworkSelectionModeAutomatic', 3, 0, NULL),
    (1, 11, 'NetworkSelectionMode3G', 3, 1, NULL),
    (1, 11, 'NetworkSelectionMode2G', 3, 2, NULL),
    (1, 11, 'NetworkAcquisitionModeAutomatic', 3, 0, NULL),
    (1, 11, 'NetworkAcquisitionMode2G', 3, 1, NULL),
    (1, 11, 'NetworkTypeNoService', 2, NULL, 'NO SERVICE;NONE'),
    (1, 11, 'NetworkTypeGsm', 2, NULL, 'GSM'),
    (1, 11, 'NetworkTypeGprs', 2, NULL, 'GPRS'),
    (1, 11, 'NetworkTypeEdge', 2, NULL, 'EDGE'),
    (1, 11, 'NetworkType3G', 2, NULL, 'WCDMA'),
    (1, 11, 'NetworkTypeHSDPA', 2, NULL, 'HSDPA;HSPA'),
    (1, 11, 'NetworkTypeHSUPA', 2, NULL, 'HSUPA'),
    (1, 11, 'RefreshToken', 2, NULL, 'CIEV'),
    (1, 11, 'Refresh', 3, 1000, NULL),
    (1, 11, 'SignalLevel0', 3, 3, NULL),
    (1, 11, 'SignalLevel1', 3, 9, NULL),
    (1, 11, 'SignalLevel2', 3, 15, NULL),
    (1, 11, 'SignalLevel3', 3, 21, NULL),
    (1, 11, 'SignalError', 3, 99, NULL),
    -- communication (group 6)
    (1, 6, 'PortAccessTimeout', 3, 3000, NULL),
    (1, 6, 'ProtocolEventPeriod', 3, 1000, NULL),
    -- messages (group 12): the AT back-end, one memory cell read per second
    -- by the background poll, new messages announced by +CMTI and delivery
    -- reports by the two-line +CDS (matched as its lines joined, each
    -- followed by a space).
    (1, 12, 'SMSLib', 2, NULL, 'SmsAT.plugin'),
    (1, 12, 'SMSEntry', 2, NULL, 'GetSmsAdapter'),
    (1, 12, 'SMSPeriodicity', 3, 1000, NULL),
    (1, 12, 'SinglePduRetrieval', 0, 0, NULL),
    (1, 12, 'SmsDeviceBaseIndex', 3, 1, NULL),
    (1, 12, 'SmsSimBaseIndex', 3, 1, NULL),
    (1, 12, 'ATSmsReceivedTk', 2, NULL, 'CMTI'),
    (1, 12, 'ATSmsReceivedExp', 2, NULL, '^\+CMTI: "(?<mem>[A-Z]+)",(?<id>\d+)$'),
    (1, 12, 'ATSmsAckReceivedTk', 2, NULL, 'CDS'),
    (1, 12, 'ATSmsAckReceivedExp', 2, NULL, '^\+CDS: \d+ (?<data>[0-9A-Fa-f]+) $'),
    -- connection (group 2): dial-up through wvdial on the modem port; the
    -- NDIS-style entries are used by models with the 0x100000 feature.
    (1, 2, 'Dial', 2, NULL, '*99***{cn}#'),
    (1, 2, 'Context', 3, 1, NULL),
    (1, 2, 'InitStringWorkaround', 0, 0, NULL),
    (1, 2, 'ConnectionStatus', 2, NULL, '^\+IPDPACT: (?<cid>\d+),(?<status>\d+)$'),
    (1, 2, 'ConnectionStatusToken', 2, NULL, 'IPDPACT'),
    (1, 2, 'PluginLib', 2, NULL, 'DialupWvdial.plugin'),
    (1, 2, 'PluginEntry', 2, NULL, 'GetConnectionPlugin'),
    (1, 2, 'NdisPluginLib', 2, NULL, 'NdisAT.plugin'),
    (1, 2, 'NdisPluginEntry', 2, NULL, 'GetConnectionPlugin'),
    (1, 2, 'IPCPCompression', 0, 1, NULL),
    -- contacts (group 5): the SIM phonebook only
    (1, 5, 'SimLib', 2, NULL, 'ContactsAT.plugin'),
    (1, 5, 'Entry', 2, NULL, 'GetContactsAdapter'),
    (1, 5, 'SimUseUCS2', 0, 0, NULL),
    (1, 5, 'DevUseUCS2', 0, 0, NULL),
    (1, 5, 'SingleContactRetrieval', 0, 0, NULL);

-- Device 2, the "UM3G-X" family: the settings of device 1, but without the
-- network-mode keys (it cannot switch modes), with the NDIS-style connection,
-- a slower refresh that no unsolicited code shortens, and reading messages
-- one by one.
INSERT INTO Setting (Device, GroupIdx, KeyName, KeyType, Value, Text)
    SELECT 2, GroupIdx, KeyName, KeyType, Value, Text FROM Setting
    WHERE Device = 1
      AND KeyName NOT IN ('Features', 'RefreshToken', 'Refresh', 'SinglePduRetrieval',
                          'NetworkModeFull', 'NetworkModeFlight', 'NetworkModeDetach');
INSERT INTO Setting (Device, GroupIdx, KeyName, KeyType, Value, Text) VALUES
    -- 0x1 dial-up, 0x2 SIM phonebook, 0x8 SMS, 0x200 flashing, 0x10000 AT, 0x100000 NDIS
    (2, 11, 'Features', 3, 1114635, NULL),
    (2, 11, 'RefreshRegex', 2, NULL, '^\+CIEV: (?<ind>\d+),(?<value>\d+)$'),
    (2, 11, 'Refresh', 3, 5000, NULL),
    (2, 12, 'SinglePduRetrieval', 0, 1, NULL);

COMMIT;
