-- Operator database sample: countries by mobile country code, operators by
-- country and network code, and the access-point profiles offered for them.
-- The build turns this text into profils.db; the application only reads it.
--
-- Operator names are made up; the codes have the shape of real ones. Country
-- 310 has three-digit network codes where one contains the digits of another
-- ("010" and "101"): a lookup must compare the network code exactly.

PRAGMA foreign_keys = ON;
BEGIN TRANSACTION;

CREATE TABLE Country (
    CountryNetworkCode TEXT PRIMARY KEY,
    Name               TEXT NOT NULL
);

CREATE TABLE Operator (
    OperatorID          INTEGER PRIMARY KEY,
    Name                TEXT,
    CountryNetworkCode  TEXT NOT NULL REFERENCES Country(CountryNetworkCode),
    OperatorNetworkCode TEXT NOT NULL
);

-- Login data and name servers of a profile; NULL columns read as empty texts.
CREATE TABLE RasProfileInfo (
    RasProfileInfoID INTEGER PRIMARY KEY,
    Login            TEXT,
    Password         TEXT,
    DnsAddress       TEXT,
    DnsAddressAlt    TEXT,
    ProxyHttp        TEXT
);

-- The packet-data part of a profile: its access point.
CREATE TABLE UmtsEdgeGprsProfileInfo (
    UmtsEdgeGprsProfileInfoID INTEGER PRIMARY KEY,
    AccessPointName           TEXT NOT NULL
);

-- The MMS part of a profile; a profile with one is not a connection profile.
CREATE TABLE MmscProfileInfo (
    MmscProfileInfoID INTEGER PRIMARY KEY,
    MmscUrl           TEXT NOT NULL
);

-- Merit orders the profiles of one operator, best first.
CREATE TABLE ConnectionProfiles (
    ConnectionProfileID INTEGER PRIMARY KEY,
    OperatorID          INTEGER NOT NULL REFERENCES Operator(OperatorID),
    Name                TEXT NOT NULL,
    RasInfoID           INTEGER REFERENCES RasProfileInfo(RasProfileInfoID),
    UmtsEdgeGprsInfoID  INTEGER REFERENCES UmtsEdgeGprsProfileInfo(UmtsEdgeGprsProfileInfoID),
    MmscProfileInfoId   INTEGER REFERENCES MmscProfileInfo(MmscProfileInfoID),
    Merit               INTEGER NOT NULL DEFAULT 0
);

INSERT INTO Country (CountryNetworkCode, Name) VALUES
    ('208', 'France'),
    ('234', 'United Kingdom'),
    ('262', 'Germany'),
    ('310', 'United States'),
    ('001', 'Test network');

-- 20801 is the operator the simulated modem registers with.
INSERT INTO Operator (OperatorID, Name, CountryNetworkCode, OperatorNetworkCode) VALUES
    (1, 'Simnet', '208', '01'),
    (2, 'Othernet', '208', '02'),
    (3, 'Closednet', '208', '03'),
    (4, 'Riverside Mobile', '234', '10'),
    (5, 'Harbour Telecom', '234', '15'),
    (6, 'Nordfunk', '262', '01'),
    (7, 'Tenor Wireless', '310', '010'),
    (8, 'Hundred One Cellular', '310', '101'),
    (9, 'Test operator', '001', '01'),
    (10, NULL, '262', '07');

INSERT INTO RasProfileInfo (RasProfileInfoID, Login, Password, DnsAddress, DnsAddressAlt, ProxyHttp) VALUES
    (1, NULL, NULL, NULL, NULL, NULL),
    (2, 'web', 'web', '192.0.2.53', '192.0.2.54', NULL),
    (3, 'guest', 'guest', NULL, NULL, '198.51.100.8:8080'),
    (4, NULL, NULL, '203.0.113.1', NULL, NULL);

INSERT INTO UmtsEdgeGprsProfileInfo (UmtsEdgeGprsProfileInfoID, AccessPointName) VALUES
    (1, 'internet'),
    (2, 'web.othernet'),
    (3, 'mobile.riverside'),
    (4, 'data.harbour'),
    (5, 'web.nordfunk'),
    (6, 'broadband.tenor'),
    (7, 'net.hundredone'),
    (8, 'mms.simnet'),
    (9, 'wap.simnet');

INSERT INTO MmscProfileInfo (MmscProfileInfoID, MmscUrl) VALUES
    (1, 'http://mms.simnet.example/');

INSERT INTO ConnectionProfiles
    (ConnectionProfileID, OperatorID, Name, RasInfoID, UmtsEdgeGprsInfoID, MmscProfileInfoId, Merit)
VALUES
    (1, 1, 'Simnet Internet', 1, 1, NULL, 10),
    (2, 1, 'Simnet WAP', 3, 9, NULL, 5),
    (3, 1, 'Simnet MMS', 1, 8, 1, 20),
    (4, 2, 'Othernet Web', 2, 2, NULL, 10),
    (5, 4, 'Riverside Mobile Internet', 2, 3, NULL, 10),
    (6, 5, 'Harbour Data', 4, 4, NULL, 10),
    (7, 6, 'Nordfunk Web', 1, 5, NULL, 10),
    (8, 7, 'Tenor Broadband', 1, 6, NULL, 10),
    (9, 8, 'Hundred One Net', 2, 7, NULL, 10),
    -- no packet-data part: not offered in the lists
    (10, 3, 'Closednet Dial', 1, NULL, NULL, 10);

COMMIT;
