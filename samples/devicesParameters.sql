-- Device database sample: the port decorations of the modems this build
-- knows, here the simulated modem (USB ABCD:1234). The build turns this text
-- into devicesParameters.db; the application only reads that file.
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
-- 0x8 SMS, 0x100000 NDIS connection. Transport 1 serial, 2 NDIS-style.
INSERT INTO DecorationDeviceInformation
    (id, decorationserialconfigurationid, features, transport, protocol,
     multiplexgroup, powerport, singlethreadchecking, forcerecheck,
     waitallready, protocolevents)
VALUES
    -- modem port: AT, dial-up, SMS, phonebook, carries the unsolicited events
    (1, 1, 65547, 1, 1, 0, 0, 1, 0, 0, 1),
    -- second AT port (diagnostics): AT only
    (2, 1, 65536, 1, 1, 1, 0, 1, 0, 0, 0),
    -- network interface used by the NDIS-style connection
    (3, 2, 1048576, 2, 0, 2, 0, 0, 0, 0, 0),
    -- a port role of another platform's driver layout; never used here
    (4, 1, 65536, 1, 1, 3, 0, 0, 0, 0, 0);

INSERT INTO DecorationDevice (ID, bus, vendor, product) VALUES
    (1, 'USB', 'ABCD', '1234');

INSERT INTO DecorationDeviceInterface
    (DecorationDeviceID, decorationdeviceinfoid, interface, plateform)
VALUES
    (1, 1, '00', 2),
    (1, 2, '02', 2),
    (1, 3, '04', 2),
    (1, 4, '01', 1);

COMMIT;
