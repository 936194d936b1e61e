#!/usr/bin/env python3
"""Turns the readable AT command table (atcommands.tsv) into SQL rows of the
device database, and ends the build of its settings tables.

    atcommands_sql.py atcommands.tsv out.sql

The output is read by the sqlite3 shell right after devicesParameters.sql, in
the same session: it fills that file's Setting staging table with four keys
per command (<name>_CMD, _REP, _EXT, _ARE) and one key per extended reply for
every device of CommandTableDevice, then turns Setting into the rows of
devicesettingskey, DeviceSettingsShared and DeviceSettings.
"""

import sys

COMMAND_COUNT = 76
REPLY_COUNT = 18
GROUP = 1
TEXT, UNSIGNED = 2, 3


def fail(path, number, message):
    sys.exit("%s:%d: %s" % (path, number, message))


def sql_text(value):
    return "'" + value.replace("'", "''") + "'"


def field(value):
    return "" if value == "-" else value


def read_table(path):
    commands, replies = {}, {}
    names = set()
    with open(path, encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            cells = line.split("\t")
            if cells[0] == "reply":
                if len(cells) != 4:
                    fail(path, number, "a reply line has 4 fields")
                _, ident, name, pattern = cells
                table, count = replies, REPLY_COUNT
                entry = (name, pattern)
            else:
                if len(cells) != 6:
                    fail(path, number, "a command line has 6 fields, found %d" % len(cells))
                ident, name, text, pattern, option, errors = cells
                try:
                    word = int(option, 16)
                except ValueError:
                    fail(path, number, "option word %r is not hexadecimal" % option)
                if not 0 <= word <= 0xFFFFFFFF:
                    fail(path, number, "option word out of range")
                if field(errors) and word & 0xF == 0:
                    fail(path, number, "retryable errors given but the retry count is 0")
                table, count = commands, COMMAND_COUNT
                entry = (name, field(text), field(pattern), word, field(errors))
            if not ident.isdigit() or int(ident) >= count:
                fail(path, number, "identifier %r out of range" % ident)
            if int(ident) in table:
                fail(path, number, "identifier %s given twice" % ident)
            if name in names:
                fail(path, number, "name %s given twice" % name)
            names.add(name)
            table[int(ident)] = entry
    for table, count, what in ((commands, COMMAND_COUNT, "command"), (replies, REPLY_COUNT, "reply")):
        missing = sorted(set(range(count)) - set(table))
        if missing:
            sys.exit("%s: no %s for identifiers %s" % (path, what, missing))
    return commands, replies


def setting(key, kind, value=None, text=None):
    number = "NULL" if value is None else str(value)
    string = "NULL" if text is None else sql_text(text)
    return ("INSERT INTO Setting (Device, GroupIdx, KeyName, KeyType, Value, Text) "
            "SELECT Device, %d, %s, %d, %s, %s FROM CommandTableDevice;" % (GROUP, sql_text(key), kind, number, string))


FINISH = """
-- Every staged setting becomes a key (one per group and name), a shared text
-- for the text kind, and a DeviceSettings row. A key staged with two kinds
-- breaks the UNIQUE constraint of devicesettingskey and stops the build.
INSERT INTO devicesettingskey (KeyName, KeyType, GroupIdx)
    SELECT KeyName, KeyType, GroupIdx FROM Setting
    GROUP BY GroupIdx, KeyName, KeyType ORDER BY GroupIdx, min(rowid);
INSERT INTO DeviceSettingsShared (StrValue)
    SELECT Text FROM Setting WHERE KeyType = 2 GROUP BY Text ORDER BY min(rowid);
INSERT INTO DeviceSettings (DeviceIndex, KeyIdx, Value)
    SELECT S.Device, K.KeyIndex,
           CASE WHEN S.KeyType = 2
                THEN (SELECT DataIndex FROM DeviceSettingsShared WHERE StrValue = S.Text)
                ELSE S.Value END
    FROM Setting AS S JOIN devicesettingskey AS K
         ON K.KeyName = S.KeyName AND K.GroupIdx = S.GroupIdx
    ORDER BY S.rowid;
DROP TABLE Setting;
DROP TABLE CommandTableDevice;
COMMIT;
"""


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    commands, replies = read_table(argv[1])
    out = ["-- Generated from atcommands.tsv by atcommands_sql.py; edit those instead.",
           "BEGIN TRANSACTION;"]
    for ident in sorted(commands):
        name, text, pattern, word, errors = commands[ident]
        out.append("-- %d %s" % (ident, name))
        out.append(setting(name + "_CMD", TEXT, text=text))
        if pattern:
            out.append(setting(name + "_REP", TEXT, text=pattern))
        if word != 0xC000:
            out.append(setting(name + "_EXT", UNSIGNED, value=word))
        if errors:
            out.append(setting(name + "_ARE", TEXT, text=errors))
    for ident in sorted(replies):
        name, pattern = replies[ident]
        out.append(setting(name, TEXT, text=pattern))
    out.append(FINISH)
    with open(argv[2], "w", encoding="utf-8") as target:
        target.write("\n".join(out))


if __name__ == "__main__":
    main(sys.argv)
