"""The power-on state of the modem and what a reset returns to."""

SMS_STAT_TEXT = ["REC UNREAD", "REC READ", "STO UNSENT", "STO SENT"]

DEFAULT_STATE = {
    # identity
    "imei": "356938035643809",
    "manufacturer": "ACME",
    "model": "UM3G",
    "revision": "11.608.12.02.00",
    "imsi": "208011234567890",
    "msisdn": "+33612345678",
    # the firmware version reply (AT%IFWR), one item a line; null answers ERROR
    "firmware": ["%IFWR: UM3G", "11.608.12.02.00"],
    # command line (power-on defaults; ATZ/AT&F and replug return to them)
    "echo": True,
    "cmer": [0, 0, 0, 0, 0],  # AT+CMER: indicator events (+CIEV) with <mode> 3, <ind> 1
    "text_echo": True,        # echo the text typed after "> "
    "text_echo_end": False,   # ... and the Ctrl-Z or ESC that ends it, as some modems do
    "cmee": 1,
    # the information text of an S-register read (ATS3?): a format of the
    # value, a list of them (one line each, "" a blank line), [] for none (a
    # bare OK), null to refuse the read (ERROR)
    "sreg_format": "%03d",
    # ms after its OK that an S-register read's value comes, or null: before it
    "sreg_value_after_final_ms": None,
    # characters left out at the end of each command's echo (a modem that cuts it short)
    "echo_cut": 0,
    # SIM: "ready", "pin", "puk", "absent", "blocked", or a personalisation
    # code asked after the PIN: "ph-sim", "ph-net", "ph-netsub", "ph-sp", "ph-corp"
    "sim": "ready",
    "pin_enabled": False,
    "pin": "1234",
    "puk": "12345678",
    "pin_retries": 3,
    "puk_retries": 10,
    "pin2": "5678",
    "puk2": "87654321",
    "pin2_retries": 3,
    "puk2_retries": 10,
    # facility locks (AT+CLCK): SIM ("PS") and network, network subset,
    # service provider and corporate personalisation, with their codes
    "locks": {
        "PS": {"on": False, "code": "1234"},
        "PN": {"on": False, "code": "12341234"},
        "PU": {"on": False, "code": "12341234"},
        "PP": {"on": False, "code": "12341234"},
        "PC": {"on": False, "code": "12341234"},
        "FD": {"on": False},
    },
    # the lock this SIM does not pass ("PN" ...): its code is asked after
    # the PIN at every power-on until entered
    "personalisation": None,
    # network
    "cfun": 1,
    "reg": 1,                 # 27.007 <stat>: 0 not, 1 home, 2 searching, 3 denied, 5 roaming
    "lac": "1A2B",
    "ci": "00C3D4E5",
    "act": 2,
    "rssi": 20,
    "ber": 99,
    "operator": "20801",
    "operators": [
        {"numeric": "20801", "long": "Simnet", "short": "SIMNET", "act": 2, "status": 1},
        {"numeric": "20802", "long": "Othernet", "short": "OTHER", "act": 2, "status": 1},
        {"numeric": "20803", "long": "Closednet", "short": "CLOSED", "act": 0, "status": 3},
    ],
    "attached": True,         # packet domain (AT+CGATT)
    "cops_scan_ms": 3000,     # how long AT+COPS=? searches
    "cfun_set_ms": 0,         # how long AT+CFUN=<n> takes to answer
    "nwtype": "WCDMA",        # $NWTYPE: GSM GPRS EDGE WCDMA HSDPA HSUPA HSPA
    "nwmode": 0,              # $NWMODE / +WS46: 0 automatic, 1 3G only, 2 2G only
    "acqorder": 0,            # $NWMODE: 0 automatic, 1 2G first, 2 3G first
    # battery (AT+CBC): <bcs> 0 on battery, 1 charging ... ; <bcl> percent
    "bcs": 0,
    "bcl": 80,
    # SMS
    "csms": 0,
    "sca": "+33609001390",
    "cmgf": 0,
    "cscs": "IRA",
    "cnmi": [2, 1, 0, 1, 0],
    "cpms": ["SM", "SM", "SM"],
    "sms_capacity": {"SM": 20, "ME": 100},
    "sms": {"SM": [], "ME": []},
    # deleting an empty location answers OK; some modems say +CMS ERROR: 321
    "sms_empty_delete_error": False,
    # phonebook
    "cpbs": "SM",
    "phonebook_capacity": {"SM": 250, "FD": 10, "ON": 4, "ME": 100},
    "phonebook_nlength": 20,
    "phonebook_tlength": 14,   # octets: a GSM septet each (extension: two), UCS2 1 + 2 per char
    # reading one empty location answers OK with no lines (27.007); some
    # modems answer +CME ERROR: <this> instead
    "phonebook_empty_error": None,
    # ... and a range of empty locations with +CME ERROR: <this> (some do)
    "phonebook_empty_range_error": None,
    # [<glength>, <slength>, <elength>]: the storage has the optional fields
    # (group, second number, second text, e-mail) of 27.007 8.12 / 8.14
    "phonebook_extra_lengths": None,
    "phonebook": {"SM": [], "FD": [], "ON": [], "ME": []},
    # packet data
    "contexts": [{"cid": 1, "type": "IP", "apn": "internet"}],
    "connect_text": "CONNECT",
    "guard_ms": 300,
    # the port (1, 2) that carries the unsolicited codes, as a modem with an
    # application port beside its modem port does; null: the first open port
    # in command mode
    "urc_port": None,
}

# Settings that a reset (ATZ, AT&F) or a power cycle (replug) returns to their
# power-on value; everything else (stored messages, phonebook, PIN) lives on.
VOLATILE = ("echo", "text_echo", "cmee", "cmer", "csms", "cmgf", "cscs", "cnmi", "cpms", "cpbs")
